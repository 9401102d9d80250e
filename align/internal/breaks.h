// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_BREAKS_H_
#define TARVEX_ALIGN_INTERNAL_BREAKS_H_

#include <span>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// Moves each break of `timing` to where the file itself breaks: between the last unit that
// clearly fits the piece before it (it agrees there and not after) and the first that clearly
// fits the piece after it, at the longest pause between the two. A cue or two next to a break
// fits both sides of it, or neither; an advert break or a cut falls in a pause, where the file
// has one. Where units of either kind stand on the wrong side, the place that leaves fewest so.
// No break is moved where it would map a unit before the one before it.
void PlaceBreaks(std::span<const Unit> units, const Reference& reference, Timing& timing);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_BREAKS_H_
