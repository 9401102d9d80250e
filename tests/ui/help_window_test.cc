// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QWindow>
#include <memory>

#include "tests/ui/ui_test_support.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

namespace tarvex {

using testing_support::OnNextModal;

// Drives the help window with simulated clicks and keys, and checks its text, how it opens and
// closes, and its tie to the main window. Before each test function init() builds both windows
// anew, and cleanup() destroys them after it, so text typed in one test never reaches the next.
// Where the help button opens the window, the OnNextModal callback is set up before the click,
// acts on the window while it is up and closes it; the checks after the click read what the
// callback stored.
class HelpWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;

  QPlainTextEdit* Memo() const { return form2_->findChild<QPlainTextEdit*>("Memo1"); }

  void ClickHelpButton() {
    QTest::mouseClick(form1_->findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
  }

 private slots:
  void init() {
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
    form1_->show();
    QVERIFY(QTest::qWaitForWindowActive(form1_.get()));
  }

  void cleanup() {
    form2_.reset();
    form1_.reset();
  }

  void holdsTheHelpTextOfThirtySevenLines() {
    QCOMPARE(form2_->windowTitle(), QStringLiteral("Help"));
    const QStringList lines = Memo()->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 37);
    QCOMPARE(lines[0], QStringLiteral("Velmora v1.0"));
    QCOMPARE(lines[15], QStringLiteral("Например так:"));
    // Indexes 16 to 26. The cue's text at index 19 is compared with itself, so its wording is left
    // open, but index 24 must repeat it: the corrected cue differs in its times alone.
    QCOMPARE(lines.mid(16, 11),
             QStringList({"исходный фрагмент>", "1", "00:00:00,090 --> 000:00:00,062", lines[19],
                          "", "исправить на>", "1", "00:00:00,100 --> 000:00:00,101", lines[19], "",
                          "И т.п. На этом все."}));
    // Paragraphs are indented by six, five or four blanks.
    for (int line : {3, 6, 8, 29}) QVERIFY(lines[line - 1].startsWith(QString(6, u' ')));
    // These line numbers count from one, so 10 reads lines[9].
    for (int line : {10, 12}) QVERIFY(lines[line - 1].startsWith(QString(5, u' ')));
    for (int line : {33, 35}) QVERIFY(lines[line - 1].startsWith(QString(4, u' ')));
    QVERIFY(!Memo()->isReadOnly());
    QCOMPARE(Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(Memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  }

  void opensModallyFromThePictureButtonAndKeepsEditsAcrossOpenings() {
    QVERIFY(!form2_->isVisible());
    bool was_modal = false;
    const auto watch = OnNextModal([&](QWidget* modal) {
      was_modal = modal == form2_.get() && QApplication::activeModalWidget() == form2_.get();
      // Ctrl+End puts the cursor after the last word, so that the note lands where the second
      // opening looks for it with endsWith().
      QTest::keyClick(Memo(), Qt::Key_End, Qt::ControlModifier);
      QTest::keyClicks(Memo(), QStringLiteral(" note"));
      // Escape is no way out; only the close box is.
      QTest::keyClick(Memo(), Qt::Key_Escape);
      QVERIFY(form2_->isVisible());
      form2_->close();
    });
    ClickHelpButton();
    QVERIFY(was_modal);
    QVERIFY(!form2_->isVisible());

    QString text_on_second_opening;
    const auto watch_again = OnNextModal([&](QWidget*) {
      text_on_second_opening = Memo()->toPlainText();
      form2_->close();
    });
    ClickHelpButton();
    QVERIFY(text_on_second_opening.endsWith(QStringLiteral("Спасибо! note")));
  }

  // Tab moves the focus, as the window's text box is described: it types no tab into the text.
  void tabTypesNothingIntoTheText() {
    QString after;
    const auto watch = OnNextModal([&](QWidget*) {
      Memo()->setFocus();
      // With the cursor at the very start, a tab taken as text would show up in the comparison.
      QTest::keyClick(Memo(), Qt::Key_Home, Qt::ControlModifier);
      QTest::keyClick(Memo(), Qt::Key_Tab);
      QTest::keyClick(Memo(), Qt::Key_Backtab, Qt::ShiftModifier);
      after = Memo()->toPlainText();
      form2_->close();
    });
    const QString before = Memo()->toPlainText();
    ClickHelpButton();
    QCOMPARE(after, before);
  }

  // The help window belongs to the main window: no taskbar entry of its own, and it goes down
  // and comes back with the main window.
  void belongsToTheMainWindow() {
    // form2_ has no parent, so this test needs a window of its own. As a local it is destroyed
    // before cleanup() deletes its parent, which would otherwise delete it too.
    TForm2 owned(form1_.get());
    QCOMPARE(owned.parentWidget(), form1_.get());
    QVERIFY(owned.isWindow());
    owned.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owned));
    // Both handles exist only once the windows have been shown.
    QCOMPARE(owned.windowHandle()->transientParent(), form1_->windowHandle());
    owned.hide();
  }
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::HelpWindowTest)
#include "help_window_test.moc"
