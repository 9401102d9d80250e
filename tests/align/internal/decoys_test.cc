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

// One decoy reversed, fifteen shuffled, and one moved out of reach for each of the two hours
// and a minute past the search's reach, where the reference holds there at least as many
// starts within an hour of the file as the file has units.
TEST(Decoys, AreMovedTwoHoursAndAMinuteAtATimeWhereTheReferenceHasAsManyStarts) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(80, 3));
  const double first = units.front().start;
  const struct {
    const char* name;
    size_t starts;  // of the reference, a second apart, from the first decoy moved's first start
    size_t decoys;
  } cases[] = {
      {"as many starts as units", 80, 17},
      {"one start fewer", 79, 16},
      {"none", 0, 16},
  };
  for (const auto& c : cases) {
    std::vector<CueSpan> spans{{0, 1'000}};
    for (size_t i = 0; i < c.starts; ++i) {
      const auto at = static_cast<int64_t>(first) + 7'260'000 + 1'000 * static_cast<int64_t>(i);
      spans.push_back({at, at + 500});
    }
    const std::vector<std::vector<Unit>> decoys = DecoysOf(units, Reference(spans));
    ASSERT_EQ(decoys.size(), c.decoys) << c.name;
    if (c.decoys == 17) {
      EXPECT_EQ(decoys[1].front().start, first + 7'260'000) << c.name;
      EXPECT_EQ(decoys[1].back().start, units.back().start + 7'260'000) << c.name;
    }
  }
  const std::vector<std::vector<Unit>> all =
      DecoysOf(units, Reference(testing_support::FilmCues(3'000, 4)));
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all[0].front().start, first);  // reversed, from the same first start
  EXPECT_EQ(all[1].front().start, first + 7'260'000);
  EXPECT_EQ(all[2].front().start, first + 2 * 7'260'000);
  // Two at most, however long the reference: a third, six hours on, would not be taken.
  EXPECT_EQ(DecoysOf(units, Reference(testing_support::FilmCues(9'000, 4))).size(), 18u);
}

// Where the decoys' spread is small, the best decoy and two more decide.
TEST(Decoys, SetWhatAFileMustScoreTwoBeyondTheBest) {
  std::vector<size_t> scores(19, 10);
  scores.push_back(12);
  // Mean 10.1, spread 0.44, taken as 0.5: 12.6 far out, below 12 + 2.
  EXPECT_EQ(NeededToBeat(scores), 14u);
  EXPECT_EQ(NeededToBeat({}), 1u);
}

// The first four decoys are searched, and the rest only where the file's score lies below twice
// what those four need: above it, no more could bring them near.
TEST(Decoys, AreAllSearchedUnlessTheFileScoresTwiceWhatTheFirstFourNeed) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(40, 12));
  const Reference reference(testing_support::FilmCues(1'500, 13));
  const std::vector<std::vector<Unit>> decoys = DecoysOf(units, reference);
  const std::vector<size_t> scores = DecoyScores(decoys, reference);
  const std::vector<size_t> first_four(scores.begin(), scores.begin() + 4);
  const size_t needed_by_four = NeededToBeat(first_four);
  const size_t needed_by_all = NeededToBeat(scores);
  // The case tells the two apart only where they differ.
  ASSERT_NE(needed_by_four, needed_by_all);
  const struct {
    size_t agreeing, needed, best;
  } cases[] = {
      {2 * needed_by_four, needed_by_four, *std::max_element(first_four.begin(), first_four.end())},
      {3 * needed_by_four, needed_by_four, *std::max_element(first_four.begin(), first_four.end())},
      {2 * needed_by_four - 1, needed_by_all, *std::max_element(scores.begin(), scores.end())},
      {needed_by_four, needed_by_all, *std::max_element(scores.begin(), scores.end())},
  };
  for (const auto& c : cases) {
    const DecoyVerdict verdict = JudgeByDecoys(units, reference, c.agreeing);
    EXPECT_EQ(verdict.needed, c.needed) << c.agreeing;
    EXPECT_EQ(verdict.best, c.best) << c.agreeing;
  }
}

// The verdict tells apart the decoys moved out of reach: the best of them, whichever it is, and
// what beating the others needs, so that a file that matches only beyond the search's reach is
// told so. Here the second decoy moved finds all of the file's cues, the first a few by chance.
TEST(Decoys, TellTheBestOfThoseMovedOutOfReachFromWhatTheOthersNeed) {
  const std::vector<CueSpan> cues = testing_support::FilmCues(40, 12);
  const std::vector<Unit> units = UnitsOf(cues);
  std::vector<CueSpan> spans;
  for (const CueSpan& cue : testing_support::FilmCues(100, 99)) {
    spans.push_back({cue.start + 8'260'000, cue.end + 8'260'000});
  }
  for (const CueSpan& cue : cues) {
    spans.push_back({cue.start + 2 * 7'260'000, cue.end + 2 * 7'260'000});
  }
  const Reference reference(spans);
  const std::vector<std::vector<Unit>> decoys = DecoysOf(units, reference);
  ASSERT_EQ(decoys.size(), 18u);
  std::vector<size_t> scores = DecoyScores(decoys, reference);
  ASSERT_EQ(scores[2], 40u);
  ASSERT_LT(scores[1], 40u);
  const DecoyVerdict verdict = JudgeByDecoys(units, reference, 0);
  EXPECT_EQ(verdict.moved_best, 40u);
  EXPECT_EQ(verdict.best, 40u);
  EXPECT_EQ(verdict.needed, NeededToBeat(scores));
  scores.erase(scores.begin() + 1, scores.begin() + 3);
  EXPECT_EQ(verdict.needed_unmoved, NeededToBeat(scores));
  EXPECT_LT(verdict.needed_unmoved, 40u);
}

}  // namespace
}  // namespace tarvex::align::internal
