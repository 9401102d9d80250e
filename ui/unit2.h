// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_UNIT2_H_
#define TARVEX_UI_UNIT2_H_

#include <QDialog>
#include <memory>

namespace Ui {
class TForm2;
}

namespace tarvex {

// The help window: what the program is for, and its limits. Created once, hidden, and shown
// modally; closing it only hides it, so edits to its text stay until the program ends.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm2> ui_;
};

// The help window, while it exists.
extern TForm2* Form2;

}  // namespace tarvex

#endif  // TARVEX_UI_UNIT2_H_
