// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/units.h"

#include <gtest/gtest.h>

#include <vector>

#include "align/internal/reference.h"
#include "align/internal/search.h"

namespace tarvex::align::internal {
namespace {

std::vector<Unit> StartingAt(const std::vector<double>& starts) {
  std::vector<Unit> units;
  for (const double start : starts) units.push_back({start, start + 1'000});
  return units;
}

// Cues that start together are one unit, as long as the longest of them; cues shown for no
// time are none; the units are in the order of their starts, whatever the cues'.
TEST(Units, AreTheTimesAtWhichCuesStart) {
  const std::vector<CueSpan> cues = {
      {5'000, 6'000}, {1'000, 3'000}, {1'000, 4'000}, {2'000, 2'000}, {1'000, 2'500}};
  const std::vector<Unit> units = UnitsOf(cues);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].start, 1'000);
  EXPECT_EQ(units[0].end, 4'000);
  EXPECT_EQ(units[1].start, 5'000);
  EXPECT_EQ(units[1].end, 6'000);
}

// Starts less than half a second after the last one counted are one moment with it, from half a
// second on a moment of their own; counted from the last one counted, not the last start, so
// that starts close together make one moment each half second however long they run.
TEST(Units, AreCountedInMomentsHalfASecondApart) {
  const struct {
    const char* name;
    std::vector<double> starts;
    size_t moments;
  } cases[] = {
      {"one start", {0}, 1},
      {"a start just under half a second on", {0, 499}, 1},
      {"a start half a second on", {0, 500}, 2},
      {"starts 0.3 s apart", {0, 300, 600, 900, 1'200}, 3},
      {"starts just under a second apart", {0, 999, 1'998}, 3},
      {"starts a tenth of a second apart", {0, 100, 200, 300, 400, 499}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MomentsOf(StartingAt(c.starts)), c.moments) << c.name;
  }
}

// A sample of a huge file keeps its first and its last unit and spreads the rest evenly; a file
// no larger than the sample, or a sample of fewer than two, keeps them all.
TEST(Units, AreThinnedEvenlyFromTheFirstToTheLast) {
  const std::vector<Unit> units = StartingAt({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const struct {
    size_t most;
    std::vector<double> kept;
  } cases[] = {
      {4, {0, 3, 6, 9}},
      {2, {0, 9}},
      {9, {0, 1, 2, 3, 4, 5, 6, 7, 9}},
      {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    std::vector<double> kept;
    for (const Unit& unit : Thinned(units, c.most)) kept.push_back(unit.start);
    EXPECT_EQ(kept, c.kept) << c.most;
  }
}

// A search looks at twenty thousand units at most: a larger file is searched in a sample of
// that many, the first and the last among them.
TEST(Units, AreSearchedTwentyThousandAtMost) {
  const Reference nothing(std::vector<CueSpan>{});
  const struct {
    size_t units, searched;
  } cases[] = {{19'999, 19'999}, {20'000, 20'000}, {20'001, 20'000}, {45'000, 20'000}};
  for (const auto& c : cases) {
    std::vector<Unit> units;
    for (size_t i = 0; i < c.units; ++i) {
      units.push_back({1'000.0 * static_cast<double>(i), 1'000.0 * static_cast<double>(i) + 500});
    }
    Search search(nothing);
    const Found found = search.Run(units);
    ASSERT_EQ(found.searched.size(), c.searched) << c.units;
    EXPECT_EQ(found.searched.front().start, units.front().start);
    EXPECT_EQ(found.searched.back().start, units.back().start);
  }
}

}  // namespace
}  // namespace tarvex::align::internal
