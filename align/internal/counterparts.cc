// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/counterparts.h"

#include <algorithm>
#include <cmath>

#include "align/internal/significance.h"

namespace tarvex::align::internal {
namespace {

// The odds against a run's being the piece's own, in nats, that mark it as having no
// counterpart, and the fewest units such a run has.
constexpr double kRunEvidence = 13.8;  // a million to one
constexpr size_t kShortestRun = 10;
// The evidence against chance, in nats, past which a run's agreeing units show a counterpart.
constexpr double kAboveChance = 6;
// The rate a piece's own units agree at is taken to be at least this much above chance.
constexpr double kLeastRiseOverChance = 0.15;

}  // namespace

std::vector<UnitRun> RunsAtChance(const std::vector<bool>& agreeing, size_t first, size_t last,
                                  double chance, double rate, double evidence, size_t shortest) {
  const double hit = std::log(chance / rate);
  const double miss = std::log((1 - chance) / (1 - rate));
  std::vector<UnitRun> runs;
  double sum = 0;
  double highest = 0;
  size_t run_first = first;
  size_t run_last = first;
  const auto close = [&] {
    if (highest >= evidence && run_last + 1 - run_first >= shortest) {
      runs.push_back({run_first, run_last});
    }
    sum = highest = 0;
  };
  for (size_t i = first; i < last; ++i) {
    if (sum == 0) run_first = i;
    sum += agreeing[i] ? hit : miss;
    if (sum > highest) highest = sum, run_last = i;
    if (sum <= 0) close();
  }
  close();
  return runs;
}

std::vector<UnitRun> WithoutCounterpart(std::span<const Unit> units, const Reference& reference,
                                        const Timing& timing) {
  const std::vector<bool> agreeing = AgreementOf(units, reference, timing);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  std::vector<UnitRun> stretches;
  for (size_t p = 0; p < timing.pieces(); ++p) {
    const size_t first = bounds[p];
    const size_t last = bounds[p + 1];
    if (last - first < kShortestRun || timing.Lacking(p)) continue;
    const double chance = ChanceInPiece(units, first, last, reference, timing, p);
    // The piece's own rate, its runs without a counterpart left out once they are known.
    std::vector<UnitRun> runs;
    for (int round = 0; round < 2; ++round) {
      size_t own = 0;
      size_t own_agreeing = 0;
      size_t next_run = 0;
      for (size_t i = first; i < last; ++i) {
        while (next_run < runs.size() && runs[next_run].last < i) ++next_run;
        if (next_run < runs.size() && runs[next_run].first <= i) continue;
        ++own;
        own_agreeing += agreeing[i] ? 1 : 0;
      }
      const double rate = std::min(
          0.99,
          std::max(chance + kLeastRiseOverChance,
                   own == 0 ? 0 : static_cast<double>(own_agreeing) / static_cast<double>(own)));
      runs = RunsAtChance(agreeing, first, last, std::min(chance, 0.9), rate, kRunEvidence,
                          kShortestRun);
    }
    // A run whose units agree clearly more often than chance has a counterpart, if a faint one
    // (speech too quiet to be told throughout): it is not said to have none.
    for (const UnitRun& run : runs) {
      const size_t hits = static_cast<size_t>(
          std::count(agreeing.begin() + static_cast<ptrdiff_t>(run.first),
                     agreeing.begin() + static_cast<ptrdiff_t>(run.last) + 1, true));
      if (EvidenceAgainstChance(hits, run.last + 1 - run.first, chance) < kAboveChance) {
        stretches.push_back(run);
      }
    }
  }
  return stretches;
}

}  // namespace tarvex::align::internal
