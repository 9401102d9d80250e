// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/offset_votes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/units.h"
#include "testing/cue_timings.h"

namespace tarvex::align::internal {
namespace {

// Enough pairs that every unit votes.
constexpr size_t kEveryPair = 1'000'000'000;

// A reference with a start at each of `units`' starts moved by the offset of its group: the
// units from `groups[g].from` on take `groups[g].offset`.
struct Group {
  size_t from;
  double offset;
};
Reference StartsMoved(const std::vector<Unit>& units, const std::vector<Group>& groups) {
  std::vector<CueSpan> spans;
  size_t g = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    while (g + 1 < groups.size() && i >= groups[g + 1].from) ++g;
    const int64_t start = std::llround(units[i].start + groups[g].offset);
    spans.push_back({start, start + 1'000});
  }
  return Reference(spans);
}

// Units a hundred seconds apart, far beyond any pair's reach of another's counterpart within
// the few bins looked at.
std::vector<Unit> Apart(size_t count) {
  std::vector<Unit> units;
  for (size_t i = 0; i < count; ++i) {
    const double start = 1'000'000 + 100'000 * static_cast<double>(i);
    units.push_back({start, start + 1'000});
  }
  return units;
}

// Every pair of a unit and a start within an hour of it votes, the hour itself included, and
// none further: twenty units laid at one offset peak at twenty there, and beyond the hour only
// the few pairs that chance lays at one offset are counted, fewer than half as many.
TEST(OffsetVotes, ReachAnHourEitherWayAndNoFurther) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(20, 5));
  const struct {
    double offset;
    bool found;
  } cases[] = {
      {0, true},           {2'400, true},      {-754'321, true},    {3'599'900, true},
      {-3'599'900, true},  {3'600'000, true},  {-3'600'000, true},  {3'600'100, false},
      {-3'600'100, false}, {3'700'000, false}, {-5'000'000, false},
  };
  std::vector<Unit> late = units;
  // Starts late enough that a reference an hour and more before them is not before zero.
  for (Unit& unit : late) unit.start += 6'000'000, unit.end += 6'000'000;
  for (const auto& c : cases) {
    const Reference reference = StartsMoved(late, {{0, c.offset}});
    OffsetVotes votes;
    const int32_t peak = votes.Peak(late, reference, 1, kEveryPair);
    if (c.found) {
      EXPECT_EQ(peak, 20) << c.offset;
      const std::vector<double> candidates = votes.Candidates(late, reference, 1, kEveryPair, 1);
      ASSERT_EQ(candidates.size(), 1u) << c.offset;
      EXPECT_NEAR(candidates[0], c.offset, 1) << c.offset;
    } else {
      EXPECT_LT(peak, 10) << c.offset;
    }
  }
}

// Votes fall in bins of a tenth of a second, and a peak is three neighbouring bins' votes, so
// that a cue's jitter of a tenth or two either way does not split its piece's votes.
TEST(OffsetVotes, PeakOverThreeBinsOfATenthOfASecond) {
  const struct {
    std::vector<double> offsets;  // one a unit, in the middle of its bin
    int32_t peak;
  } cases[] = {
      {{5'050, 5'050, 5'050, 5'050}, 4}, {{5'050, 5'150, 5'250, 5'350}, 3},
      {{5'050, 5'250, 5'450, 5'650}, 2}, {{5'050, 5'350, 5'650, 5'950}, 1},
      {{5'050, 5'150, 5'950, 6'050}, 2}, {{5'050, -5'050, 5'150, -4'950}, 2},
  };
  for (const auto& c : cases) {
    const std::vector<Unit> units = Apart(c.offsets.size());
    std::vector<Group> groups;
    for (size_t i = 0; i < c.offsets.size(); ++i) groups.push_back({i, c.offsets[i]});
    OffsetVotes votes;
    EXPECT_EQ(votes.Peak(units, StartsMoved(units, groups), 1, kEveryPair), c.peak)
        << ::testing::PrintToString(c.offsets);
  }
}

// A candidate is the mean offset of the pairs in its peak's three bins, not their middle: the
// breaks are placed by how the units fit it.
TEST(OffsetVotes, PutForwardTheMeanOffsetOfThePeaksPairs) {
  const struct {
    std::vector<double> offsets;
    double candidate;
  } cases[] = {
      {{5'010, 5'110, 5'210}, 5'110},
      {{5'010, 5'010, 5'290}, (5'010 + 5'010 + 5'290) / 3.0},
      {{-2'020, -2'020, -2'020, -1'990}, (3 * -2'020 - 1'990) / 4.0},
  };
  for (const auto& c : cases) {
    const std::vector<Unit> units = Apart(c.offsets.size());
    std::vector<Group> groups;
    for (size_t i = 0; i < c.offsets.size(); ++i) groups.push_back({i, c.offsets[i]});
    OffsetVotes votes;
    const std::vector<double> candidates =
        votes.Candidates(units, StartsMoved(units, groups), 1, kEveryPair, 1);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_DOUBLE_EQ(candidates[0], c.candidate) << ::testing::PrintToString(c.offsets);
  }
}

// Candidates lie a second apart: the bins within a second of a peak are cleared with it, counted
// from the first of its three, so that a second peak nine tenths of a second after a higher one
// is still put forward, one a second before it no longer.
TEST(OffsetVotes, PutForwardCandidatesASecondApart) {
  // Twenty units at 5.05 s, and ten more further on at 5.05 s and `apart` more.
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(30, 17));
  const struct {
    double apart;
    bool second;
  } cases[] = {
      {1'300, true}, {1'100, true}, {900, true},     {800, false},   {700, false},   {400, false},
      {-400, false}, {-900, false}, {-1'000, false}, {-1'100, true}, {-1'300, true},
  };
  for (const auto& c : cases) {
    const double second = 5'050 + c.apart;
    const Reference reference = StartsMoved(units, {{0, 5'050}, {20, second}});
    OffsetVotes votes;
    const std::vector<double> candidates = votes.Candidates(units, reference, 1, kEveryPair, 4);
    ASSERT_FALSE(candidates.empty());
    EXPECT_NEAR(candidates[0], 5'050, 1) << c.apart;
    bool found = false;
    for (size_t i = 1; i < candidates.size(); ++i) {
      EXPECT_GE(std::abs(candidates[i] - candidates[0]), 900) << c.apart;
      if (std::abs(candidates[i] - second) <= 500) {
        found = true;
        EXPECT_NEAR(candidates[i], second, 1) << c.apart;
      }
    }
    EXPECT_EQ(found, c.second) << c.apart;
  }
}

// A vote counts at most its budget of pairs: from every unit, or where that would be more, from
// every so many.
TEST(OffsetVotes, CountAtMostTheirBudgetOfPairs) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(20, 5));
  const Reference reference = StartsMoved(units, {{0, 2'000}});
  const struct {
    size_t budget;
    int32_t peak;
  } cases[] = {{400, 20}, {399, 10}, {200, 10}, {100, 5}, {1, 1}};
  for (const auto& c : cases) {
    OffsetVotes votes;
    EXPECT_EQ(votes.Peak(units, reference, 1, c.budget), c.peak) << c.budget;
  }
}

}  // namespace
}  // namespace tarvex::align::internal
