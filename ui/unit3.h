// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_UNIT3_H_
#define TARVEX_UI_UNIT3_H_

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "align/aligner.h"
#include "cli/reference.h"
#include "core/cue_reader.h"

namespace Ui {
class TForm3;
}

namespace tarvex {

// The match window: finds by itself the timing that lays a subtitle file over a film (its
// subtitle streams, or the speech in its sound) or over another subtitle file that fits the
// film, as tarvex-shift --match does; shows it drawn and in words; writes it on "Применить".
// The reading and the search run on a thread of their own, the window answering throughout;
// "Отмена", Esc or closing the window stops them within a tenth of a second and writes nothing.
class TForm3 : public QDialog {
  Q_OBJECT

 public:
  // The two files given together (in either order): a subtitle file and a film, or two subtitle
  // files, of which the window asks which fits the film. Reads `films` with `film_reader`.
  TForm3(const QString& first, const QString& second, QWidget* parent,
         cli::FilmReader film_reader = DefaultFilmReader());
  ~TForm3() override;

  // The sound part as this build reaches it: loaded on Linux the first time it is asked for.
  static cli::FilmReader DefaultFilmReader();

  // The reference chosen between two subtitle files: the match starts.
  void ButtonMatchClick();
  // Writes the timing found over the file, through the core's save that keeps the old text
  // until the new is whole on disk; says so and closes. Raises what the save raises, the file
  // left as it was.
  void ButtonApplyClick();
  // Closes without writing, the reading stopped.
  void ButtonCancelClick();

  // Whether the reading or the search is still at work.
  bool working() const { return working_; }
  // The file that is shifted and what it is laid over, once known.
  const QString& subtitle_file() const { return file_; }
  const QString& reference_file() const { return reference_; }

  void done(int result) override;

 private:
  struct Outcome;
  void Start();
  void ShowTimeRead(double done, int64_t read, int64_t lasts);
  void ShowOutcome(const std::shared_ptr<Outcome>& outcome);
  void ShowCue(int index);
  void SetStatus(const QString& text);

  std::unique_ptr<Ui::TForm3> ui_;
  cli::FilmReader film_reader_;
  QString first_;
  QString second_;
  QString file_;
  QString reference_;
  bool working_ = false;
  // Closed by the user: it goes as soon as its work has ended.
  bool closed_ = false;
  // What the timing was found on, for the save: it writes over this text only.
  std::string text_;
  std::vector<SubtitleCue> cues_;
  std::optional<align::Alignment> alignment_;
  // Last: stopped and joined before anything it posts to goes.
  std::jthread work_;
};

// Whether the file at `path` reads as subtitles (tarvex-shift's formats), rather than a film.
bool IsSubtitleFile(const QString& path);

// Opens a match window owned by `owner` for two files given together.
TForm3* OpenMatchWindow(QWidget* owner, const QString& first, const QString& second);

}  // namespace tarvex

#endif  // TARVEX_UI_UNIT3_H_
