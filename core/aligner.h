// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_ALIGNER_H_
#define TARVEX_CORE_ALIGNER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cue_span.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"

namespace tarvex {

// The timing found for a file of cues against a reference: one scale for the whole file and an
// offset that changes at breaks, t' = scale * t + offset of the segment t is in.
struct Alignment {
  struct Piece {
    int64_t from;   // the file's own time the piece starts at; the first starts at 0
    double offset;  // milliseconds
  };

  double scale = 1;
  // The frame rates whose ratio the scale is, where it is one of the usual ratios: subtitles
  // timed for `from` frames a second on a film that runs at `to`.
  std::optional<std::pair<FrameRate, FrameRate>> frame_rates;
  std::vector<Piece> pieces;
  // The share of the file's cues that start, mapped as found, within a quarter of a second of a
  // cue of the reference: 0 to 1.
  double score = 0;
  // The same share, mapped with the found scale at offsets that are none of the found ones:
  // what a file that is not the reference's would score.
  double chance = 0;

  // The exact mapping of each piece, for the pass.
  StampChange Change() const;
};

// The reference does not clearly match the file: the timing is not changed.
class NoMatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Finds the timing that lays `file`'s cues over `reference`'s: a scale among the ratios of the
// usual frame rates (23.976, 24, 25, 29.97, 30) refined to the best value near it, an offset of
// up to an hour either way, and breaks, each a new offset from one cue on, every break having
// to gain more of the reference than kBreakPenaltyMillis. The spans need not be in order, nor
// apart. Throws NoMatchError where the best timing does not lay the file over the reference
// clearly better than chance.
Alignment Align(std::span<const CueSpan> file, std::span<const CueSpan> reference);

// How much cue time, in milliseconds, a break must bring onto the reference: some four cues'
// worth, so that a plain offset is never cut into pieces by a few cues that happen to fit
// elsewhere, while a break of a few minutes of film is found.
inline constexpr int64_t kBreakPenaltyMillis = 30'000;

// The share of the way from chance to a perfect match that a timing must reach to be taken.
inline constexpr double kLeastMatch = 0.3;

}  // namespace tarvex

#endif  // TARVEX_CORE_ALIGNER_H_
