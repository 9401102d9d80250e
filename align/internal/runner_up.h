// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_RUNNER_UP_H_
#define TARVEX_ALIGN_INTERNAL_RUNNER_UP_H_

#include <cstddef>
#include <span>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// The best timing that differs clearly from the one found: one offset at its scale, and of the
// units that agree under it only those counted that it puts elsewhere than the found timing
// does, half a second or more away. Lines that repeat (a song, a chant) agree as well one line
// on as where they belong; a break's other side is no rival, as its units lie where the found
// timing puts them.
struct RunnerUp {
  double offset = 0;
  size_t agreeing = 0;  // units agreeing elsewhere than under the found timing
};

RunnerUp RunnerUpOf(std::span<const Unit> units, const Reference& reference, const Timing& found,
                    const std::vector<double>& candidates);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_RUNNER_UP_H_
