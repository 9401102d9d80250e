// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTS_UI_UI_TEST_SUPPORT_H_
#define TARVEX_TESTS_UI_UI_TEST_SUPPORT_H_

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/application.h"

namespace tarvex::testing_support {

// Runs `action` on the next modal window once it is up, from inside that window's own event
// loop: a click that opens a modal window only returns when the window is closed. The watch
// ends with the returned object, so that a modal window that never came leaves nothing behind.
[[nodiscard]] inline std::unique_ptr<QTimer> OnNextModal(std::function<void(QWidget*)> action) {
  auto poll = std::make_unique<QTimer>();
  poll->setInterval(10);
  QTimer* timer = poll.get();
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    action(modal);
  });
  timer->start();
  return poll;
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace tarvex::testing_support

// QTEST_MAIN with the program's own application object.
#define TARVEX_QTEST_MAIN(TestClass)                   \
  int main(int argc, char** argv) {                    \
    tarvex::TarvexApplication application(argc, argv); \
    TestClass test;                                    \
    return QTest::qExec(&test, argc, argv);            \
  }

#endif  // TARVEX_TESTS_UI_UI_TEST_SUPPORT_H_
