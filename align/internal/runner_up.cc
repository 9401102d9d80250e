// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/runner_up.h"

#include <cmath>

namespace tarvex::align::internal {
namespace {

// At 2 * 250 = 500 ms, two times further apart than this cannot both agree with the same start of
// the reference.
constexpr double kElsewhere = 2 * kAgreeingStart;

}  // namespace

RunnerUp RunnerUpOf(std::span<const Unit> units, const Reference& reference, const Timing& found,
                    const std::vector<double>& candidates) {
  RunnerUp best;
  for (const double candidate : candidates) {
    Timing rival = PlainTiming(found.scale, candidate);
    FitOffsets(units, reference, kAgreeingStart, rival);
    size_t agreeing = 0;
    Reference::Cursor cursor(reference);
    for (const Unit& unit : units) {
      const double there = rival.Map(unit.start, 0);
      if (cursor.Agrees(there) && std::abs(there - found.MapStart(unit)) >= kElsewhere) ++agreeing;
    }
    // Strictly more, so a tie keeps the earlier candidate, and `agreeing` stays 0 when no
    // candidate has a unit that counts. The offset kept is the one left by FitOffsets(), not the
    // candidate itself.
    if (agreeing > best.agreeing) best = {rival.offsets[0], agreeing};
  }
  return best;
}

}  // namespace tarvex::align::internal
