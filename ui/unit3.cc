// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/unit3.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "align/dialogue.h"
#include "cli/wording.h"
#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "sound/film_speech.h"
#include "ui/error_display.h"
#include "ui/match_picture.h"
#include "ui/match_view.h"
#include "ui/window_frame.h"
#include "ui_unit3.h"

#ifdef Q_OS_WIN
#include "sound/film_subtitles.h"
#else
#include "cli/film_loader.h"
#endif

namespace tarvex {
namespace {

const QString kQuestionStatus = QStringLiteral(
    "Какой из файлов совпадает с фильмом? Его время останется прежним, а другой файл будет "
    "сдвинут по нему.");
const QString kReadingFilmStatus = QStringLiteral("Читается фильм, подождите пару минут");
const QString kReadingSubtitlesStatus = QStringLiteral("Сравниваются субтитры, подождите");
const QString kFoundStatus =
    QStringLiteral("Сдвиг найден. Проверьте его и нажмите «Применить», чтобы сохранить файл.");
// This and kFailedStatus end in a colon and a space because the reason is appended to them. This
// one is for files that were read but gave no match, the other for whatever else went wrong on the
// way.
const QString kRefusedStatus = QStringLiteral("Сдвиг не найден, файл не изменён: ");
const QString kInTimeStatus =
    QStringLiteral("Субтитры уже совпадают с фильмом: сдвигать нечего, файл не изменён.");
const QString kFailedStatus = QStringLiteral("Сдвиг не подобрать, файл не изменён: ");
const QString kNeitherIsSubtitles =
    QStringLiteral("ни один из двух файлов не субтитры; перетащите файл субтитров и фильм");
// Between the main window's frame and the match window's.
constexpr int kGapBelowOwner = 8;

const QString kTitle = QStringLiteral("Подбор сдвига");
const QString kDoneNotice = QStringLiteral("Операция успешно завершена.");

// Goes through UTF-16, so a Cyrillic name does not have to fit the narrow system code page on
// Windows.
std::filesystem::path ToPath(const QString& file_name) {
  return std::filesystem::path(file_name.toStdU16String());
}

QString NameOf(const QString& path) { return QFileInfo(path).fileName(); }

// A time read as the progress line says it: 1:02:03.
QString ClockText(int64_t millis) {
  // Rounds down to whole seconds: 3723999 ms gives 3723 s, which is 1 hour, 62 % 60 = 2 minutes
  // and 3 seconds, so "1:02:03". The hours are not padded.
  const int64_t seconds = millis / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Stamp(int64_t millis) { return QString::fromStdString(cli::StampText(millis)); }

}  // namespace

// What the thread found, handed to the window in one piece.
struct TForm3::Outcome {
  std::vector<SubtitleCue> cues;
  std::string text;
  std::vector<CueSpan> reference;
  bool reference_is_speech = false;
  // Set as soon as the reference is in, before the subtitle file is read. A failure after that
  // point still gets a picture; one before it hides the picture.
  bool reference_read = false;
  // Empty after a refusal or a failure, and then `failure` holds the text for the status line.
  std::optional<align::Alignment> alignment;
  std::string words;
  // Why nothing was found: a refusal, or what could not be read.
  QString failure;
};

// Judged by reading the file, not by its extension. A file that cannot be opened counts as no
// subtitles, so next to a real subtitle file it is taken for the film, and the reading in Start
// reports the trouble.
bool IsSubtitleFile(const QString& path) {
  try {
    ReadSubtitleCues(ToPath(path));
    return true;
  } catch (const NotTextError&) {
    return false;
  } catch (const FileOpenError&) {
    return false;
  } catch (const std::exception&) {
    // Text all the same (no cue, an odd length): as subtitles it is refused with its reason.
    return true;
  }
}

cli::FilmReader TForm3::DefaultFilmReader() {
#ifdef Q_OS_WIN
  return {sound::FindSpeech, sound::ReadFilmSubtitles};
#else
  return {cli::FindSpeechThroughModule, cli::ReadFilmSubtitlesThroughModule};
#endif
}

// The window frees itself with deleteLater, so it must be made with new. The kinds of the two
// files pick the opening page: two subtitle files lead to the question, none to a reason, one of
// each straight to Start. In that last case the thread is already running when the constructor
// returns, but what it posts waits for the event loop.
TForm3::TForm3(const QString& first, const QString& second, QWidget* parent,
               cli::FilmReader film_reader)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TForm3>()),
      film_reader_(film_reader),
      first_(first),
      second_(second) {
  ui_->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(true);
  // Under the main window, which stays in sight with the file it names, within the screen.
  PlaceFrameWhenShown(
      this,
      [this](const QMargins& margins) {
        const QRect area = screen()->availableGeometry();
        const QSize frame = size().grownBy(margins);
        QPoint corner(area.x() + (area.width() - frame.width()) / 2,
                      area.y() + (area.height() - frame.height()) / 3);
        if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
          const QRect above = owner->frameGeometry();
          // QRect::bottom() is the last row inside the frame, hence the + 1: an owner at top 100
          // with height 300 has bottom() 399, the first free row is 400, and this frame starts at
          // 408.
          corner = QPoint(above.left(), above.bottom() + 1 + kGapBelowOwner);
        }
        // Staying on the screen wins over staying clear of the owner. With an area of 1040 rows
        // from 0 and a frame of 500, the lowest corner is 1039 + 1 - 500 = 540, so a wanted 708
        // becomes 540 and the windows overlap.
        corner.setX(std::clamp(corner.x(), area.left(), area.right() + 1 - frame.width()));
        corner.setY(std::clamp(corner.y(), area.top(), area.bottom() + 1 - frame.height()));
        return QRect(corner, frame);
      },
      Placement::kFirstShowing);
  connect(ui_->ButtonMatch, &QPushButton::clicked, this,
          [this] { RunHandler([this] { ButtonMatchClick(); }); });
  connect(ui_->ButtonApply, &QPushButton::clicked, this,
          [this] { RunHandler([this] { ButtonApplyClick(); }); });
  connect(ui_->ButtonCancel, &QPushButton::clicked, this,
          [this] { RunHandler([this] { ButtonCancelClick(); }); });
  connect(ui_->MatchView1, &MatchView::cueChosen, this, &TForm3::ShowCue);
  // Gone once closed, and once its work has ended: the search itself (Align) cannot be stopped,
  // and the main window must not wait for it.
  connect(this, &QDialog::finished, this, [this] {
    // While the thread works, deletion is left to ShowOutcome. Deleting here would run the
    // destructor, whose join would hold up the main window until the search ended.
    if (!working_) deleteLater();
  });
  // QDialog makes its push buttons auto-default, so Enter would press whichever has the focus.
  // With that off, Enter goes to the button given setDefault, and a focused Cancel is not pressed
  // by it.
  for (QPushButton* button : {ui_->ButtonMatch, ui_->ButtonApply, ui_->ButtonCancel}) {
    button->setAutoDefault(false);
  }

