// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/unit1.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#ifdef Q_OS_WIN
#include "core/windows_api.h"
#endif

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/time_stamp.h"
#include "ui/error_display.h"
#include "ui/unit2.h"
#include "ui/unit3.h"
#include "ui/window_frame.h"
#include "ui_unit1.h"

namespace tarvex {

QString SubtitleFileName;
TForm1* Form1 = nullptr;

namespace {

const QString kLoadedStatus = QStringLiteral("Файл успешно загружен");
const QString kRunningStatus = QStringLiteral("Выполняется сдвиг, подождите пару минут");
const QString kDoneStatus = QStringLiteral("Операция успешно завершена.");
const QStringList kNameFilters = {QStringLiteral("SRT (*.srt)"), QStringLiteral("ALL (*)")};

// The window's outer frame goes here, whatever the window manager's frame adds.
constexpr QPoint kFramePosition(120, 112);

// Qt's file dialog reads its saved state when it is made and saves it when it goes: on Windows
// in the registry (HKCU\Software\QtProject, made on the first reading), which the program must
// leave as it was. Meanwhile the process sees the user's registry through an empty volatile key
// of its own instead, removed right after (and gone with the session should the program stop
// there). Not while the dialog is up: the system's dialog reads the user's own settings.
template <typename Action>
void WithoutTheUsersRegistry(Action&& action) {
#ifdef Q_OS_WIN
  const wchar_t* const kStandIn = L"Software\\Tarvex (discarded at once)";
  HKEY stand_in = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kStandIn, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &stand_in, nullptr) == ERROR_SUCCESS) {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, stand_in);
    action();
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(stand_in);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kStandIn);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kStandIn);
    return;
  }
#endif
  action();
}

std::filesystem::path ToPath(const QString& file_name) {
  return std::filesystem::path(file_name.toStdU16String());
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  setWindowFlags(kTitleBarFlags);
  GiveSingleBorder(this);
  PlaceFrameWhenShown(
      this,
      [this](const QMargins& margins) { return QRect(kFramePosition, size().grownBy(margins)); },
      Placement::kFirstShowing);
  // Labels size themselves to their captions.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();
  confirmed_filter_ = kNameFilters.front();
  confirmed_folder_ = QDir::currentPath();
  KeepOnlyCheckedRadioButtonATabStop();
  for (QAbstractButton* button : ArrowChain()) button->installEventFilter(this);
  setAcceptDrops(true);

  connect(ui_->Button1, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button1Click(); }); });
  connect(ui_->Button2, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button2Click(); }); });
  connect(ui_->Button3, &QPushButton::clicked, this, [this] {
    // After a failure, once its error box is closed, the status line says again what it said
    // before the run: the in-progress text would stand there long after the run ended.
    const QString before = ui_->Label1->text();
    if (!RunHandler([this] { Button3Click(); })) SetStatus(before);
  });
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
  bool confirmed = false;
  QStringList chosen;
  QString filter;
  QString folder;
  WithoutTheUsersRegistry([this] {
    SetUpOpenDialog();
    ShowLastConfirmedChoice();
  });
  confirmed = OpenDialog1->exec() == QDialog::Accepted;
  chosen = OpenDialog1->selectedFiles();
  filter = SelectedNameFilter();
  folder = OpenDialog1->directory().absolutePath();
  WithoutTheUsersRegistry([this] { delete std::exchange(OpenDialog1, nullptr); });
  if (!confirmed || chosen.isEmpty()) return;
  SubtitleFileName = chosen.front();
  confirmed_filter_ = filter;
  confirmed_folder_ = folder;
  SetStatus(kLoadedStatus);
}

