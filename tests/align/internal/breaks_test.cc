// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"
#include "testing/cue_timings.h"

namespace tarvex::align::internal {
namespace {

// The second piece's offset: further than the file is long, so that no unit laid by the wrong
// piece's offset falls near a start by chance.
constexpr double kSecondOffset = 2'000'000;

// Where PlaceBreaks puts the break of a timing found before unit `found` whose truth is before
// unit `truth`: the index of the first unit of the second piece. The units `both` have a
// counterpart under either offset.
size_t Placed(const std::vector<Unit>& units, size_t truth, size_t found,
              const std::vector<size_t>& both = {}) {
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < units.size(); ++i) {
    const bool second = i >= truth;
    const bool either = std::find(both.begin(), both.end(), i) != both.end();
    for (const double offset : {0.0, kSecondOffset}) {
      if (either || (offset == kSecondOffset) == second) {
        const int64_t start = std::llround(units[i].start + offset);
        spans.push_back({start, start + 1'000});
      }
    }
  }
  Timing timing{1, {0, units[found].start}, {0, kSecondOffset}};
  PlaceBreaks(units, Reference(spans), timing);
  const auto at = std::find_if(units.begin(), units.end(),
                               [&](const Unit& unit) { return unit.start == timing.from[1]; });
  return static_cast<size_t>(at - units.begin());
}

// A break is moved to where the units that clearly fit either piece meet, looked for forty
// units either side of where it was found and no further; each piece keeps a unit at least.
TEST(Breaks, AreMovedWhereThePiecesMeetWithinFortyUnits) {
  const std::vector<Unit> units = UnitsOf(testing_support::FilmCues(160, 9));
  const struct {
    const char* name;
    size_t truth, found, placed;
  } cases[] = {
      {"found where it is", 80, 80, 80},
      {"found thirty units late", 80, 110, 80},
      {"found thirty units early", 80, 50, 80},
      {"found forty units late", 80, 120, 80},
      {"found forty units early", 80, 40, 80},
      {"found forty-one units late: as near as it may", 80, 121, 81},
      {"found forty-one units early", 80, 39, 79},
      {"a first piece of one unit", 1, 5, 1},
      {"a last piece of one unit", 159, 150, 159},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Placed(units, c.truth, c.found), c.placed) << c.name;
  }
}

// Among the places that leave as few units on the wrong side, the longest pause: cues next to
// a break that fit both sides of it go with the scene they are heard in.
TEST(Breaks, FallInTheLongestPauseAmongUnitsThatFitBothSides) {
  std::vector<Unit> units = UnitsOf(testing_support::FilmCues(160, 9));
  const struct {
    size_t pause_before;
    size_t placed;
  } cases[] = {{78, 78}, {79, 79}, {81, 81}, {82, 82}};
  for (const auto& c : cases) {
    std::vector<Unit> paused = units;
    for (size_t i = c.pause_before; i < paused.size(); ++i) {
      paused[i].start += 30'000, paused[i].end += 30'000;
    }
    EXPECT_EQ(Placed(paused, 80, 80, {77, 78, 79, 80, 81, 82}), c.placed) << c.pause_before;
    EXPECT_EQ(Placed(paused, 80, 100, {77, 78, 79, 80, 81, 82}), c.placed) << c.pause_before;
  }
}

}  // namespace
}  // namespace tarvex::align::internal
