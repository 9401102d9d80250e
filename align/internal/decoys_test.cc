// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/decoys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "align/internal/units.h"
#include "testing/cue_timings.h"

namespace tarvex::align::internal {
namespace {

std::vector<double> SortedGaps(const std::vector<Unit>& units) {
  std::vector<double> gaps;
  for (size_t i = 1; i < units.size(); ++i) gaps.push_back(units[i].start - units[i - 1].start);
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

std::vector<double> SortedLengths(const std::vector<Unit>& units) {
  std::vector<double> lengths;
  for (const Unit& unit : units) lengths.push_back(unit.end - unit.start);
  std::sort(lengths.begin(), lengths.end());
  return lengths;
}

// Every decoy is the file's own cues rearranged: the same gaps between starts and the same
// lengths, from the same first start, and so as much for chance to work with; the same decoys on
// every run.
TEST(Decoys, AreTheFilesOwnCuesRearrangedTheSameOnEveryRun) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(300, 3));
  const Reference reference(testing_support::FilmCues(2'000, 4));
  const std::vector<std::vector<Unit>> decoys = DecoysOf(units, reference);
  ASSERT_GE(decoys.size(), 16u);
  for (const std::vector<Unit>& decoy : decoys) {
    ASSERT_EQ(decoy.size(), units.size());
    EXPECT_TRUE(std::is_sorted(decoy.begin(), decoy.end(),
                               [](const Unit& a, const Unit& b) { return a.start < b.start; }));
    EXPECT_EQ(SortedGaps(decoy), SortedGaps(units));
    EXPECT_EQ(SortedLengths(decoy), SortedLengths(units));
  }
  // Each shuffled one in an order of its own.
  for (size_t i = 1; i < decoys.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(decoys[i].front().start + decoys[i][7].start,
                decoys[j].front().start + decoys[j][7].start)
          << i << " and " << j;
    }
  }
  const std::vector<std::vector<Unit>> again = DecoysOf(units, reference);
  for (size_t i = 0; i < decoys.size(); ++i) {
    for (size_t u = 0; u < units.size(); ++u) EXPECT_EQ(again[i][u].start, decoys[i][u].start);
  }
}

// A file moved out of reach is a decoy only where the reference has cues to lay it on there.
TEST(Decoys, AreMovedOutOfReachOnlyWhereTheReferenceGoesOn) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(80, 3));  // seven minutes
  const size_t with_a_short_reference =
      DecoysOf(units, Reference(testing_support::FilmCues(300, 4))).size();
  const size_t with_a_long_one =
      DecoysOf(units, Reference(testing_support::FilmCues(3'000, 4))).size();
  EXPECT_EQ(with_a_long_one, with_a_short_reference + 2);
}

// What a file must score: beyond the best decoy, and far out in the decoys' spread, where the
// best of a search is reached about once in a thousand.
TEST(Decoys, SetWhatAFileMustScoreBeyondTheirSpread) {
  EXPECT_EQ(NeededToBeat({7, 7, 7, 7}),
            10u);  // no spread: half a unit's assumed, and the best's margin
  const std::vector<size_t> spread = {20, 24, 17, 21, 19, 23, 16, 20, 22, 18, 20, 20};
  double mean = 0, squares = 0;
  for (const size_t s : spread) mean += static_cast<double>(s) / 12;
  for (const size_t s : spread)
    squares += (static_cast<double>(s) - mean) * (static_cast<double>(s) - mean) / 12;
  EXPECT_GE(static_cast<double>(NeededToBeat(spread)), mean + 5 * std::sqrt(squares));
  EXPECT_LE(static_cast<double>(NeededToBeat(spread)), mean + 5 * std::sqrt(squares) + 1);
}

}  // namespace
}  // namespace tarvex::align::internal
