// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/placement.h"

#include <algorithm>
#include <cmath>

#include "align/internal/decoys.h"
#include "align/internal/offset_votes.h"

namespace tarvex::align::internal {
namespace {

// The share of a unit's time that the reference must cover for it to fit clearly.
constexpr double kCovered = 0.6;
// How many units past those that clearly fit the piece before it the start of a stretch the
// reference lacks may move to the longest pause among them.
constexpr size_t kPauseReach = 4;
// How many units either side of a break are looked at.
constexpr size_t kReach = 40;
// The local search: the offsets its votes put forward, and the pairs it counts.
constexpr int kLocalCandidates = 4;
constexpr size_t kLocalBudget = 200'000;
// The fewest units of a stretch that must agree elsewhere for it to be said to fit there.
constexpr size_t kLeastElsewhere = 4;

void Mark(std::vector<Placement>& placements, size_t first, size_t last, Placement placement) {
  for (size_t i = first; i < last; ++i) placements[i] = placement;
}

// How many of `units` agree under `timing` with a start of the reference that is not among
// `claimed`.
size_t AgreeingUnclaimed(std::span<const Unit> units, const Reference& reference,
                         const Timing& timing, const std::vector<double>& claimed) {
  size_t agreeing = 0;
  Reference::Cursor cursor(reference);
  for (const Unit& unit : units) {
    agreeing += cursor.Agrees(timing.MapStart(unit)) &&
                        !std::binary_search(claimed.begin(), claimed.end(), cursor.nearest())
                    ? 1
                    : 0;
  }
  return agreeing;
}

// The most of `units` that agree at one offset of the local search's at `scale`, with starts of
// the reference that no unit placed has.
ElsewhereFit BestLocalFit(std::span<const Unit> units, const Reference& reference, double scale,
                          const std::vector<double>& claimed, OffsetVotes& votes) {
  ElsewhereFit best{0, 0};
  for (const double offset :
       votes.Candidates(units, reference, scale, kLocalBudget, kLocalCandidates)) {
    Timing timing = PlainTiming(scale, offset);
    FitOffsets(units, reference, kAgreeingStart, timing);
    const size_t agreeing = AgreeingUnclaimed(units, reference, timing, claimed);
    if (agreeing > best.agreeing) best = {timing.offsets[0], agreeing};
  }
  return best;
}

// The starts of the reference that the units of piece `piece` near its ends agree with, in order.
using Claims = std::vector<double>;

Claims ClaimsOf(std::span<const Unit> units, const Reference& reference, const Timing& timing,
                const std::vector<size_t>& bounds, size_t piece) {
  Claims claims;
  Reference::Cursor cursor(reference);
  const size_t first = bounds[piece];
  const size_t last = bounds[piece + 1];
  for (size_t i = first; i < last; ++i) {
    if (i >= first + 2 * kReach && i + 2 * kReach < last) i = last - 2 * kReach;
    if (cursor.Agrees(timing.Map(units[i].start, piece))) claims.push_back(cursor.nearest());
  }
  std::sort(claims.begin(), claims.end());
  return claims;
}

// Whether `unit` clearly fits piece `piece` and not `other`, by a start of the reference that
// no unit of `other` agrees with: a cue beside a break that meets a line the other side's own
// cue meets has found that line by chance.
bool FitsOnly(const Unit& unit, const Reference& reference, const Timing& timing, size_t piece,
              std::optional<size_t> other, const Claims& claims);

}  // namespace

bool ClearlyFits(const Reference& reference, const Unit& unit, const Timing& timing, size_t piece) {
  const double start = timing.Map(unit.start, piece);
  const double end = timing.Map(unit.end, piece);
  return reference.Agrees(start) && reference.Overlap(start, end) >= kCovered * (end - start);
}

namespace {

bool FitsOnly(const Unit& unit, const Reference& reference, const Timing& timing, size_t piece,
              std::optional<size_t> other, const Claims& claims) {
  if (!ClearlyFits(reference, unit, timing, piece)) return false;
  // Sides that map the unit to nearly one place are one for it.
  if (!other ||
      std::abs(timing.Map(unit.start, *other) - timing.Map(unit.start, piece)) < kAgreeingStart) {
    return true;
  }
  if (ClearlyFits(reference, unit, timing, *other)) return false;
  Reference::Cursor cursor(reference);
  cursor.DistanceToStart(timing.Map(unit.start, piece));
  return !std::binary_search(claims.begin(), claims.end(), cursor.nearest());
}

}  // namespace

void TrimLacking(std::span<const Unit> units, const Reference& reference, Timing& timing) {
  for (size_t k = 1; k < timing.pieces(); ++k) {
    if (!timing.Lacking(k) || timing.Lacking(k - 1)) continue;
    std::vector<size_t> bounds = PieceBounds(units, timing);
    // A unit given back to the piece before must end before the piece after begins.
    const double next_begins =
        k + 1 < timing.pieces() ? timing.Map(units[bounds[k + 1]].start, k + 1) : HUGE_VAL;
    const auto may_return = [&](size_t i) { return timing.Map(units[i].end, k - 1) < next_begins; };
    size_t first = bounds[k];
    while (first < bounds[k + 1] && may_return(first) &&
           ClearlyFits(reference, units[first], timing, k - 1)) {
      ++first;
    }
    // A scene begins after a pause: of the next few, the longest.
    const auto pause = [&](size_t i) { return units[i].start - units[i - 1].end; };
    const size_t reach = std::min(bounds[k + 1], first + kPauseReach);
    for (size_t i = first + 1; i < reach && may_return(i - 1); ++i) {
      if (pause(i) > pause(first)) first = i;
    }
    const size_t last = bounds[k + 1];
    if (first == last) {  // nothing is left of it
      timing.from.erase(timing.from.begin() + static_cast<ptrdiff_t>(k));
      timing.offsets.erase(timing.offsets.begin() + static_cast<ptrdiff_t>(k));
      timing.lacking.erase(timing.lacking.begin() + static_cast<ptrdiff_t>(k));
      --k;
      continue;
    }
    timing.from[k] = units[first].start;
  }
}

std::vector<Placement> PlacementsOf(std::span<const Unit> units, const Reference& reference,
                                    const Timing& timing) {
  std::vector<Placement> placements(units.size(), Placement::kPlaced);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (timing.Lacking(p))
      Mark(placements, bounds[p], bounds[p + 1], Placement::kWithoutCounterpart);
  }
  for (const UnitRun& run : WithoutCounterpart(units, reference, timing)) {
    Mark(placements, run.first, run.last + 1, Placement::kWithoutCounterpart);
  }
  const auto name = [&](size_t i) {
    if (placements[i] == Placement::kPlaced) placements[i] = Placement::kNotPlaced;
  };
  const auto placed_piece = [&](size_t p) {
    return timing.Lacking(p) ? std::nullopt : std::optional(p);
  };
  for (size_t k = 1; k < timing.pieces(); ++k) {
    const size_t at = bounds[k];
    // The pieces either side of the break, a stretch the reference lacks passed over.
    const std::optional<size_t> before =
        placed_piece(k - 1) ? placed_piece(k - 1) : (k >= 2 ? placed_piece(k - 2) : std::nullopt);
    const std::optional<size_t> after =
        placed_piece(k) ? placed_piece(k)
                        : (k + 1 < timing.pieces() ? placed_piece(k + 1) : std::nullopt);
    if (placed_piece(k - 1)) {
      const size_t stop = std::max(bounds[k - 1], at > kReach ? at - kReach : 0);
      const Claims claims = after ? ClaimsOf(units, reference, timing, bounds, *after) : Claims{};
      for (size_t i = at;
           i-- > stop && !FitsOnly(units[i], reference, timing, k - 1, after, claims);) {
        name(i);
      }
    }
    if (placed_piece(k)) {
      const size_t stop = std::min(bounds[k + 1], at + kReach);
      const Claims claims = before ? ClaimsOf(units, reference, timing, bounds, *before) : Claims{};
      for (size_t i = at; i < stop && !FitsOnly(units[i], reference, timing, k, before, claims);
           ++i) {
        name(i);
      }
    }
  }
  return placements;
}