  const bool first_is_subtitles = IsSubtitleFile(first);
  const bool second_is_subtitles = IsSubtitleFile(second);
  if (first_is_subtitles && second_is_subtitles) {
    ui_->LabelFiles->setText(QStringLiteral("Субтитры: ") + NameOf(first) + QStringLiteral(", ") +
                             NameOf(second));
    ui_->RadioButton1->setText(NameOf(first));
    ui_->RadioButton2->setText(NameOf(second));
    ui_->Pages->setCurrentWidget(ui_->PageQuestion);
    setWindowTitle(kTitle + QStringLiteral(" — какой файл верный?"));
    ui_->ButtonMatch->setDefault(true);
    SetStatus(kQuestionStatus);
    ui_->RadioButton1->setFocus();
    return;
  }
  if (!first_is_subtitles && !second_is_subtitles) {
    ui_->LabelFiles->setText(NameOf(first) + QStringLiteral(", ") + NameOf(second));
    ui_->Pages->setCurrentWidget(ui_->PageResult);
    // No thread is started in this case, so the result page has no picture, words or cue to show
    // beside the reason.
    ui_->MatchView1->hide();
    ui_->LabelWords->hide();
    ui_->LabelCue->hide();
    SetStatus(kFailedStatus + kNeitherIsSubtitles);
    ui_->ButtonCancel->setFocus();
    return;
  }
  // Exactly one of the two is subtitles here. That one is the file to be shifted, in whichever
  // order they were given.
  file_ = first_is_subtitles ? first : second;
  reference_ = first_is_subtitles ? second : first;
  Start();
}

