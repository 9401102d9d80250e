// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_WORDING_H_
#define TARVEX_CLI_WORDING_H_

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "align/aligner.h"
#include "core/cue_reader.h"
#include "sound/film_subtitles.h"

namespace tarvex::cli {

// What an alignment does, in the user's terms: "25 → 23.976 fps, +1.200 s; from 00:21:30,500
// +4.000 s", and which cues it could lay on nothing: "; cues 412-780 (from 00:41:10,200) have no
// counterpart in the reference and keep that timing". `cues` are the file's, in its order. Where
// the reference was a film's own subtitle stream, `against` names it, and the timing is said to
// be against it: "-2.300 s, against the film's subtitle stream 1 (eng)".
std::string Described(const align::Alignment& alignment, const std::vector<SubtitleCue>& cues,
                      std::string_view against = {});

// A film's subtitle stream as the user is told of it: "the film's subtitle stream 1 (eng)", the
// language left out where the film names none.
std::string FilmStreamNamed(const sound::FilmSubtitleStream& stream);

// What a refusal against the film's subtitle stream `stream` (FilmStreamNamed) adds: the stream,
// and how to match by the speech instead, through the audio stream `audio_stream` (none where the
// film has no sound).
std::string RefusedStreamHint(std::string_view stream, std::optional<int> audio_stream);

// Why the work on a file failed, as the user is told it: a file that cannot be opened or written
// says what the system said of it; anything that is not one of the program's own errors (a lack
// of memory, a fault) is named in a few words of ours, never in a library's.
std::string ReasonOf(const std::exception& error);

// A time as a stamp is written: 00:21:30,500.
std::string StampText(int64_t millis);

// How many stamps, or cues, in words: "1 stamp", "12 stamps".
std::string Counted(uint64_t count, std::string_view one, std::string_view many);

// A bar on a terminal that shows how much of a film's sound has been read, then goes away.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& terminal) : terminal_(terminal) {}

  void operator()(double done) {
    const int percent = static_cast<int>(done * 100);
    if (percent == shown_) return;
    shown_ = percent;
    if (done >= 1) {
      terminal_ << '\r' << std::string(kLabel.size() + kWidth + 8, ' ') << '\r' << std::flush;
      return;
    }
    const int filled = percent * kWidth / 100;
    terminal_ << '\r' << kLabel << '[' << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << percent << '%'
              << std::flush;
  }

 private:
  static constexpr std::string_view kLabel = "reading the film's sound ";
  static constexpr int kWidth = 30;
  std::ostream& terminal_;
  int shown_ = -1;
};

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_WORDING_H_
