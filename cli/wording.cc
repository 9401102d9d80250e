// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/wording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/errors.h"
#include "core/stamp_layout.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "sound/film_speech.h"

namespace tarvex::cli {

// Puts an alignment, a film's stream, a time, a count or a caught error into words for the user.
// Described writes the timing first, then adds a clause for each stretch of cues listed as
// unmatched or not placed. For such a stretch CuesWithin gives the cue numbers and whether there
// is one cue or more, and LaidAt decides between the wording for cues laid in a cut and for cues
// that keep their timing. The functions share no state, and much of what they return is a fragment
// meant to stand inside a longer sentence.
std::string StampText(int64_t millis) {
  char text[kMaxStampText];
  // What RenderStamp returns bounds the string, so the buffer needs no terminator.
  return std::string(text, RenderStamp(FieldsOfMillis(millis), text));
}

std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
  // Only 1 takes the singular; 0 reads as "0 stamps".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

namespace {

// A frame rate as it is written: 25, 23.976, 29.97.
std::string FrameRateText(FrameRate rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator));
  std::string written = text;
  while (written.back() == '0') written.pop_back();
  // The loop above stops at the point, so "30.000" becomes "30." and then "30", keeping its own
  // zero, while "29.970" ends as "29.97".
  if (written.back() == '.') written.pop_back();
  return written;
}

std::string SecondsText(double millis) {
  char text[32];
  // The plus flag writes a sign for later as well as for earlier. Rounding to whole milliseconds
  // comes first: 1200.4 gives "+1.200 s".
  std::snprintf(text, sizeof text, "%+.3f s", std::round(millis) / 1000);
  return text;
}

// The cues of `cues`, numbered from 1 in the file's order, that start from `unmatched.from` to
// `unmatched.to`: "cues 412-780 (from 00:41:10,200)".
std::string CuesWithin(const align::Alignment::Unmatched& unmatched,
                       const std::vector<SubtitleCue>& cues, bool& one) {
  // Cue numbers begin at 1, which leaves 0 free to mean that none has been found yet.
  size_t first = 0;
  size_t last = 0;
  for (size_t i = 0; i < cues.size(); ++i) {
    const int64_t start = cues[i].span.start;
    // Both ends belong to the stretch. The scan goes on past a cue outside it, since the file's
    // order need not be the order of the starts.
    if (start < unmatched.from || start > unmatched.to) continue;
    if (first == 0) first = i + 1;
    last = i + 1;
  }
  one = first == last;
  const std::string numbers = one ? "cue " + std::to_string(first)
                                  : "cues " + std::to_string(first) + "-" + std::to_string(last);
  return numbers + " (from " + StampText(unmatched.from) + ")";
}

// The piece that lays the cues from `from` on in a cut, if it is one.
const align::Alignment::Piece* LaidAt(const align::Alignment& alignment, int64_t from) {
  // Relies on the pieces being in order of `from`: with pieces at 0, 60000 and 90000, a time of
  // 70000 stops at the third and keeps the second. The result points into `alignment` and must not
  // outlive it.
  const align::Alignment::Piece* in = nullptr;
  for (const align::Alignment::Piece& piece : alignment.pieces) {
    if (piece.from > from) break;
    in = &piece;
  }
  return in != nullptr && in->squeeze ? in : nullptr;
}

// Where `laid` lays the cue at `from`.
std::string LaidText(const align::Alignment::Piece& laid, int64_t from) {
  // The piece's squeeze stands in for the alignment's scale here, and must be set, as LaidAt
  // ensures. With a squeeze of 0.5 and an offset of 20000, a cue at 100000 lands at 70000.
  const double at = *laid.squeeze * static_cast<double>(from) + laid.offset;
  // A time before the film's start is shown as zero. The type is spelled out because llround
  // returns long long, which may differ from int64_t.
  return StampText(std::max<int64_t>(0, std::llround(at)));
}

}  // namespace

