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
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "testing/cut_short_rewrites.h"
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

// The main window's runs: the file chosen, the amount set, the shift and its outcome.
class MainWindowTest : public QObject, MainWindowDriver {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test slot and cleanup() after it, and a failure here skips the
  // test. SubtitleFileName lives outside the window and several tests assign it, so one test's
  // choice must not reach the next: aRunBeforeChoosingAFileShowsCannotOpenFile counts on no file
  // being chosen.
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void startsWithItsCaptionsZeroAmountsAndForward() {
    QCOMPARE(form1_->windowTitle(), QStringLiteral("Tarvex v1.1"));
    QCOMPARE(form1_->size(), QSize(362, 131));
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
    QVERIFY(Control<QRadioButton>("RadioButton1")->isChecked());
    for (const char* box : {"SpinEdit1", "SpinEdit2", "SpinEdit3"}) QCOMPARE(BoxText(box), "0");
    QCOMPARE(Control<SpinEdit>("SpinEdit3")->maximum(), 999);
  }

  void aFullRunShiftsTheChosenFile() {
    WriteFile(SubtitlePath(), kCue);
    ChooseThroughDialog(SubtitlePath());
    QCOMPARE(SubtitleFileName, SubtitlePath());
    QCOMPARE(Status(), QStringLiteral("Файл успешно загружен"));

    TypeInto("SpinEdit1", QStringLiteral("1"));
    SpinEdit* seconds = Control<SpinEdit>("SpinEdit2");
    // The click puts the cursor in the box before the arrow keys; two presses of Up take it from 0
    // to 2.
    QTest::mouseClick(seconds->findChild<QLineEdit*>(), Qt::LeftButton);
    QTest::keyClick(seconds, Qt::Key_Up);
    QTest::keyClick(seconds, Qt::Key_Up);
    TypeInto("SpinEdit3", QStringLiteral("500"));
    // Run() hands back the text of the error box, so an empty string means that none came up.
    QCOMPARE(Run(), QString());
    // The cue starts at 1 s and ends at 4 s; 1 min 2 s 500 ms later gives 1:03,500 and 1:06,500.
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:01:03,500 --> 00:01:06,500\r\nHello\r\n\r\n"));
    QCOMPARE(Status(), QStringLiteral("Операция успешно завершена."));

    // The boxes keep their amounts after a run, so the same shift backward must restore the file
    // byte for byte.
    Choose("RadioButton2");
    QCOMPARE(Run(), QString());
    QCOMPARE(ReadFile(SubtitlePath()), kCue);
  }

  void cancellingTheDialogChangesNothing() {
    SubtitleFileName = QStringLiteral("/earlier/choice.srt");
    // The watcher has to be in place before the click, which returns only once the modal dialog
    // has closed.
    const auto watch = OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(SubtitleFileName, QStringLiteral("/earlier/choice.srt"));
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
  }

