#include "ui/unit2.h"

#include <QKeyEvent>

#include "ui_unit2.h"

namespace tarvex {

TForm2* Form2 = nullptr;

namespace {

constexpr QSize kOuterSize(688, 511);

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  move(48, 30);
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

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window's size is given with its frame, which is known only once it is shown.
  if (outer_size_set_) return;
  outer_size_set_ = true;
  const QSize frame = frameGeometry().size() - geometry().size();
  resize(kOuterSize - frame);
}

}  // namespace tarvex
