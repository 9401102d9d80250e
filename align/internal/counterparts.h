// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_COUNTERPARTS_H_
#define TARVEX_ALIGN_INTERNAL_COUNTERPARTS_H_

#include <cstddef>
#include <span>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// A run of units, [first, last], inclusive.
struct UnitRun {
  size_t first, last;
};

// The runs in `agreeing`, within [first, last), of units that are far likelier at `chance` than
// at `rate`: every run whose units' log-likelihood ratio, misses counting for it and hits
// against it, sums to `evidence` or more and that has `shortest` units or more, each ended at its
// highest sum.
std::vector<UnitRun> RunsAtChance(const std::vector<bool>& agreeing, size_t first, size_t last,
                                  double chance, double rate, double evidence, size_t shortest);

// The stretches of units that have no counterpart in the reference under `timing`: a reference
// or a film that covers only part of the file, a film cut at its start or its end, sound that
// stops. Within each piece, the runs whose units agree no more often than chance would have
// them agree, and clearly less often than the rest of the piece, long enough that the piece's
// own rate would make such a run once in thousands of files.
std::vector<UnitRun> WithoutCounterpart(std::span<const Unit> units, const Reference& reference,
                                        const Timing& timing);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_COUNTERPARTS_H_
