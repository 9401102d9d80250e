// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/unit2.h"

#include <QKeyEvent>

#include "ui/window_frame.h"
#include "ui_unit2.h"

namespace tarvex {

TForm2* Form2 = nullptr;

namespace {

// The window's place and outer size, frame included. Set on the first showing only: the window
// is created once and only hidden when closed, so a later showing keeps what the user made of it.
constexpr QRect kFrame(48, 30, 688, 511);

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  setWindowFlags(kTitleBarFlags);
  PlaceFrameWhenShown(
      this, [](const QMargins&) { return kFrame; }, Placement::kFirstShowing);
  Form2 = this;
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // The help window has no buttons: Escape does not close it, only the close box does.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tarvex