  // A cancelled opening leaves no trace: the next one shows the last confirmed path and filter.
  void theDialogReopensOnTheLastConfirmedChoice() {
    WriteFile(SubtitlePath(), kCue);
    ChooseThroughDialog(SubtitlePath());
    const auto wander = OnNextModal([](QWidget* modal) {
      auto* opened = qobject_cast<QFileDialog*>(modal);
      // Filter and folder are both moved away from the confirmed choice before the reject, so that
      // either one leaking into the next opening would show. The filter is selected with its
      // pattern but reads back without it.
      opened->selectNameFilter(QStringLiteral("ALL (*)"));
      QCOMPARE(opened->selectedNameFilter(), QStringLiteral("ALL"));
      opened->setDirectory(QDir::rootPath());
      opened->reject();
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);

    // The values are copied out while the dialog is open, since it may no longer exist once the
    // click returns.
    QString filter;
    QStringList files;
    QString folder;
    const auto look = OnNextModal([&](QWidget* modal) {
      auto* opened = qobject_cast<QFileDialog*>(modal);
      filter = opened->selectedNameFilter();
      files = opened->selectedFiles();
      folder = opened->directory().absolutePath();
      opened->reject();
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(filter, QStringLiteral("SRT"));
    QCOMPARE(files, QStringList{SubtitlePath()});
    QCOMPARE(folder, folder_->path());
  }

  // Qt's dialog lists its folder and opens files there as soon as it exists: it exists only
  // while the user has it open, so that no folder is read before, nor after a run.
  void theDialogExistsOnlyWhileOpen() {
    QCOMPARE(form1_->findChildren<QFileDialog*>().size(), 0);
    // QFileDialog keeps its folder listing in a QFileSystemModel; findChildren searches at every
    // depth, so a model inside a dialog would be found too.
    QCOMPARE(form1_->findChildren<QFileSystemModel*>().size(), 0);
    WriteFile(SubtitlePath(), kCue);
    ChooseThroughDialog(SubtitlePath());
    // The dialog may outlive its closing by a turn of the event loop, hence the retrying compare.
    QTRY_COMPARE(form1_->findChildren<QFileDialog*>().size(), 0);
    QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(Status(), QStringLiteral("Операция успешно завершена."));
    QCOMPARE(form1_->findChildren<QFileDialog*>().size(), 0);
    QCOMPARE(form1_->findChildren<QFileSystemModel*>().size(), 0);
  }

  // Enter on a focused push button presses it, as Space does; none is the default button.
  void enterPressesTheFocusedButton() {
    WriteFile(SubtitlePath(), kCue);
    // Assigning the global stands in for the dialog; the run takes its path from here.
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QPushButton* run = Control<QPushButton>("Button3");
    run->setFocus();
    QTest::keyClick(run, Qt::Key_Return);
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\n\r\n"));
    for (const char* name : {"Button1", "Button2", "Button3"}) {
      // A stock QPushButton answers Enter itself when it is default or autoDefault. With both off,
      // the press above must have worked by other means, and Enter elsewhere in the window does
      // not set off a button.
      QVERIFY(!Control<QPushButton>(name)->isDefault());
      QVERIFY(!Control<QPushButton>(name)->autoDefault());
    }
  }

  void qtsOwnTextsFollowTheLocale() {
    // Installed before the click, because the dialog's buttons get their texts when it is built.
    QVERIFY(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    QString cancel;
    const auto look = OnNextModal([&cancel](QWidget* modal) {
      // The button box is a child only of Qt's own widget dialog; a native one would have none to
      // find.
      auto* buttons = modal->findChild<QDialogButtonBox*>();
      cancel = buttons->button(QDialogButtonBox::Cancel)->text();
      qobject_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(cancel, QStringLiteral("Отмена"));
  }

  void minutesBeyondTheBoundRunAsTheBound() {
    WriteFile(SubtitlePath(), kCue);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit1", QStringLiteral("75"));
    QCOMPARE(Run(), QString());
    // The box itself is corrected to 59, so what it shows matches what was applied: 1 s becomes
    // 59:01.
    QCOMPARE(BoxText("SpinEdit1"), QStringLiteral("59"));
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:59:01,000 --> 00:59:04,000\r\nHello\r\n\r\n"));
  }

  void pastedLettersRunAsZeroAndStayShown() {
    WriteFile(SubtitlePath(), kCue);
    SubtitleFileName = SubtitlePath();
    // A second amount shows that the run still counts the other boxes: 1,000 ms becomes 1,005,
    // with nothing added for the letters.
    TypeInto("SpinEdit3", QStringLiteral("5"));
    SpinEdit* seconds = Control<SpinEdit>("SpinEdit2");
    QTest::mouseClick(seconds->findChild<QLineEdit*>(), Qt::LeftButton);
    // With everything selected, the paste replaces the 0 instead of joining it.
    seconds->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(seconds, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Run(), QString());
    QCOMPARE(BoxText("SpinEdit2"), QStringLiteral("abc"));
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:00:01,005 --> 00:00:04,005\r\nHello\r\n\r\n"));
  }

  void twoForwardRunsAddUp() {
    WriteFile(SubtitlePath(), kCue);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QCOMPARE(Run(), QString());
    // The second run starts from the file the first one wrote: 1 s, then 2 s, then 3 s.
    QCOMPARE(Run(), QString());
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:00:03,000 --> 00:00:06,000\r\nHello\r\n\r\n"));
  }

  // Once the error box is closed, the status line says again what it said before the run: the
  // in-progress text would stand there long after the run ended.
  void aRunBeforeChoosingAFileShowsCannotOpenFile() {
    // The message ends in a space, with no name after it.
    QCOMPARE(Run(), QStringLiteral("Cannot open file "));
    QCOMPARE(status_under_box_, QStringLiteral("Выполняется сдвиг, подождите пару минут"));
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
    QVERIFY(form1_->isVisible());
  }

  void aStampThatDoesNotReadIsReportedAndTheFileKept() {
    // The last line has a time and a comma, but a space where digits would follow, and the error
    // quotes that space. The good cue ahead of it shows that no partly shifted text is written.
    const QByteArray original = kCue + "2\r\nat 10:30:00, we left\r\n";
    WriteFile(SubtitlePath(), original);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QCOMPARE(Run(), QStringLiteral("' ' is not a valid integer value."));
    QCOMPARE(ReadFile(SubtitlePath()), original);
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
  }

  // A rewrite of the file that an earlier run did not finish is put right first, and the window
  // says so in a box of its own before the run goes on; the run then shifts the old text, once.
  void aCutShortRewriteIsPutBackAndSaidBeforeTheRun() {
    std::string old_text;
    // One cue is 43 bytes, so the old text comes to 8,600, well over the 4'096 passed below.
    for (int i = 0; i < 200; ++i) old_text += kCue.toStdString();
    // The interrupted shift is 5 s and the new one 1 s, so the result tells which text was used:
    // the first cue starts at 2 s from the old text, but would start at 7 s from the new.
    const std::string new_text = ShiftText(old_text, "00:00:05,0", Direction::kForward);
    // Going through UTF-16 keeps a path with non-ASCII letters intact whatever the system's narrow
    // encoding.
    const std::filesystem::path file = SubtitlePath().toStdU16String();
    testing_support::LeaveCutShortRewrite(file, old_text, new_text, 4'096);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QString notice;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const auto watch = OnNextModal([&notice, &icon](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      notice = box->text();
      icon = box->icon();
      // The run waits on this box; closing it lets the shift go on within the same click.
      box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(notice, QStringLiteral("Прошлый сдвиг этого файла был прерван; его прежний текст "
                                    "возвращён из копии ") +
                         QString::fromStdString(PathForMessage(internal::BackupBeside(file))) +
                         u'.');
    QCOMPARE(Status(), QStringLiteral("Операция успешно завершена."));
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray::fromStdString(ShiftText(old_text, "00:00:01,0", Direction::kForward)));
    // The copy is gone once the run has succeeded, so a later run finds nothing to put back.
    QVERIFY(!std::filesystem::exists(internal::BackupBeside(file)));
  }

  void aFileThatIsNotTextIsRefusedInTheErrorBoxAndKept() {
    QByteArray film("\x1A\x45\xDF\xA3", 4);
    // 251 is prime and does not divide 7919, so the remainders pass through all of 0 to 250, zero
    // bytes included, in the same order on every run.
    for (int i = 0; i < 4096; ++i) film.append(static_cast<char>((i * 7919) % 251));
    WriteFile(SubtitlePath(), film);
    SubtitleFileName = SubtitlePath();
    // The amounts are still 0 here: the refusal does not depend on there being anything to shift.
    QCOMPARE(Run(), QStringLiteral("The file is not text; nothing was changed."));
    QCOMPARE(ReadFile(SubtitlePath()), film);
  }
};

}  // namespace tarvex

// The class declares Q_OBJECT in a .cc file, so moc's output must be included below it; without
// that its meta-object would be undefined at link time.
TARVEX_QTEST_MAIN(tarvex::MainWindowTest)
#include "main_window_test.moc"
