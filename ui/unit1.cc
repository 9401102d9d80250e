#include "ui/unit1.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScreen>
#include <filesystem>

#include "core/shift_subtitles.h"
#include "core/time_stamp.h"
#include "ui/error_display.h"
#include "ui/unit2.h"
#include "ui/window_frame.h"
#include "ui_unit1.h"

namespace tarvex {

QString SubtitleFileName;
TForm1* Form1 = nullptr;

namespace {

const QString kLoadedStatus = QStringLiteral("Файл успешно загружен");
const QString kRunningStatus = QStringLiteral("Выполняется сдвиг, подождите пару минут");
const QString kDoneStatus = QStringLiteral("Операция успешно завершена.");

// The window's outer frame goes here, whatever the window manager's frame adds.
constexpr QPoint kFramePosition(120, 112);

std::filesystem::path ToPath(const QString& file_name) {
  return std::filesystem::path(file_name.toStdU16String());
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), OpenDialog1(new QFileDialog(this)) {
  ui_->setupUi(this);
  setWindowFlags(kTitleBarFlags);
  setFixedSize(size());
  PlaceFrameWhenShown(
      this,
      [this](const QMargins& margins) { return QRect(kFramePosition, size().grownBy(margins)); },
      Placement::kFirstShowing);
  // Labels size themselves to their captions.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();
  SetUpOpenDialog();
  KeepOnlyCheckedRadioButtonATabStop();
  for (QPushButton* button : {ui_->Button1, ui_->Button2, ui_->Button3})
    button->installEventFilter(this);

  connect(ui_->Button1, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button1Click(); }); });
  connect(ui_->Button2, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button2Click(); }); });
  connect(ui_->Button3, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button3Click(); }); });
  connect(ui_->SpeedButton1, &QToolButton::clicked, this,
          [this] { RunHandler([this] { SpeedButton1Click(); }); });
  connect(ui_->RadioButton1, &QRadioButton::toggled, this,
          &TForm1::KeepOnlyCheckedRadioButtonATabStop);

  ui_->Button1->setFocus();
  Form1 = this;
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button1Click() {
  ShowLastConfirmedChoice();
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  SubtitleFileName = chosen.front();
  confirmed_filter_ = SelectedNameFilter();
  confirmed_folder_ = OpenDialog1->directory().absolutePath();
  SetStatus(kLoadedStatus);
}

void TForm1::Button2Click() { close(); }

void TForm1::Button3Click() {
  SetStatus(kRunningStatus);
  // A box is clamped when it loses the focus, but a run must never depend on the focus having
  // moved: what the boxes show is what runs.
  for (SpinEdit* box : {ui_->SpinEdit1, ui_->SpinEdit2, ui_->SpinEdit3}) box->ClampToBounds();
  const std::string offset =
      MakeOffsetStamp(ui_->SpinEdit1->value(), ui_->SpinEdit2->value(), ui_->SpinEdit3->value());
  ShiftSubtitleFile(ToPath(SubtitleFileName), offset,
                    ui_->RadioButton1->isChecked() ? Direction::kForward : Direction::kBack);
  SetStatus(kDoneStatus);
}

void TForm1::SpeedButton1Click() {
  if (Form2 != nullptr) Form2->exec();
}

void TForm1::SetUpOpenDialog() {
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setWindowTitle(QStringLiteral("Открыть файл субтитров"));
  // Qt's own dialog behaves the same on every desktop, and can be driven by the tests.
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilters({QStringLiteral("SRT (*.srt)"), QStringLiteral("ALL (*)")});
  // A typed name need not exist, and no extension is added to it.
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setDefaultSuffix(QString());
  OpenDialog1->setSizeGripEnabled(true);
  confirmed_filter_ = OpenDialog1->nameFilters().front();
  confirmed_folder_ = QDir::currentPath();
  // At once, before any further event: a click already queued must meet the main window.
  connect(OpenDialog1, &QDialog::finished, this, &TForm1::CloseLeftoverPopups);
  // Centred across the screen and a third of the way down, frame included, every time.
  PlaceFrameWhenShown(
      OpenDialog1,
      [this](const QMargins& margins) {
        const QRect area = screen()->availableGeometry();
        const QSize frame = OpenDialog1->size().grownBy(margins);
        const QPoint corner(area.x() + (area.width() - frame.width()) / 2,
                            area.y() + (area.height() - frame.height()) / 3);
        return QRect(corner, frame);
      },
      Placement::kEveryShowing);
}

// The dialog names its filters without their patterns ("SRT"), but is told them in full.
QString TForm1::SelectedNameFilter() const {
  const QString shown = OpenDialog1->selectedNameFilter();
  for (const QString& filter : OpenDialog1->nameFilters()) {
    if (filter.startsWith(shown + u' ')) return filter;
  }
  return OpenDialog1->nameFilters().front();
}

// A cancelled dialog changes nothing: each opening starts from the last confirmed choice.
void TForm1::ShowLastConfirmedChoice() {
  OpenDialog1->setDirectory(confirmed_folder_);
  OpenDialog1->selectNameFilter(confirmed_filter_);
  OpenDialog1->selectFile(SubtitleFileName);
}

// The dialog's name completion list can outlive the dialog when Enter closes both at once. Left
// up, it would swallow the next click and keep focus changes from the main window.
void TForm1::CloseLeftoverPopups() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowType() == Qt::Popup && widget->isVisible()) widget->hide();
  }
  activateWindow();
}

// Enter on a focused push button presses it, as Space does; no button is the default one.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  if (button == nullptr || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (!key->isAutoRepeat()) button->click();
  return true;
}

// The two radio buttons are one group, reached by Tab through the checked one only.
void TForm1::KeepOnlyCheckedRadioButtonATabStop() {
  for (QRadioButton* button : {ui_->RadioButton1, ui_->RadioButton2}) {
    button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TForm1::SetStatus(const QString& text) {
  ui_->Label1->setText(text);
  // Labels size themselves to their captions.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();
}

}  // namespace tarvex