std::vector<double> ClaimedStarts(std::span<const Unit> units, const Reference& reference,
                                  const Timing& timing, const std::vector<Placement>& placements) {
  std::vector<double> claimed;
  Reference::Cursor cursor(reference);
  for (size_t i = 0; i < units.size(); ++i) {
    if (placements[i] == Placement::kPlaced && cursor.Agrees(timing.MapStart(units[i]))) {
      claimed.push_back(cursor.nearest());
    }
  }
  std::sort(claimed.begin(), claimed.end());
  return claimed;
}

std::optional<ElsewhereFit> FitsElsewhere(std::span<const Unit> units, const UnitRun& run,
                                          const Reference& reference, double scale,
                                          const std::vector<double>& claimed) {
  const std::vector<Unit> stretch(units.begin() + static_cast<ptrdiff_t>(run.first),
                                  units.begin() + static_cast<ptrdiff_t>(run.last) + 1);
  OffsetVotes votes;
  const ElsewhereFit found = BestLocalFit(stretch, reference, scale, claimed, votes);
  if (found.agreeing < kLeastElsewhere) return std::nullopt;
  std::vector<size_t> scores;
  for (const std::vector<Unit>& decoy : DecoysOf(stretch, reference)) {
    scores.push_back(BestLocalFit(decoy, reference, scale, claimed, votes).agreeing);
  }
  if (found.agreeing < NeededToBeat(scores)) return std::nullopt;
  return found;
}

}  // namespace tarvex::align::internal
