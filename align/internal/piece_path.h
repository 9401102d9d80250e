// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_PIECE_PATH_H_
#define TARVEX_ALIGN_INTERNAL_PIECE_PATH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// How much cue time, in milliseconds, a break must bring onto the reference: some four cues'
// worth, so that a plain offset is never cut into pieces by a few cues that happen to fit
// elsewhere, while a break of a few minutes of film is found.
inline constexpr double kBreakPenaltyMillis = 30'000;

// The way through the units in which each takes one of the candidate offsets, a change of offset
// (a break) costing kBreakPenaltyMillis, worth the most cue time on the reference. A break
// never maps a unit before the one before it: what comes later in the file stays later on the
// reference, so no piece is laid back over another. Each piece must stand on its own against
// chance (PieceStandsAlone); one that does not is refused its offset over its units and the way
// is found again, so that a stretch that has no counterpart stays with the piece beside it
// rather than being laid wherever a few of its cues fall near a start by chance.
class PiecePath {
 public:
  PiecePath(std::span<const Unit> units, const Reference& reference, double scale,
            std::vector<double> candidates);

  // The best timing, its pieces' offsets the candidates' refitted.
  Timing Best();
  // The best way's worth: cue time on the reference, less the breaks' cost.
  double value() const { return value_; }

 private:
  // Each unit's candidate along the best way.
  std::vector<uint8_t> Choose();
  Timing TimingOf(const std::vector<uint8_t>& choice) const;

  std::span<const Unit> units_;
  const Reference& reference_;
  double scale_;
  std::vector<double> candidates_;
  std::vector<double> worth_;  // what unit i brings at candidate c: worth_[i * k + c]
  std::vector<uint8_t> came_from_;
  // Where a break that passes over units comes from: the unit before them, else kNotPassed.
  static constexpr uint32_t kNotPassed = UINT32_MAX;
  std::vector<uint32_t> passed_from_;
  double value_ = 0;
};

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_PIECE_PATH_H_
