// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/units.h"

#include <algorithm>

namespace tarvex::align::internal {

// Turns cues into units ordered by start, and counts or samples those units. UnitsOf takes its
// cues through ShownByStart because it merges only into the last unit, so equal starts must stand
// side by side. MomentsOf relies on the same ascending order.
std::vector<CueSpan> ShownByStart(std::span<const CueSpan> cues) {
  std::vector<CueSpan> shown;
  shown.reserve(cues.size());
  for (const CueSpan& cue : cues) {
    if (cue.end > cue.start) shown.push_back(cue);
  }
  std::sort(shown.begin(), shown.end(),
            [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
  return shown;
}

std::vector<Unit> UnitsOf(std::span<const CueSpan> cues) {
  std::vector<Unit> units;
  for (const CueSpan& cue : ShownByStart(cues)) {
    const auto start = static_cast<double>(cue.start);
    const auto end = static_cast<double>(cue.end);
    if (!units.empty() && units.back().start == start) {
      units.back().end = std::max(units.back().end, end);
    } else {
      units.push_back({start, end});
    }
  }
  return units;
}

size_t MomentsOf(const std::vector<Unit>& units) {
  size_t moments = 0;
  double last = 0;
  for (const Unit& unit : units) {
    // The gap is measured from the last start counted, not the previous unit: starts at 0, 300 and
    // 600 make two moments.
    if (moments == 0 || unit.start - last >= kSameMoment) {
      ++moments;
      last = unit.start;
    }
  }
  return moments;
}

std::vector<Unit> Thinned(const std::vector<Unit>& units, size_t most) {
  if (units.size() <= most || most < 2) return units;
  std::vector<Unit> kept;
  kept.reserve(most);
  // Of 10 units with `most` 4, this keeps indices 0, 3, 6 and 9.
  for (size_t k = 0; k < most; ++k) kept.push_back(units[k * (units.size() - 1) / (most - 1)]);
  return kept;
}

}  // namespace tarvex::align::internal
