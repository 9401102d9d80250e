// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/spin_edit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <QWheelEvent>
#include <algorithm>

#include "core/integer_conversion.h"

namespace tarvex {
namespace {

// Gives the arrow buttons their repeat timing, whatever the platform's style says.
class ArrowRepeatStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_SpinBox_ClickAutoRepeatThreshold) return SpinEdit::kRepeatDelayMs;
    if (hint == SH_SpinBox_ClickAutoRepeatRate) return SpinEdit::kRepeatIntervalMs;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

QStyle* SharedArrowRepeatStyle() {
  static QStyle* const style = [] {
    QStyle* proxy = new ArrowRepeatStyle;
    proxy->setParent(qApp);  // goes with the application
    return proxy;
  }();
  return style;
}

// The shortcuts that edit the text rather than type into it.
bool IsEditingShortcut(const QKeyEvent* event) {
  for (QKeySequence::StandardKey shortcut :
       {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
        QKeySequence::Undo, QKeySequence::Redo}) {
    if (event->matches(shortcut)) return true;
  }
  return false;
}

bool IsControlText(const QString& text) {
  return text.size() == 1 && (text.front().unicode() < 0x20 || text.front() == u'\x7f');
}

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setStyle(SharedArrowRepeatStyle());
  lineEdit()->setText(QStringLiteral("0"));
}

std::optional<int> SpinEdit::TextValue() const {
  int32_t value = 0;
  const QByteArray text = lineEdit()->text().toUtf8();
  if (!TryParseInteger(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                       value)) {
    return std::nullopt;
  }
  return value;
}

int SpinEdit::value() const { return TextValue().value_or(minimum_); }

void SpinEdit::setValue(int value) { lineEdit()->setText(QString::number(value)); }

void SpinEdit::stepBy(int steps) {
  if (steps == 0) return;
  // Qt asks for ten steps at a time with Ctrl held; a box here moves by one.
  const long long stepped = static_cast<long long>(value()) + (steps > 0 ? 1 : -1);
  setValue(static_cast<int>(std::clamp<long long>(stepped, minimum_, maximum_)));
  selectAll();
}

QValidator::State SpinEdit::validate(QString&, int&) const {
  // Whatever is pasted stays as it is; only typing is filtered, in keyPressEvent.
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  // From beyond a bound, a step either way lands on the nearer bound.
  const int current = value();
  StepEnabled enabled = StepNone;
  if (current != maximum_) enabled |= StepUpEnabled;
  if (current != minimum_) enabled |= StepDownEnabled;
  return enabled;
}

bool SpinEdit::IsTypable(QChar c) const {
  if (c.isDigit() && c.unicode() < 0x80) return true;
  if (c == u'+' || c == u'-') return true;
  const QString separator = locale().decimalPoint();
  return separator.size() == 1 && c == separator.front();
}

QString SpinEdit::TypableOnly(const QString& text) const {
  QString typable;
  for (QChar c : text) {
    if (IsTypable(c)) typable.append(c);
  }
  return typable;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
  if (IsEditingShortcut(event)) {
    QAbstractSpinBox::keyPressEvent(event);
    return;
  }
  // Page Up and Page Down would step by ten; only the up and down keys step.
  if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
    event->accept();
    return;
  }
  const QString text = event->text();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Keys that type nothing (arrows, Home, modifiers) and control characters (Backspace, Delete,
  // Ctrl with a letter) keep their editing use. A printable character is typed, whatever
  // modifier produced it, and must be one that can make a number.
  const bool typed = !text.isEmpty() && !IsControlText(text);
  if (enter || (typed && TypableOnly(text) != text)) {
    QApplication::beep();
    event->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

bool SpinEdit::event(QEvent* event) {
  // Text from an input method reaches the box's editor without passing keyPressEvent; what it
  // commits is typing, and is filtered as typing is.
  if (event->type() != QEvent::InputMethod) return QAbstractSpinBox::event(event);
  auto* input = static_cast<QInputMethodEvent*>(event);
  const QString typable = TypableOnly(input->commitString());
  if (typable == input->commitString()) return QAbstractSpinBox::event(event);
  QApplication::beep();
  QInputMethodEvent filtered(input->preeditString(), input->attributes());
  filtered.setCommitString(typable, input->replacementStart(), input->replacementLength());
  QAbstractSpinBox::event(&filtered);
  event->accept();
  return true;
}

void SpinEdit::wheelEvent(QWheelEvent* event) {
  // The wheel belongs to whatever is under the box; it never changes the value.
  event->ignore();
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
  ClampToBounds();
  QAbstractSpinBox::focusOutEvent(event);
}

void SpinEdit::ClampToBounds() {
  const std::optional<int> current = TextValue();
  if (!current) return;  // not a number: left as typed, and read as the least value
  if (*current < minimum_) setValue(minimum_);
  if (*current > maximum_) setValue(maximum_);
}

}  // namespace tarvex