TForm3::~TForm3() {
  // The thread posts to this window: it is stopped and joined while the window is whole.
  work_.request_stop();
  // ShowOutcome may have joined already, and joining twice would throw. Calls the thread queued
  // before this point are dropped by Qt together with the window.
  if (work_.joinable()) work_.join();
}

// Accepting, rejecting, Escape and the close box all pass through here. closed_ must be set before
// QDialog::done emits finished, and it tells a later ShowOutcome to delete the window instead of
// filling it.
void TForm3::done(int result) {
  closed_ = true;
  work_.request_stop();
  QDialog::done(result);
}

void TForm3::ButtonMatchClick() {
  const bool first_fits = ui_->RadioButton1->isChecked();
  // The file that fits the film keeps its time and serves as the reference; the other one is
  // rewritten on Apply.
  reference_ = first_fits ? first_ : second_;
  file_ = first_fits ? second_ : first_;
  ui_->ButtonMatch->setDefault(false);
  Start();
}

void TForm3::ButtonApplyClick() {
  // Empty until a match is found and again once it is applied, so a repeated click cannot shift
  // the file twice. If the shift throws, the reset below is not reached: the match is kept and the
  // window stays open for another try.
  if (!alignment_) return;
  ShiftSubtitleFile(ToPath(file_), alignment_->Change(), Reading::kByContent, {}, &text_);
  alignment_.reset();
  // Gone before the notice comes, which then stands over the main window, and leaves it active.
  hide();
  ShowNotice(kDoneNotice);
  accept();
}

void TForm3::ButtonCancelClick() { reject(); }

// The file and the reference read, the one laid over the other, on a thread of its own: as
// tarvex-shift --match does, through the same parts, and so to the same timing.
void TForm3::Start() {
  const bool film = !IsSubtitleFile(reference_);
  ui_->LabelFiles->setText(QStringLiteral("Субтитры: ") + NameOf(file_) +
                           (film ? QStringLiteral("    Фильм: ") : QStringLiteral("    Эталон: ")) +
                           NameOf(reference_));
  ui_->Pages->setCurrentWidget(ui_->PageProgress);
  ui_->ProgressBar1->setValue(0);
  // Until the film tells how long it lasts, the time read starts from nothing.
  ui_->LabelTimeRead->setText(film ? QStringLiteral("Прочитано 0:00:00") : QString());
  setWindowTitle(kTitle + QStringLiteral(" — 0%"));
  SetStatus(film ? kReadingFilmStatus : kReadingSubtitlesStatus);
  ui_->ButtonCancel->setFocus();
  // Read and written on the window's thread alone, so it needs no lock. It is set before the
  // thread starts and cleared in ShowOutcome.
  working_ = true;
  const std::filesystem::path file = ToPath(file_);
  const std::filesystem::path reference = ToPath(reference_);
  // The paths and the reader are captured as copies, so the thread touches no member of the
  // window; `this` serves as the target of queued calls.
  work_ = std::jthread([this, file, reference, reader = film_reader_](std::stop_token stop) {
    auto outcome = std::make_shared<Outcome>();
    sound::SpeechSearch search;
    search.stop = stop;
    search.time_read = [this](int64_t read, int64_t lasts) {
      QMetaObject::invokeMethod(
          this,
          [this, read, lasts] {
            // A length of 0 means it is not known yet and must not be divided by. Otherwise 90000
            // of 360000 ms gives 0.25.
            ShowTimeRead(lasts > 0 ? static_cast<double>(read) / static_cast<double>(lasts) : 0,
                         read, lasts);
          },
          Qt::QueuedConnection);
    };
    try {
      const cli::Reference found = cli::ReadReference(reference, {}, {}, reader, search);
      outcome->reference = found.cues;
      outcome->reference_is_speech = found.speech;
      outcome->reference_read = true;
      outcome->cues = ReadSubtitleCues(file, &outcome->text);
      // A refusal is caught apart from other errors: it has its own wording, and the cues and
      // reference read so far still go to the picture.
      try {
        outcome->alignment = cli::AlignedTo(align::DialogueSpans(outcome->cues), found);
        outcome->words =
            outcome->alignment->ChangesNothing()
                ? "already in time" + (found.stream.empty() ? "" : ", against " + found.stream)
                : cli::Described(*outcome->alignment, outcome->cues, found.stream);
      } catch (const align::NoMatchError& error) {
        outcome->failure = kRefusedStatus + MessageText(cli::ReasonOf(error));
      }
    } catch (const sound::SpeechSearchStopped&) {
      outcome.reset();  // the window is going: nothing to show
    } catch (const std::exception& error) {
      outcome->failure = kFailedStatus + MessageText(cli::ReasonOf(error));
    }
    // Posted after a match, a refusal, a failure or a stop alike, since ShowOutcome is what clears
    // working_, joins the thread and frees a window closed meanwhile. A null outcome stands for a
    // stop.
    QMetaObject::invokeMethod(
        this, [this, outcome] { ShowOutcome(outcome); }, Qt::QueuedConnection);
  });
}

