// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_ALIGNMENT_CHECKS_H_
#define TARVEX_TESTING_ALIGNMENT_CHECKS_H_

// What the aligner's tests judge an alignment by, and the kinds of reference they make.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "testing/cue_timings.h"

namespace tarvex::testing_support {

inline constexpr double k25To23976 = 25.0 / 23.976;

// Another translation: other cuts, times a tenth of a second off, lines of its own.
inline constexpr Recut kOtherTranslation{100, 0.1, 0.1, 0.1, 0.05};
// Cues as a detector finds them in a film's sound: starts a little off, phrases merged and
// split, lines missed, other sounds taken for speech.
inline constexpr Recut kSpeechLike{80, 0.3, 0.2, 0.15, 0.2};

// Where `alignment` maps the file's time `t`, in a line whose first stamp is at `line`, as the
// pass writes it: a time before zero is zero.
inline double Mapped(const align::Alignment& alignment, int64_t t, int64_t line) {
  size_t piece = 0;
  while (piece + 1 < alignment.pieces.size() && line >= alignment.pieces[piece + 1].from) ++piece;
  const double scale = alignment.pieces[piece].squeeze.value_or(alignment.scale);
  return std::max(0.0, scale * static_cast<double>(t) + alignment.pieces[piece].offset);
}

// The furthest any cue's start is mapped from where `truth` puts it; cues whose true time is
// before the film's start are left out, as no timing can place them.
inline double WorstError(const align::Alignment& alignment, const std::vector<CueSpan>& cues,
                         const TrueTiming& truth) {
  double worst = 0;
  for (const CueSpan& cue : cues) {
    const double true_time = truth.Map(cue.start, cue.start);
    if (true_time < 0) continue;
    worst = std::max(worst, std::abs(Mapped(alignment, cue.start, cue.start) - true_time));
  }
  return worst;
}

// `count` consecutive cues of `film`, from `from`.
inline std::vector<CueSpan> Excerpt(const std::vector<CueSpan>& film, size_t from, size_t count) {
  return {film.begin() + static_cast<ptrdiff_t>(from),
          film.begin() + static_cast<ptrdiff_t>(from + count)};
}

inline std::string Refusal(const std::vector<CueSpan>& file,
                           const std::vector<CueSpan>& reference) {
  try {
    const align::Alignment found = align::Align(file, reference);
    return "matched, " + std::to_string(found.pieces.size()) + " pieces, first offset " +
           std::to_string(found.pieces.front().offset);
  } catch (const align::NoMatchError& error) {
    return error.what();
  }
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_ALIGNMENT_CHECKS_H_
