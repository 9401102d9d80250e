// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_SIGNIFICANCE_H_
#define TARVEX_ALIGN_INTERNAL_SIGNIFICANCE_H_

#include <cstddef>
#include <span>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// How strongly `agreeing` of `units` agreeing tells against chance, where each agrees by chance
// with probability `chance`, in nats: the Chernoff bound on the odds of as many by chance,
// n * KL(k/n || p), for more than chance would give, and 0 for as many or fewer.
double EvidenceAgainstChance(size_t agreeing, size_t units, double chance);

// What a piece must show against chance to stand on its own: its offset was the best of some
// 60,000 (an hour either way, at the half second within which starts agree, for each of the
// scales looked at), so its agreement must be of odds below one in a thousand even so.
inline constexpr double kPieceEvidence = 18;

// The chance that a start of piece `piece` of `timing` agrees by chance: the share of the time
// its units are mapped onto that lies near a start of the reference, and no less than a fiftieth.
double ChanceInPiece(std::span<const Unit> units, size_t first, size_t last,
                     const Reference& reference, const Timing& timing, size_t piece);

// Whether piece `piece`, the units [first, last), stands on its own against chance.
bool PieceStandsAlone(std::span<const Unit> units, size_t first, size_t last,
                      const Reference& reference, const Timing& timing, size_t piece);
// The same, where how many of its units agree (`agreeing`) is counted already.
bool PieceStandsAlone(size_t agreeing, std::span<const Unit> units, size_t first, size_t last,
                      const Reference& reference, const Timing& timing, size_t piece);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_SIGNIFICANCE_H_
