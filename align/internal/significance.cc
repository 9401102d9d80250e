// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/significance.h"

#include <algorithm>
#include <cmath>

namespace tarvex::align::internal {
namespace {

// Judges whether the agreement of a piece's starts is more than chance would give.
// PieceStandsAlone takes the count of agreeing units, or makes it first, ChanceInPiece estimates
// how often a start would agree by luck around where the piece lands, and EvidenceAgainstChance
// weighs the one against the other in nats, to be held against kPieceEvidence.
constexpr double kLeastChance = 0.02;
// The reference around a piece that its chance is judged over, either side.
constexpr double kChanceMargin = 30'000;

}  // namespace

double EvidenceAgainstChance(size_t agreeing, size_t units, double chance) {
  if (units == 0) return 0;
  const double n = static_cast<double>(units);
  const double q = static_cast<double>(agreeing) / n;
  const double p = std::clamp(chance, 1e-9, 1 - 1e-9);
  if (q <= p) return 0;
  double divergence = q * std::log(q / p);
  // At q = 1 this term's limit is 0, but computing it would give 0 times an infinite logarithm,
  // which is not a number.
  if (q < 1) divergence += (1 - q) * std::log((1 - q) / (1 - p));
  // With 10 of 20 agreeing at chance 0.1 this is 20 * 0.511, about 10.2 nats; 20 of 40 gives twice
  // that.
  return n * divergence;
}

double ChanceInPiece(std::span<const Unit> units, size_t first, size_t last,
                     const Reference& reference, const Timing& timing, size_t piece) {
  // An empty piece has no units[last - 1] to read.
  if (first >= last) return kLeastChance;
  const double from = timing.Map(units[first].start, piece) - kChanceMargin;
  const double to = timing.Map(units[last - 1].start, piece) + kChanceMargin;
  return std::max(kLeastChance, reference.ChanceOfAgreeing(from, to));
}

bool PieceStandsAlone(std::span<const Unit> units, size_t first, size_t last,
                      const Reference& reference, const Timing& timing, size_t piece) {
  size_t agreeing = 0;
  Reference::Cursor cursor(reference);
  for (size_t i = first; i < last; ++i) {
    agreeing += cursor.Agrees(timing.Map(units[i].start, piece)) ? 1 : 0;
  }
  return PieceStandsAlone(agreeing, units, first, last, reference, timing, piece);
}

bool PieceStandsAlone(size_t agreeing, std::span<const Unit> units, size_t first, size_t last,
                      const Reference& reference, const Timing& timing, size_t piece) {
  const double chance = ChanceInPiece(units, first, last, reference, timing, piece);
  return EvidenceAgainstChance(agreeing, last - first, chance) >= kPieceEvidence;
}

}  // namespace tarvex::align::internal
