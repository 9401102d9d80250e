// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_UNITS_H_
#define TARVEX_ALIGN_INTERNAL_UNITS_H_

#include <cstddef>
#include <span>
#include <vector>

#include "core/cue_span.h"

namespace tarvex::align::internal {

// The file's cues as the aligner weighs them: one unit for each time at which cues start, in
// the order of those times, lasting as long as the longest of them. Cues that start together (two
// speakers, a line and a sign) are one line of evidence, however many they are: a pile of them
// at one time must not outweigh the rest of the file, nor cost the search its square. Times are
// milliseconds, as doubles: scaled, they are fractional.
struct Unit {
  double start;
  double end;
};

// The cues of `cues` that are shown for some time, in the order of their starts.
std::vector<CueSpan> ShownByStart(std::span<const CueSpan> cues);

// The units of `cues`, those that are shown for no time left out.
std::vector<Unit> UnitsOf(std::span<const CueSpan> cues);

// How many moments the units start at: starts closer than kSameMoment to the last one counted
// are one. A file needs several to tell one timing from another.
inline constexpr double kSameMoment = 500;
size_t MomentsOf(const std::vector<Unit>& units);

// At most `most` of `units`, evenly spread over them, the first and the last included.
std::vector<Unit> Thinned(const std::vector<Unit>& units, size_t most);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_UNITS_H_
