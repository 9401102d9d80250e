// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTS_UI_MAIN_WINDOW_DRIVER_H_
#define TARVEX_TESTS_UI_MAIN_WINDOW_DRIVER_H_

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/application.h"
#include "ui/spin_edit.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

namespace tarvex {

using testing_support::OnNextModal;
using testing_support::ReadFile;
using testing_support::WriteFile;

inline const QByteArray kCue = "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n\r\n";

// The main window driven as a user would: mouse clicks, typing, the file dialog. Its tests
// derive from it, and start and end it in their init() and cleanup().
class MainWindowDriver {
 protected:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;

  template <typename T>
  T* Control(const char* name) const {
    T* control = form1_->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }

  QString Status() const { return Control<QLabel>("Label1")->text(); }
  QString status_under_box_;  // the status line while the last error box was up
  QString BoxText(const char* name) const {
    return Control<SpinEdit>(name)->findChild<QLineEdit*>()->text();
  }
  QString SubtitlePath() const { return folder_->filePath(QStringLiteral("фильм.srt")); }

  void ChooseThroughDialog(const QString& path) {
    const auto watch = OnNextModal([path](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog != nullptr);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name != nullptr);
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
  }

  // Clicks a radio button on its round indicator, as a user would.
  void Choose(const char* radio_button) {
    QRadioButton* button = Control<QRadioButton>(radio_button);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }

  void TypeInto(const char* box, const QString& text) {
    SpinEdit* spin = Control<SpinEdit>(box);
    QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::LeftButton);
    spin->selectAll();
    QTest::keyClicks(spin, text);
  }

  // Clicks Button3; returns the text of the error box it raised, or "" when none came up.
  QString Run() {
    QString error;
    const auto watch = OnNextModal([&error, this](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      error = box->text();
      status_under_box_ = Status();
      QCOMPARE(box->icon(), QMessageBox::Critical);
      box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
    return error;
  }

  // A fresh window and a fresh folder; false where the window did not become active.
  bool Start() {
    folder_ = std::make_unique<QTemporaryDir>();
    SubtitleFileName.clear();
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
    form1_->show();
    return QTest::qWaitForWindowActive(form1_.get());
  }

  void Stop() {
    // Close any modal window a failed check left up.
    while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    form1_.reset();
    form2_.reset();
  }
};

}  // namespace tarvex

#endif  // TARVEX_TESTS_UI_MAIN_WINDOW_DRIVER_H_
