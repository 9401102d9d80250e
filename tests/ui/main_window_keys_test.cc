// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "tests/ui/main_window_driver.h"
#include "tests/ui/ui_test_support.h"
#include "ui/application.h"
#include "ui/spin_edit.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

namespace tarvex {

using testing_support::OnNextModal;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The main window's keys, focus and frame: the tab order, the arrow keys on its buttons, its
// radio buttons, its size, a file dropped on it or named on its command line.
class MainWindowKeysTest : public QObject, MainWindowDriver {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void focusStartsOnButton1AndTabFollowsTheTabOrder() {
    QCOMPARE(QApplication::focusWidget(), Control<QPushButton>("Button1"));
    const QStringList forward_order = {"Button2",   "RadioButton1", "Button3", "SpinEdit1",
                                       "SpinEdit2", "SpinEdit3",    "Button1"};
    for (const QString& expected : forward_order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      while (focused != nullptr && focused->objectName().isEmpty())
        focused = focused->parentWidget();
      QVERIFY(focused != nullptr);
      QCOMPARE(focused->objectName(), expected);
    }
  }

  void onlyTheCheckedRadioButtonIsATabStop() {
    Choose("RadioButton2");
    QVERIFY(Control<QRadioButton>("RadioButton2")->isChecked());
    Control<QPushButton>("Button2")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<QRadioButton>("RadioButton2"));
  }

  void theExitButtonClosesTheWindow() {
    QTest::mouseClick(Control<QPushButton>("Button2"), Qt::LeftButton);
    QVERIFY(!form1_->isVisible());
  }

  // The arrow keys on a button or a radio button move along the tab order, round at the ends;
  // a radio button reached is checked, as on Windows.
  void theArrowKeysMoveAlongTheButtons_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("back_checked");
    QTest::newRow("Up on Button3") << "Button3" << int(Qt::Key_Up) << "RadioButton2" << true;
    QTest::newRow("Left on Button3") << "Button3" << int(Qt::Key_Left) << "RadioButton2" << true;
    QTest::newRow("Down on RadioButton1")
        << "RadioButton1" << int(Qt::Key_Down) << "RadioButton2" << true;
    QTest::newRow("Right on RadioButton1")
        << "RadioButton1" << int(Qt::Key_Right) << "RadioButton2" << true;
    QTest::newRow("Up on RadioButton1") << "RadioButton1" << int(Qt::Key_Up) << "Button2" << false;
    QTest::newRow("Down on Button2") << "Button2" << int(Qt::Key_Down) << "RadioButton1" << false;
    QTest::newRow("Down on Button3") << "Button3" << int(Qt::Key_Down) << "Button1" << false;
    QTest::newRow("Up on Button1") << "Button1" << int(Qt::Key_Up) << "Button3" << false;
  }

  void theArrowKeysMoveAlongTheButtons() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    QFETCH(bool, back_checked);
    auto* start = form1_->findChild<QWidget*>(from);
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());
    QTest::keyClick(start, Qt::Key(key));
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), to);
    QCOMPARE(Control<QRadioButton>("RadioButton2")->isChecked(), back_checked);
  }

  // A radio button takes a click anywhere in its 113 x 17 rectangle.
  void aRadioButtonTakesAClickInItsWholeRectangle() {
    QRadioButton* back = Control<QRadioButton>("RadioButton2");
    QCOMPARE(back->size(), QSize(113, 17));
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(105, 3));
    QVERIFY(back->isChecked());
  }

#ifdef Q_OS_WIN
  // The single border: maximising fills the screen with the controls where they were, restoring
  // gives the window's own size back, and a size that the border was dragged to is undone.
  void theWindowMaximisesButKeepsItsSizeOtherwise() {
    const QRect run_button = Control<QPushButton>("Button3")->geometry();
    const auto settled = [this] {
      const auto* timer = form1_->findChild<QTimer*>(QStringLiteral("sizeSettling"));
      return timer != nullptr && !timer->isActive();
    };
    // Under Wine on a machine whose every core is busy, the window system takes its time: the
    // waits are for the state, with a generous bound.
    constexpr int kPatience = 60'000;
    form1_->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(form1_->width() > 362 && form1_->height() > 131, kPatience);
    // Past the time a dragged size is left to settle.
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kPatience);
    QVERIFY(form1_->width() > 362 && form1_->height() > 131);
    QCOMPARE(Control<QPushButton>("Button3")->geometry(), run_button);
    form1_->showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(form1_->size(), QSize(362, 131), kPatience);
    form1_->resize(500, 300);
    QTRY_COMPARE_WITH_TIMEOUT(form1_->size(), QSize(362, 131), kPatience);
  }
#else
  // The single border under X: a fixed size, which nothing changes, maximising included.
  void theWindowKeepsItsSize() {
    QCOMPARE(form1_->minimumSize(), QSize(362, 131));
    QCOMPARE(form1_->maximumSize(), QSize(362, 131));
    form1_->resize(500, 300);
    QCOMPARE(form1_->size(), QSize(362, 131));
    form1_->showMaximized();
    QCOMPARE(form1_->size(), QSize(362, 131));
  }
#endif

  // One file dropped on the window is chosen as if confirmed in the dialog, which then opens
  // on its folder; several files, or a folder, are refused.
  void aDroppedFileIsChosen() {
    WriteFile(SubtitlePath(), kCue);
    const auto drop = [this](const QList<QUrl>& urls) {
      QMimeData data;
      data.setUrls(urls);
      const QPoint at(150, 60);
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form1_.get(), &enter);
      if (!enter.isAccepted()) return false;
      QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form1_.get(), &dropped);
      return true;
    };
    const QUrl file = QUrl::fromLocalFile(SubtitlePath());
    QVERIFY(!drop({file, file}));
    QVERIFY(!drop({QUrl::fromLocalFile(folder_->path())}));
    QCOMPARE(SubtitleFileName, QString());
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
    QVERIFY(drop({file}));
    QCOMPARE(SubtitleFileName, SubtitlePath());
    QCOMPARE(Status(), QStringLiteral("Файл успешно загружен"));
    QString folder;
    const auto look = OnNextModal([&folder](QWidget* modal) {
      auto* opened = qobject_cast<QFileDialog*>(modal);
      folder = opened->directory().absolutePath();
      opened->reject();
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(folder, folder_->path());
  }

#ifndef Q_OS_WIN  // there the wide command line is read, not argv
  // One argument that names a file is the file to open; any other command line is ignored.
  void theProgramsOneArgumentNamesTheFileToOpen() {
    WriteFile(SubtitlePath(), kCue);
    QByteArray file = QFile::encodeName(SubtitlePath());
    QByteArray folder = QFile::encodeName(folder_->path());
    QByteArray missing = QFile::encodeName(folder_->filePath(QStringLiteral("нет.srt")));
    QByteArray program("Tarvex");
    const auto open = [&](std::vector<QByteArray*> arguments) {
      std::vector<char*> argv;
      for (QByteArray* argument : arguments) argv.push_back(argument->data());
      return FileToOpen(static_cast<int>(argv.size()), argv.data());
    };
    QCOMPARE(open({&program, &file}), SubtitlePath());
    QCOMPARE(open({&program}), QString());
    QCOMPARE(open({&program, &folder}), QString());
    QCOMPARE(open({&program, &missing}), QString());
    QCOMPARE(open({&program, &file, &file}), QString());
  }
#endif
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::MainWindowKeysTest)
#include "main_window_keys_test.moc"
