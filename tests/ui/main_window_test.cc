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

#include "tests/ui/ui_test_support.h"
#include "ui/application.h"
#include "ui/spin_edit.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

namespace tarvex {

using testing_support::OnNextModal;
using testing_support::ReadFile;
using testing_support::WriteFile;

const QByteArray kCue = "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n\r\n";

// The main window driven as a user would: mouse clicks, typing, the file dialog.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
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

 private slots:
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    SubtitleFileName.clear();
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
    form1_->show();
    QVERIFY(QTest::qWaitForWindowActive(form1_.get()));
  }

  void cleanup() {
    // Close any modal window a failed check left up.
    while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    form1_.reset();
    form2_.reset();
  }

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
    QTest::mouseClick(seconds->findChild<QLineEdit*>(), Qt::LeftButton);
    QTest::keyClick(seconds, Qt::Key_Up);
    QTest::keyClick(seconds, Qt::Key_Up);
    TypeInto("SpinEdit3", QStringLiteral("500"));
    QCOMPARE(Run(), QString());
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:01:03,500 --> 00:01:06,500\r\nHello\r\n\r\n"));
    QCOMPARE(Status(), QStringLiteral("Операция успешно завершена."));

    Choose("RadioButton2");
    QCOMPARE(Run(), QString());
    QCOMPARE(ReadFile(SubtitlePath()), kCue);
  }

  void cancellingTheDialogChangesNothing() {
    SubtitleFileName = QStringLiteral("/earlier/choice.srt");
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
      opened->selectNameFilter(QStringLiteral("ALL (*)"));
      QCOMPARE(opened->selectedNameFilter(), QStringLiteral("ALL"));
      opened->setDirectory(QDir::rootPath());
      opened->reject();
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);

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
    QCOMPARE(form1_->findChildren<QFileSystemModel*>().size(), 0);
    WriteFile(SubtitlePath(), kCue);
    ChooseThroughDialog(SubtitlePath());
    QTRY_COMPARE(form1_->findChildren<QFileDialog*>().size(), 0);
    QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(Status(), QStringLiteral("Операция успешно завершена."));
    QCOMPARE(form1_->findChildren<QFileDialog*>().size(), 0);
    QCOMPARE(form1_->findChildren<QFileSystemModel*>().size(), 0);
  }

  // Enter on a focused push button presses it, as Space does; none is the default button.
  void enterPressesTheFocusedButton() {
    WriteFile(SubtitlePath(), kCue);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QPushButton* run = Control<QPushButton>("Button3");
    run->setFocus();
    QTest::keyClick(run, Qt::Key_Return);
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\n\r\n"));
    for (const char* name : {"Button1", "Button2", "Button3"}) {
      QVERIFY(!Control<QPushButton>(name)->isDefault());
      QVERIFY(!Control<QPushButton>(name)->autoDefault());
    }
  }

  void qtsOwnTextsFollowTheLocale() {
    QVERIFY(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    QString cancel;
    const auto look = OnNextModal([&cancel](QWidget* modal) {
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
    QCOMPARE(BoxText("SpinEdit1"), QStringLiteral("59"));
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:59:01,000 --> 00:59:04,000\r\nHello\r\n\r\n"));
  }

  void pastedLettersRunAsZeroAndStayShown() {
    WriteFile(SubtitlePath(), kCue);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit3", QStringLiteral("5"));
    SpinEdit* seconds = Control<SpinEdit>("SpinEdit2");
    QTest::mouseClick(seconds->findChild<QLineEdit*>(), Qt::LeftButton);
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
    QCOMPARE(Run(), QString());
    QCOMPARE(ReadFile(SubtitlePath()),
             QByteArray("1\r\n00:00:03,000 --> 00:00:06,000\r\nHello\r\n\r\n"));
  }

  // Once the error box is closed, the status line says again what it said before the run: the
  // in-progress text would stand there long after the run ended.
  void aRunBeforeChoosingAFileShowsCannotOpenFile() {
    QCOMPARE(Run(), QStringLiteral("Cannot open file "));
    QCOMPARE(status_under_box_, QStringLiteral("Выполняется сдвиг, подождите пару минут"));
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
    QVERIFY(form1_->isVisible());
  }

  void aStampThatDoesNotReadIsReportedAndTheFileKept() {
    const QByteArray original = kCue + "2\r\nat 10:30:00, we left\r\n";
    WriteFile(SubtitlePath(), original);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QCOMPARE(Run(), QStringLiteral("' ' is not a valid integer value."));
    QCOMPARE(ReadFile(SubtitlePath()), original);
    QCOMPARE(Status(), QStringLiteral("Загрузите субтитры"));
  }

  void aFileThatIsNotTextIsRefusedInTheErrorBoxAndKept() {
    QByteArray film("\x1A\x45\xDF\xA3", 4);
    for (int i = 0; i < 4096; ++i) film.append(static_cast<char>((i * 7919) % 251));
    WriteFile(SubtitlePath(), film);
    SubtitleFileName = SubtitlePath();
    QCOMPARE(Run(), QStringLiteral("The file is not text; nothing was changed."));
    QCOMPARE(ReadFile(SubtitlePath()), film);
  }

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

TARVEX_QTEST_MAIN(tarvex::MainWindowTest)
#include "main_window_test.moc"
