// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/spin_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>

#include "tests/ui/ui_test_support.h"

namespace tarvex {

// A minutes box (0-59) beside a button that can take the focus from it.
class SpinEditTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> window_;
  SpinEdit* box_ = nullptr;
  QPushButton* other_ = nullptr;

  QString Text() const { return box_->findChild<QLineEdit*>()->text(); }

  void SetText(const QString& text) { box_->findChild<QLineEdit*>()->setText(text); }

 private slots:
  void init() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    box_ = new SpinEdit;
    box_->setMinimum(0);
    box_->setMaximum(59);
    other_ = new QPushButton(QStringLiteral("other"));
    layout->addWidget(box_);
    layout->addWidget(other_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    box_->setFocus();
    QTRY_VERIFY(box_->hasFocus());
  }

  void cleanup() { window_.reset(); }

  void valueReadsTheTextWithoutClamping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "12" << 12;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("above the bounds") << "75" << 75;
    QTest::newRow("below the bounds") << "-3" << -3;
    QTest::newRow("hexadecimal") << "$1F" << 31;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("decimal separator") << "1.5" << 0;
  }
  void valueReadsTheTextWithoutClamping() {
    QFETCH(QString, text);
    QFETCH(int, value);
    SetText(text);
    QCOMPARE(box_->value(), value);
  }

  void losingTheFocusClampsNumbersOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("above") << "75"
                           << "59";
    QTest::newRow("below") << "-3"
                           << "0";
    QTest::newRow("in range keeps its form") << "007"
                                             << "007";
    QTest::newRow("not a number stays") << "1.5"
                                        << "1.5";
  }
  void losingTheFocusClampsNumbersOnly() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    SetText(QString());
    QTest::keyClicks(box_, typed);
    QCOMPARE(Text(), typed);
    QTest::mouseClick(other_, Qt::LeftButton);
    QVERIFY(other_->hasFocus());
    QCOMPARE(Text(), shown);
  }

  void typingAcceptsOnlyWhatMakesANumber() {
    SetText(QString());
    QTest::keyClicks(box_, QStringLiteral("1a2 +x-"));
    QCOMPARE(Text(), QStringLiteral("12+-"));
    QTest::keyClick(box_, Qt::Key_Backspace);
    QCOMPARE(Text(), QStringLiteral("12+"));
    QTest::keyClick(box_, Qt::Key_Return);
    QTest::keyClick(box_, Qt::Key_Enter);
    QCOMPARE(Text(), QStringLiteral("12+"));
  }

  // A printable character is typing whatever modifier produced it; editing shortcuts still edit.
  void modifiersDoNotLetOtherCharactersIn() {
    SetText(QStringLiteral("12"));
    QTest::keyClick(box_, Qt::Key_A, Qt::AltModifier);
    QTest::keyClick(box_, Qt::Key_C, Qt::MetaModifier);
    QCOMPARE(Text(), QStringLiteral("12"));
    QTest::keyClick(box_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box_, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(Text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("12"));
    QTest::keyClick(box_, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("12"));
  }

  void anInputMethodCommitsOnlyWhatMakesANumber() {
    SetText(QString());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("4я2"));
    QApplication::sendEvent(box_, &commit);
    QCOMPARE(Text(), QStringLiteral("42"));
  }

  void pastedTextIsNotFiltered() {
    SetText(QString());
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(box_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("abc"));
    QCOMPARE(box_->value(), 0);
  }

  void arrowsStepByOneAndStopAtTheBounds() {
    SetText(QStringLiteral("57"));
    for (int i = 0; i < 4; ++i) QTest::keyClick(box_, Qt::Key_Up);
    QCOMPARE(Text(), QStringLiteral("59"));
    SetText(QStringLiteral("1"));
    for (int i = 0; i < 3; ++i) QTest::keyClick(box_, Qt::Key_Down);
    QCOMPARE(Text(), QStringLiteral("0"));
    box_->stepBy(1);
    QCOMPARE(Text(), QStringLiteral("1"));
  }

  void onlyTheUpAndDownKeysStepAndOnlyByOne_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << "21";
    QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << int(Qt::ControlModifier) << "21";
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << "19";
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << "20";
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << "20";
  }
  void onlyTheUpAndDownKeysStepAndOnlyByOne() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, shown);
    SetText(QStringLiteral("20"));
    QTest::keyClick(box_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Text(), shown);
  }

  void theWheelChangesNothing() {
    SetText(QStringLiteral("20"));
    const QPoint middle = box_->rect().center();
    QWheelEvent wheel(middle, box_->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box_, &wheel);
    QCOMPARE(Text(), QStringLiteral("20"));
  }

  void aStepFromBeyondTheBoundsLandsOnTheNearerBound_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("up from above") << "75" << int(Qt::Key_Up) << "59";
    QTest::newRow("down from above") << "75" << int(Qt::Key_Down) << "59";
    QTest::newRow("up from below") << "-3" << int(Qt::Key_Up) << "0";
    QTest::newRow("down from below") << "-3" << int(Qt::Key_Down) << "0";
  }
  void aStepFromBeyondTheBoundsLandsOnTheNearerBound() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, shown);
    SetText(typed);
    QTest::keyClick(box_, Qt::Key(key));
    QCOMPARE(Text(), shown);
  }

  // Held down with the mouse, the up arrow steps once, then again after 400 ms and every 100 ms
  // after that. Timers may come late on a busy machine, never much early (Qt's coarse timers take
  // up to 5%), so the delay is a lower bound and the steps while held an upper one.
  void holdingAnArrowRepeatsAfter400ThenEvery100Ms() {
    SetText(QStringLiteral("0"));
    QElapsedTimer clock;
    QList<qint64> steps;
    connect(box_->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            [&] { steps.append(clock.elapsed()); });
    const QPoint up_arrow(box_->width() - 4, 4);  // the upper of the two arrows at the right
    clock.start();
    QTest::mousePress(box_, Qt::LeftButton, Qt::NoModifier, up_arrow);
    // The first step is the press's own, made before the press returns, however busy the machine.
    QCOMPARE(steps.size(), 1);
    // Held until the repeats have come, however busy the machine: the bounds below are on what
    // came in the time it was held, which a busy machine only makes fewer.
    QTRY_VERIFY2_WITH_TIMEOUT(steps.size() >= 4,
                              qPrintable(QStringLiteral("%1 steps; the window %2 active")
                                             .arg(steps.size())
                                             .arg(window_->isActiveWindow() ? "is" : "is not")),
                              60'000);
    const qint64 held_for = clock.elapsed();
    QTest::mouseRelease(box_, Qt::LeftButton, Qt::NoModifier, up_arrow);
    const qsizetype steps_held = steps.size();
    // Letting go stops it: for as long as three repeats would take, none comes. (Watching for a
    // time is the only way to see that nothing happens; a busy machine only makes it likelier.)
    QTest::qWait(300);
    QCOMPARE(steps.size(), steps_held);
    QVERIFY2(steps.size() >= 3, qPrintable(QString::number(steps.size())));
    QVERIFY2(steps[1] - steps[0] >= 380, qPrintable(QString::number(steps[1] - steps[0])));
    // One step more for a late step that the next one, on time, follows closely.
    const qint64 most_steps = 3 + (held_for - steps[1]) / 95;
    QVERIFY2(steps.size() <= most_steps,
             qPrintable(QStringLiteral("%1 steps in %2 ms").arg(steps.size()).arg(held_for)));
    QCOMPARE(Text(), QString::number(steps.size()));
  }
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::SpinEditTest)
#include "spin_edit_test.moc"
