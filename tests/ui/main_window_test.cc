#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/ui/ui_test_support.h"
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
    const auto watch = OnNextModal([&error](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      error = box->text();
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
    auto* dialog = form1_->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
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
    const auto look = OnNextModal([&](QWidget* modal) {
      auto* opened = qobject_cast<QFileDialog*>(modal);
      filter = opened->selectedNameFilter();
      files = opened->selectedFiles();
      opened->reject();
    });
    QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(filter, QStringLiteral("SRT"));
    QCOMPARE(files, QStringList{SubtitlePath()});
    QCOMPARE(dialog->directory().absolutePath(), folder_->path());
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

  void aRunBeforeChoosingAFileShowsCannotOpenFile() {
    QCOMPARE(Run(), QStringLiteral("Cannot open file "));
    QCOMPARE(Status(), QStringLiteral("Выполняется сдвиг, подождите пару минут"));
    QVERIFY(form1_->isVisible());
  }

  void aStampThatDoesNotReadIsReportedAndTheFileKept() {
    const QByteArray original = kCue + "2\r\nat 10:30:00, we left\r\n";
    WriteFile(SubtitlePath(), original);
    SubtitleFileName = SubtitlePath();
    TypeInto("SpinEdit2", QStringLiteral("1"));
    QCOMPARE(Run(), QStringLiteral("' ' is not a valid integer value."));
    QCOMPARE(ReadFile(SubtitlePath()), original);
    QCOMPARE(Status(), QStringLiteral("Выполняется сдвиг, подождите пару минут"));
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
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::MainWindowTest)
#include "main_window_test.moc"