void TForm3::ShowTimeRead(double done, int64_t read, int64_t lasts) {
  // A report that comes after the outcome is dropped.
  if (!working_) return;
  ui_->ProgressBar1->setValue(static_cast<int>(done * ui_->ProgressBar1->maximum()));
  ui_->LabelTimeRead->setText(
      QStringLiteral("Прочитано %1 из %2").arg(ClockText(std::min(read, lasts)), ClockText(lasts)));
}

void TForm3::ShowOutcome(const std::shared_ptr<Outcome>& outcome) {
  working_ = false;
  // Posting the outcome is the thread's last act, so this join is short.
  if (work_.joinable()) work_.join();
  if (closed_ || !outcome) {
    // Closed meanwhile: it goes now that nothing is at work.
    deleteLater();
    return;
  }
  setWindowTitle(kTitle);
  text_ = std::move(outcome->text);
  cues_ = std::move(outcome->cues);
  alignment_ = outcome->alignment;
  ui_->Pages->setCurrentWidget(ui_->PageResult);
  if (outcome->reference_read) {
    // After a refusal the two files are still drawn, with a null pointer in place of the
    // alignment.
    ui_->MatchView1->SetPicture(PictureOf(cues_, outcome->reference, outcome->reference_is_speech,
                                          alignment_ ? &*alignment_ : nullptr));
  } else {
    // Nothing was read to draw.
    ui_->MatchView1->hide();
    ui_->LabelCue->hide();
  }
  ui_->LabelWords->setText(QString::fromStdString(outcome->words));
  ui_->LabelWords->setVisible(alignment_.has_value());
  // A match that changes nothing is an alignment too, so it is tested first; the next branch would
  // offer Apply for it.
  if (alignment_ && alignment_->ChangesNothing()) {
    // A file in time is left as it is: there is nothing to apply.
    SetStatus(kInTimeStatus);
    ui_->ButtonCancel->setFocus();
  } else if (alignment_) {
    SetStatus(kFoundStatus);
    ui_->ButtonApply->setEnabled(true);
    ui_->ButtonApply->setDefault(true);
    ui_->ButtonApply->setFocus();
  } else {
    SetStatus(outcome->failure);
    ui_->ButtonCancel->setFocus();
  }
}

void TForm3::ShowCue(int index) {
  const MatchPicture& picture = ui_->MatchView1->picture();
  if (index < 0 || static_cast<size_t>(index) >= picture.cues.size()) return;
  const MatchPicture::Cue& cue = picture.cues[static_cast<size_t>(index)];
  QString text = QString::fromStdString(cue.text).replace(u'\n', u' ');
  // The text and both stamps go into one arg call, which fills its places in a single pass. In
  // separate calls a "%3" inside the subtitle text would be taken for a place to fill.
  QString line = QStringLiteral("Реплика %1: «%2». Было %3 → %4")
                     .arg(cue.number)
                     .arg(text, Stamp(cue.before.start), Stamp(cue.before.end));
  if (picture.timed) {
    line += QStringLiteral(", станет %1 → %2").arg(Stamp(cue.after.start), Stamp(cue.after.end));
  }
  if (cue.unmatched) line += QStringLiteral(" (ей нет пары в эталоне, время как у соседних)");
  ui_->LabelCue->setText(line + u'.');
}

void TForm3::SetStatus(const QString& text) { ui_->Label1->setText(text); }

// Returns at once, with the window application-modal but not waited for. The caller does not own
// the pointer, which dangles some time after the window closes.
TForm3* OpenMatchWindow(QWidget* owner, const QString& first, const QString& second) {
  auto* window = new TForm3(first, second, owner);
  window->show();
  return window;
}

}  // namespace tarvex