void TForm1::ChooseFile(const QString& path) {
  const QFileInfo file(path);
  SubtitleFileName = file.absoluteFilePath();
  confirmed_folder_ = file.absolutePath();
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
  const std::filesystem::path file = ToPath(SubtitleFileName);
  // A rewrite of the file that an earlier run began and did not finish is put right before
  // anything else, and the user told where its text came back from.
  if (const CutShortRewrite found = RecoverCutShortRewrite(file); found.put_back) {
    ShowNotice(QStringLiteral("Прошлый сдвиг этого файла был прерван; его прежний текст "
                              "возвращён из копии ") +
               QString::fromStdString(PathForMessage(*found.put_back)) + u'.');
  }
  ShiftSubtitleFile(file, offset,
                    ui_->RadioButton1->isChecked() ? Direction::kForward : Direction::kBack);
  SetStatus(kDoneStatus);
}

void TForm1::SpeedButton1Click() {
  if (Form2 != nullptr) Form2->exec();
}

void TForm1::SetUpOpenDialog() {
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setWindowTitle(QStringLiteral("Открыть файл субтитров"));
  // The desktop's own dialog where it has one: on Windows the system's common dialog, placed
  // by Windows; elsewhere Qt's, where the desktop offers none (as under a bare window manager).
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilters(kNameFilters);
  // A typed name need not exist, and no extension is added to it.
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setDefaultSuffix(QString());
  OpenDialog1->setSizeGripEnabled(true);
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

// Enter on a focused push button presses it, as Space does; no button is the default one. The
// arrow keys on a button or radio button move along the tab order.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (MoveFocusByArrow(qobject_cast<QWidget*>(watched), key->key())) return true;
  auto* button = qobject_cast<QPushButton*>(watched);
  if (button == nullptr) return false;
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (!key->isAutoRepeat()) button->click();
  return true;
}

// Left and Up go to the previous of the buttons and radio buttons in the tab order, Right and
// Down to the next, round at the ends; a radio button reached is checked, as on Windows.
bool TForm1::MoveFocusByArrow(QWidget* from, int key) {
  int step = 0;
  if (key == Qt::Key_Left || key == Qt::Key_Up) step = -1;
  if (key == Qt::Key_Right || key == Qt::Key_Down) step = 1;
  const std::array<QAbstractButton*, 5> chain = ArrowChain();
  const auto at = std::find(chain.begin(), chain.end(), from);
  if (step == 0 || at == chain.end()) return false;
  const auto count = static_cast<ptrdiff_t>(chain.size());
  QAbstractButton* to = chain[static_cast<size_t>(((at - chain.begin()) + step + count) % count)];
  to->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  if (qobject_cast<QRadioButton*>(to) != nullptr) to->setChecked(true);
  return true;
}

std::array<QAbstractButton*, 5> TForm1::ArrowChain() const {
  return {ui_->Button1, ui_->Button2, ui_->RadioButton1, ui_->RadioButton2, ui_->Button3};
}

// A single file dragged from Explorer or a file manager is taken as if chosen in the dialog,
// unless it is a film and a subtitle file is chosen: the two are matched. Two different files
// dragged together are matched (a film and its subtitles, or two subtitle files); more files, or
// a folder, show the no-drop cursor.
namespace {
QStringList DroppedFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 && urls.size() != 2) return {};
  QStringList files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) return {};
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile()) return {};
    files.push_back(file.absoluteFilePath());
  }
  if (files.size() == 2 && (files[0] == files[1] || QFileInfo(files[0]) == QFileInfo(files[1]))) {
    return {};
  }
  return files;
}
}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  if (files.size() == 2) {
    MatchLater(files[0], files[1]);
  } else if (!SubtitleFileName.isEmpty() && files[0] != SubtitleFileName &&
             !IsSubtitleFile(files[0])) {
    MatchLater(SubtitleFileName, files[0]);
  } else {
    ChooseFile(files[0]);
  }
}

// Once the drop is over: the file manager waits for its end, and the window that opens reads.
void TForm1::MatchLater(const QString& first, const QString& second) {
  QMetaObject::invokeMethod(
      this, [this, first, second] { OpenMatchWindow(this, first, second); }, Qt::QueuedConnection);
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
