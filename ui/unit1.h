// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_UNIT1_H_
#define TARVEX_UI_UNIT1_H_

#include <QString>
#include <QWidget>
#include <array>
#include <memory>

class QAbstractButton;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileDialog;

namespace Ui {
class TForm1;
}

namespace tarvex {

// The full path of the chosen subtitle file: empty at start, set only by a confirmed choice in
// the file dialog, kept until the program ends. Nothing checks that it exists before a run.
extern QString SubtitleFileName;

// The main window: choose the file, set the amount and direction, run the shift, read the
// outcome in the status line, open the help window, leave.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Choose the file: OpenDialog1, then the path and the status line on a confirmed choice.
  void Button1Click();
  // Exit.
  void Button2Click();
  // Run the shift over SubtitleFileName. Raises what the shift raises, the status line at its
  // in-progress text; the button's click puts back what it said before once the error is shown.
  void Button3Click();
  // Help: Form2, modally.
  void SpeedButton1Click();

  // `path` becomes the chosen file as if confirmed in the dialog: a file dropped on the window,
  // or named as the program's one argument.
  void ChooseFile(const QString& path);

  // The two files are matched in a match window (Unit3) as soon as the events at hand are done:
  // a film and its subtitle file given together, or two subtitle files.
  void MatchLater(const QString& first, const QString& second);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetUpOpenDialog();
  bool MoveFocusByArrow(QWidget* from, int key);
  // The buttons and radio buttons, in the tab order.
  std::array<QAbstractButton*, 5> ArrowChain() const;
  QString SelectedNameFilter() const;
  void ShowLastConfirmedChoice();
  void CloseLeftoverPopups();
  void KeepOnlyCheckedRadioButtonATabStop();
  void SetStatus(const QString& text);

  std::unique_ptr<Ui::TForm1> ui_;
  // Made when the user opens it and gone when it closes, so that no folder is read before
  // (Qt's dialog lists its folder, and opens files there, as soon as it exists).
  QFileDialog* OpenDialog1 = nullptr;
  // What the last confirmed choice left in the dialog, shown again at each opening.
  QString confirmed_filter_;
  QString confirmed_folder_;
};

// The main window, while it exists.
extern TForm1* Form1;

}  // namespace tarvex

#endif  // TARVEX_UI_UNIT1_H_
