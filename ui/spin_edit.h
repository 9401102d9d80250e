// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_SPIN_EDIT_H_
#define TARVEX_UI_SPIN_EDIT_H_

#include <QAbstractSpinBox>
#include <optional>

namespace tarvex {

// A number box whose text is the truth: its value is the text read by the integer rules of stamp
// fields, and its least value when the text does not read. Typing is limited to what can make a
// number (digits, signs, the decimal separator, editing keys; Enter is refused), whatever
// modifier or input method produced the character, while pasted text goes in as it is. A number
// beyond the bounds is brought back to them when the box loses the focus, or when asked before a
// run; an in-range text keeps the form it was typed in ("007" stays "007"). Only the up and down
// keys and the arrow buttons change the value, one at a time.
class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT
  Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
  Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
  Q_PROPERTY(int value READ value WRITE setValue USER true)

 public:
  // Holding an arrow button steps again after this long, then at this rate.
  static constexpr int kRepeatDelayMs = 400;
  static constexpr int kRepeatIntervalMs = 100;

  explicit SpinEdit(QWidget* parent = nullptr);

  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  void setMinimum(int minimum) { minimum_ = minimum; }
  void setMaximum(int maximum) { maximum_ = maximum; }

  // The text read as an integer; the least value when it does not read. Never clamped.
  int value() const;
  void setValue(int value);

  // Brings a number beyond the bounds to the nearer bound; leaves any other text as it is.
  void ClampToBounds();

  // One step, whatever the count asked for, landing within the bounds.
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::optional<int> TextValue() const;
  bool IsTypable(QChar c) const;
  // `text` without the characters that cannot be typed.
  QString TypableOnly(const QString& text) const;

  int minimum_ = 0;
  int maximum_ = 99;
};

}  // namespace tarvex

#endif  // TARVEX_UI_SPIN_EDIT_H_
