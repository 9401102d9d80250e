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
  // A dialog: owned by the main window it is made for, it has no taskbar entry of its own.
  setWindowFlags(kTitleBarFlags | Qt::Dialog);
  PlaceFrameWhenShown(
      this, [](const QMargins&) { return kFrame; }, Placement::kFirstShowing);
  ui_->Memo1->installEventFilter(this);
  Form2 = this;
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

// Tab moves the focus, never into the text: Qt's text box types a tab when there is no other
// control to move to, although it is told to move the focus.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ui_->Memo1 || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
  if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
  focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
  return true;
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
