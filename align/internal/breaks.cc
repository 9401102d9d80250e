// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/breaks.h"

#include <algorithm>
#include <vector>

namespace tarvex::align::internal {
namespace {

// How many units either side of a break the search for its place looks at.
constexpr size_t kReach = 40;

}  // namespace

void PlaceBreaks(std::span<const Unit> units, const Reference& reference, Timing& timing) {
  for (size_t k = 1; k < timing.pieces(); ++k) {
    // A stretch the reference lacks fits neither side: where it begins and ends is the way's.
    if (timing.Lacking(k - 1) || timing.Lacking(k)) continue;
    const std::vector<size_t> bounds = PieceBounds(units, timing);
    // The break is before unit p, for p in [low, high]: each piece keeps a unit at least.
    const size_t low = std::max(bounds[k - 1] + 1, bounds[k] > kReach ? bounds[k] - kReach : 0);
    const size_t high = std::min(bounds[k + 1] - 1, bounds[k] + kReach);
    if (low > high) continue;
    const size_t first = low - 1;
    const size_t last = high + 1;  // the units [first, last) are judged
    // after_before[p - first]: how many units in [first, p) clearly fit the piece after, and
    // before_after likewise those that clearly fit the piece before.
    std::vector<int> after_before(last - first + 1, 0);
    std::vector<int> before_after(last - first + 1, 0);
    for (size_t i = first; i < last; ++i) {
      const bool before = reference.Agrees(timing.Map(units[i].start, k - 1));
      const bool after = reference.Agrees(timing.Map(units[i].start, k));
      after_before[i - first + 1] = after_before[i - first] + (after && !before ? 1 : 0);
      before_after[i - first + 1] = before_after[i - first] + (before && !after ? 1 : 0);
    }
    size_t best = bounds[k];
    int fewest = -1;
    double longest = 0;
    for (size_t p = low; p <= high; ++p) {
      const double previous = timing.Map(units[p - 1].start, k - 1);
      if (timing.Map(units[p].start, k) < previous) continue;  // the order kept
      const int misplaced =
          after_before[p - first] + (before_after[last - first] - before_after[p - first]);
      const double pause = units[p].start - units[p - 1].end;
      if (fewest < 0 || misplaced < fewest || (misplaced == fewest && pause > longest)) {
        best = p, fewest = misplaced, longest = pause;
      }
    }
    timing.from[k] = units[best].start;
  }
}

}  // namespace tarvex::align::internal