std::string Described(const align::Alignment& alignment, const std::vector<SubtitleCue>& cues,
                      std::string_view against) {
  std::string text;
  if (alignment.frame_rates) {
    text += FrameRateText(alignment.frame_rates->first);
    text += " \u2192 ";
    text += FrameRateText(alignment.frame_rates->second);
    text += " fps, ";
  } else if (alignment.scale != 1) {
    // A scale with no pair of frame rates to name it is written as a bare factor; a scale of 1 is
    // left out.
    char scale[32];
    std::snprintf(scale, sizeof scale, "\u00d7%.6f, ", alignment.scale);
    text += scale;
  }
  for (size_t i = 0; i < alignment.pieces.size(); ++i) {
    // A stretch laid in a cut has no offset of its own to speak of: it is said with its cues.
    if (alignment.pieces[i].squeeze) continue;
    if (i > 0) {
      text += "; from ";
      text += StampText(alignment.pieces[i].from);
      text += ' ';
    }
    text += SecondsText(alignment.pieces[i].offset);
  }
  if (!against.empty()) {
    text += ", against ";
    text += against;
  }
  for (const align::Alignment::Unmatched& unmatched : alignment.unmatched) {
    bool one = false;
    text += "; ";
    // Sets `one`, which the verbs below depend on, so this call has to come before them.
    text += CuesWithin(unmatched, cues, one);
    text += one ? " has" : " have";
    if (const align::Alignment::Piece* laid = LaidAt(alignment, unmatched.from)) {
      text += " no counterpart in the reference (a scene it lacks) and ";
      text += one ? "is" : "are";
      text += " laid in order in the cut at ";
      text += LaidText(*laid, unmatched.from);
    } else {
      text += " no counterpart in the reference and keep";
      text += one ? "s that timing" : " that timing";
    }
  }
  for (const align::Alignment::Unmatched& unplaced : alignment.not_placed) {
    bool one = false;
    text += "; ";
    text += CuesWithin(unplaced, cues, one);
    if (const align::Alignment::Piece* laid = LaidAt(alignment, unplaced.from)) {
      text += one ? " is not placed: the cut it is laid in holds lines of the reference that it "
                    "may fit, too few to tell, and it is"
                  : " are not placed: the cut they are laid in holds lines of the reference that "
                    "they may fit, too few to tell, and they are";
      text += " laid in order in the cut at ";
      text += LaidText(*laid, unplaced.from);
      // Skips the closing clause below, which says the cues keep their timing.
      continue;
    }
    text += one ? " is not placed: nothing fits it clearly, and it keeps that timing"
                : " are not placed: nothing fits them clearly, and they keep that timing";
  }
  return text;
}

std::string FilmStreamNamed(const sound::FilmSubtitleStream& stream) {
  return "the film's subtitle stream " + std::to_string(stream.number) +
         (stream.language.empty() ? "" : " (" + stream.language + ")");
}

std::string RefusedStreamHint(std::string_view stream, std::optional<int> audio_stream) {
  std::string hint =
      "that was against " + std::string(stream) + ", which may be of another edition";
  if (!audio_stream) return hint + ", and the film has no sound to match it to instead";
  return hint + ": --audio-stream " + std::to_string(*audio_stream) +
         " matches it to the speech in the film's sound instead";
}

std::string ReasonOf(const std::exception& error) {
  // Where the trouble has no text, the phrase stands alone without a colon.
  const auto with_trouble = [](std::string_view what, FileTrouble trouble) {
    const std::string_view why = TroubleText(trouble);
    return std::string(what) + (why.empty() ? "" : ": " + std::string(why));
  };
  if (const auto* open = dynamic_cast<const FileOpenError*>(&error)) {
    return with_trouble("cannot be opened", open->trouble());
  }
  if (const auto* create = dynamic_cast<const FileCreateError*>(&error)) {
    return with_trouble("cannot be written", create->trouble());
  }
  // A write error of unknown trouble is let through to the tests below, and gets the general
  // sentence at the end unless one of them takes it.
  if (const auto* write = dynamic_cast<const StreamWriteError*>(&error);
      write != nullptr && write->trouble() != FileTrouble::kUnknown) {
    return with_trouble("cannot be written", write->trouble());
  }
  if (dynamic_cast<const ShiftError*>(&error) != nullptr) return error.what();
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return "there is not enough memory for it; nothing was changed";
  }
  // The error's own what() is dropped here, so a library's wording does not reach the user.
  return "it could not be done, for a fault of the program's own; nothing was changed";
}

}  // namespace tarvex::cli
