// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/significance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {
namespace {

// n * KL(k/n || p) for more agreeing than chance has, none for as many or fewer.
TEST(Significance, IsTheChernoffBoundOfAsManyByChance) {
  const struct {
    size_t agreeing, units;
    double chance, evidence;
  } cases[] = {
      {10, 10, 0.1, 10 * std::log(10.0)},
      {6, 10, 0.5, 10 * (0.6 * std::log(1.2) + 0.4 * std::log(0.8))},
      {5, 10, 0.5, 0},
      {3, 10, 0.5, 0},
      {0, 0, 0.5, 0},
      {4, 4, 0.02, 4 * std::log(50.0)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(EvidenceAgainstChance(c.agreeing, c.units, c.chance), c.evidence, 1e-9)
        << c.agreeing << " of " << c.units << " at " << c.chance;
  }
}

// A piece stands on its own where its agreement is of odds below e^-18 by chance, its chance no
// less than a fiftieth: among starts a hundred seconds apart, four units that all agree do not
// (4 ln 50 = 15.6), five do (19.6); where the reference is denser, more are needed.
TEST(Significance, APieceStandsAloneAtOddsOfEToTheEighteen) {
  const struct {
    const char* name;
    size_t units, agreeing;
    double reference_every;  // milliseconds between the reference's starts
    bool stands;
  } cases[] = {
      {"four of four, sparse", 4, 4, 100'000, false},
      {"five of five, sparse", 5, 5, 100'000, true},
      {"six of six, sparse", 6, 6, 100'000, true},
      {"five of six, sparse", 6, 5, 100'000, false},
      {"six of seven, sparse", 7, 6, 100'000, true},
      // A start every 10 s: a chance of 5 %; 5 ln 20 = 15.0 does not stand, 7 ln 20 = 21.0 does.
      {"five of five, a start every 10 s", 5, 5, 10'000, false},
      {"seven of seven, a start every 10 s", 7, 7, 10'000, true},
  };
  for (const auto& c : cases) {
    std::vector<Unit> units;
    std::vector<CueSpan> spans;
    // The reference runs well past the piece either way, so that its whole margin is as dense.
    for (double t = 0; t < 5'000'000; t += c.reference_every) {
      spans.push_back({static_cast<int64_t>(t), static_cast<int64_t>(t) + 1'000});
    }
    for (size_t i = 0; i < c.units; ++i) {
      // Units on starts a few apart from the middle of the reference on, those that do not agree
      // half-way between two.
      const double at = 1'000'000 + c.reference_every * static_cast<double>(3 * i) +
                        (i < c.agreeing ? 0 : c.reference_every / 2);
      units.push_back({at, at + 1'000});
    }
    const Reference reference(spans);
    EXPECT_EQ(PieceStandsAlone(units, 0, units.size(), reference, PlainTiming(1, 0), 0), c.stands)
        << c.name;
  }
}

// A piece's chance is the reference's near its units: over the time they are mapped onto and
// half a minute either side, and no less than a fiftieth.
TEST(Significance, JudgesAPiecesChanceOverItsTimeAndHalfAMinuteEitherSide) {
  // Starts each second over ten seconds, none around them.
  std::vector<CueSpan> dense;
  for (int64_t t = 100'000; t <= 110'000; t += 1'000) dense.push_back({t, t + 500});
  const Reference reference(dense);
  const std::vector<Unit> units = {{100'000, 101'000}, {105'000, 106'000}, {110'000, 111'000}};
  const struct {
    const char* name;
    double offset;
    size_t first, last;
    double chance;
  } cases[] = {
      // Eleven starts' half seconds within the piece's ten seconds and the minute about them.
      {"on the starts", 0, 0, 3, 11 * 500.0 / 70'000},
      {"half a minute later", 30'000, 0, 3, (5'000 + 250) / 70'000.0},
      {"far from them", 500'000, 0, 3, 0.02},
      {"no units", 0, 1, 1, 0.02},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ChanceInPiece(units, c.first, c.last, reference, PlainTiming(1, c.offset), 0),
                c.chance, 1e-12)
        << c.name;
  }
}

}  // namespace
}  // namespace tarvex::align::internal
