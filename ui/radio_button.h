// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_RADIO_BUTTON_H_
#define TARVEX_UI_RADIO_BUTTON_H_

#include <QRadioButton>

namespace tarvex {

// A radio button that takes a click anywhere in its rectangle, as the program's home platform
// has it, not only on its circle and caption.
class RadioButton : public QRadioButton {
  Q_OBJECT

 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace tarvex

#endif  // TARVEX_UI_RADIO_BUTTON_H_
