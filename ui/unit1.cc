#include "ui/unit1.h"

#include <QFileDialog>
#include <QScreen>
#include <filesystem>

#include "core/subtitle_pass.h"
#include "core/time_stamp.h"
#include "ui/error_display.h"
#include "ui/unit2.h"
#include "ui_unit1.h"

namespace tarvex {

QString SubtitleFileName;
TForm1* Form1 = nullptr;

namespace {

const QString kLoadedStatus = QStringLiteral("Файл успешно загружен");
const QString kRunningStatus = QStringLiteral("Выполняется сдвиг, подождите пару минут");
const QString kDoneStatus = QStringLiteral("Операция успешно завершена.");

std::filesystem::path ToPath(const QString& file_name) {
  return std::filesystem::path(file_name.toStdU16String());
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), OpenDialog1(new QFileDialog(this)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  move(120, 112);
  // Labels size themselves to their captions.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();
  SetUpOpenDialog();
  KeepOnlyCheckedRadioButtonATabStop();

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
  if (!SubtitleFileName.isEmpty()) OpenDialog1->selectFile(SubtitleFileName);
  PlaceOpenDialog();
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  SubtitleFileName = chosen.front();
  SetStatus(kLoadedStatus);
}

void TForm1::Button2Click() { close(); }

void TForm1::Button3Click() {
  SetStatus(kRunningStatus);
  const std::string offset =
      MakeOffsetStamp(ui_->SpinEdit1->value(), ui_->SpinEdit2->value(), ui_->SpinEdit3->value());
  ShiftSubtitleFile(ToPath(SubtitleFileName), offset, ui_->RadioButton1->isChecked());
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
}

// Centred across the screen and a third of the way down.
void TForm1::PlaceOpenDialog() {
  const QRect area = screen()->availableGeometry();
  const QSize size = OpenDialog1->isVisible() ? OpenDialog1->size() : OpenDialog1->sizeHint();
  OpenDialog1->move(area.x() + (area.width() - size.width()) / 2,
                    area.y() + (area.height() - size.height()) / 3);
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
