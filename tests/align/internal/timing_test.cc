// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {
namespace {

// Units some four and a half seconds apart, from ten seconds to a minute and a quarter, and
// never evenly, so that no start is laid on another's counterpart by a drift of a second.
std::vector<Unit> Spread(size_t count) {
  std::vector<Unit> units;
  for (size_t i = 0; i < count; ++i) {
    const double start =
        10'000 + 4'500 * static_cast<double>(i) + static_cast<double>(i * i * 37 % 400);
    units.push_back({start, start + 2'000});
  }
  return units;
}

// The reference that `timing` lays `units` on, to the millisecond, each start moved by `jitter`.
Reference Laid(const std::vector<Unit>& units, const Timing& timing,
               const std::vector<double>& jitter = {}) {
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < units.size(); ++i) {
    const double moved = i < jitter.size() ? jitter[i] : 0;
    const int64_t start = std::llround(timing.MapStart(units[i]) + moved);
    spans.push_back({start, start + 2'000});
  }
  return Reference(spans);
}

// A fit refines the scale by at most one per cent, either way: a scale further off is no
// refinement of the ratio the units were paired at, and the timing's own is kept.
TEST(FittedScale, MovesAtMostOnePerCent) {
  const struct {
    double truth;
    double paired_at;
    bool refined;
  } cases[] = {
      {1.004, 1, true},
      {0.996, 1, true},
      {1.0095, 1, true},
      {0.9905, 1, true},
      {1.0105, 1, false},
      {0.9895, 1, false},
      {1.02, 1, false},
      {25.0 / 24 * 1.0095, 25.0 / 24, true},
      {25.0 / 24 * 1.0105, 25.0 / 24, false},
  };
  const std::vector<Unit> units = Spread(14);
  for (const auto& c : cases) {
    const Reference reference = Laid(units, PlainTiming(c.truth, 0));
    const double fitted = FittedScale(units, reference, 1'000, PlainTiming(c.paired_at, 0));
    if (c.refined) {
      EXPECT_NEAR(fitted, c.truth, 1e-5) << c.truth;
    } else {
      EXPECT_EQ(fitted, c.paired_at) << c.truth;
    }
  }
}

// A scale is fitted from three pairs or more, each piece at its own offset; from fewer the
// timing's own is kept.
TEST(FittedScale, NeedsThreePairs) {
  const struct {
    size_t units;
    bool refined;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}};
  for (const auto& c : cases) {
    const std::vector<Unit> units = Spread(c.units);
    const double fitted =
        FittedScale(units, Laid(units, PlainTiming(1.004, 0)), 1'000, PlainTiming(1, 0));
    EXPECT_EQ(fitted != 1, c.refined) << c.units;
    if (c.refined) {
      EXPECT_NEAR(fitted, 1.004, 1e-4) << c.units;  // the stamps' rounding, over few pairs
    }
  }
  // Two pieces five seconds apart: one scale fits both, each about its own mean.
  const std::vector<Unit> units = Spread(14);
  const Timing broken{1.004, {0, units[7].start}, {0, 5'000}};
  const Timing paired{1, {0, units[7].start}, {0, 5'000}};
  EXPECT_NEAR(FittedScale(units, Laid(units, broken), 1'000, paired), 1.004, 1e-4);
}

// Each piece's offset is the mean offset of its units' pairs within the tolerance; pairs
// further apart are left out, and a piece without any keeps its offset.
TEST(FitOffsets, AreTheMeansOfThePairsWithinTheTolerance) {
  const std::vector<Unit> units = Spread(10);
  // Nine starts a tenth of a second late, and one four tenths.
  const std::vector<double> late = {100, 100, 100, 100, 100, 100, 100, 100, 100, 400};
  const Reference reference = Laid(units, PlainTiming(1, 0), late);
  const struct {
    double tolerance;
    double before, after;
  } cases[] = {
      {250, 0, 100}, {399, 0, 100}, {400, 0, 130}, {1'000, 0, 130}, {50, -7, -7},
  };
  for (const auto& c : cases) {
    Timing timing = PlainTiming(1, c.before);
    FitOffsets(units, reference, c.tolerance, timing);
    EXPECT_DOUBLE_EQ(timing.offsets[0], c.after) << c.tolerance;
  }
}

// How much better one timing lays the units than another: for the units that agree under either,
// each one's distance, at most a quarter of a second and at least the millisecond the stamps are
// rounded to, taken for a normal error; half their number times the log of the ratio of the
// squares.
TEST(EvidenceFor, WeighsTheDistancesOfTheUnitsThatAgree) {
  const std::vector<Unit> units = Spread(10);
  const Reference reference = Laid(units, PlainTiming(1, 0));
  const struct {
    double offset_a, offset_b;
    double evidence;
  } cases[] = {
      {0, 0, 0},
      {0, 0.9, 0},  // within the rounding of a stamp
      {0, 10, 5 * std::log(100.0)},
      {10, 0, -5 * std::log(100.0)},
      {0, 20, 5 * std::log(400.0)},
      {5, 20, 5 * std::log(16.0)},
      {0, 240, 5 * std::log(240.0 * 240.0)},
      {0, 300, 5 * std::log(250.0 * 250.0)},  // no further than agreeing allows
      {0, 3'000, 5 * std::log(250.0 * 250.0)},
      {300, 3'000, 0},  // neither agrees
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(
        EvidenceFor(units, reference, PlainTiming(1, c.offset_a), PlainTiming(1, c.offset_b)),
        c.evidence, 1e-9)
        << c.offset_a << " against " << c.offset_b;
  }
}

// The pieces a timing's breaks make: each from its time on, the first holding what comes
// before it too.
TEST(Timing, HoldsEachUnitInThePieceItStartsIn) {
  const std::vector<Unit> units = Spread(6);
  const Timing timing{1, {units[1].start, units[3].start, units[3].start + 1}, {0, 10, 20}};
  EXPECT_EQ(PieceBounds(units, timing), (std::vector<size_t>{0, 3, 4, 6}));
  EXPECT_EQ(timing.PieceAt(units[0].start), 0u);
  EXPECT_EQ(timing.PieceAt(units[2].start), 0u);
  EXPECT_EQ(timing.PieceAt(units[3].start), 1u);
  EXPECT_EQ(timing.PieceAt(units[4].start), 2u);
  EXPECT_EQ(timing.MapStart(units[5]), units[5].start + 20);
}

// Against speech, a piece is in time where some offset within `unseen` of none lays every pair
// with its cue starting up to `lead` before the speech: the offsets that lay the pairs best are
// those that leave each residual, less the offset, in [0, lead], and the nearest of them to none
// is what counts. Here a lead of a quarter of a second, and 40 ms unseen.
TEST(KeepWhereInTime, SetsNoOffsetWhereTheLeadAloneLaysThePairs) {
  const std::vector<Unit> units = Spread(10);
  const struct {
    const char* name;
    std::vector<double> residuals;  // how late the speech is after each cue, cycled
    bool kept;                      // the fitted offset stays
  } cases[] = {
      {"within the lead", {100, 200}, false},
      {"the whole lead", {0, 250}, false},
      {"40 ms beyond it", {280, 290}, false},
      {"41 ms beyond it", {281, 291}, true},
      {"50 ms beyond it", {300, 320}, true},
      {"40 ms early", {-40, 100}, false},
      {"41 ms early", {-41, 100}, true},
      // Spread over more than the lead: the offset that pulls as far one way as the other.
      {"spread over 300 ms, balanced 35 ms early", {-60, 240}, false},
      {"spread over 340 ms, balanced 55 ms early", {-100, 240}, true},
      {"beyond the tolerance, left out", {-30, 260}, false},
  };
  for (const auto& c : cases) {
    std::vector<double> late;
    for (size_t i = 0; i < units.size(); ++i) late.push_back(c.residuals[i % c.residuals.size()]);
    const Reference reference = Laid(units, PlainTiming(1, 0), late);
    Timing timing = PlainTiming(1, 0);
    FitOffsets(units, reference, kAgreeingStart, timing);
    const double fitted = timing.offsets[0];
    KeepWhereInTime(units, reference, kAgreeingStart, 250, 40, timing);
    EXPECT_EQ(timing.offsets[0], c.kept ? fitted : 0) << c.name;
  }
  // Piece by piece: each is judged by its own pairs, and a piece without any keeps its offset.
  const std::vector<double> late = {300, 300, 300, 300, 300, 100, 100, 100, 100, 100};
  const Reference reference = Laid(units, PlainTiming(1, 0), late);
  Timing timing{1, {0, units[5].start, units[9].start + 1}, {300, 100, 7'000}};
  KeepWhereInTime(units, reference, kAgreeingStart, 250, 40, timing);
  EXPECT_EQ(timing.offsets, (std::vector<double>{300, 0, 7'000}));
}

}  // namespace
}  // namespace tarvex::align::internal
