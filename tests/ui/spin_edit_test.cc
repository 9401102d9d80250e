#include "ui/spin_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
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

  void holdingAnArrowRepeatsAfter400ThenEvery100Ms() {
    QCOMPARE(box_->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, box_),
             400);
    QCOMPARE(box_->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, box_), 100);
  }
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::SpinEditTest)
#include "spin_edit_test.moc"
