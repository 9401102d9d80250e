#include "ui/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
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
  const long long stepped = static_cast<long long>(value()) + steps;
  setValue(static_cast<int>(std::clamp<long long>(stepped, minimum_, maximum_)));
  selectAll();
}

QValidator::State SpinEdit::validate(QString&, int&) const {
  // Whatever is pasted stays as it is; only typing is filtered, in keyPressEvent.
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  const int current = value();
  StepEnabled enabled = StepNone;
  if (current < maximum_) enabled |= StepUpEnabled;
  if (current > minimum_) enabled |= StepDownEnabled;
  return enabled;
}

bool SpinEdit::IsTypable(QChar c) const {
  if (c.isDigit() && c.unicode() < 0x80) return true;
  if (c == u'+' || c == u'-') return true;
  const QString separator = locale().decimalPoint();
  return separator.size() == 1 && c == separator.front();
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Keys that type nothing (arrows, Home, modifiers) keep their editing use, and so do control
  // characters and shortcuts, such as Backspace, Delete or Ctrl+V.
  const bool shortcut =
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  const bool control =
      text.size() == 1 && (text.front().unicode() < 0x20 || text.front() == u'\x7f');
  const bool typable = text.size() == 1 && IsTypable(text.front());
  if (enter || !(text.isEmpty() || shortcut || control || typable)) {
    QApplication::beep();
    event->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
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
