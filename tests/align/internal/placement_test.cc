// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {
namespace {

// Units of two seconds some thirty seconds apart, never evenly: a start laid on a reference of
// their own counterparts agrees by chance at about one in sixty, below the least chance a piece
// is judged at, so that every fixture here is judged at one in fifty.
std::vector<Unit> Sparse(size_t count, double first = 100'000) {
  std::vector<Unit> units;
  for (size_t i = 0; i < count; ++i) {
    const double start =
        first + 30'000 * static_cast<double>(i) + static_cast<double>(i * i * 631 % 3'000);
    units.push_back({start, start + 2'000});
  }
  return units;
}

// A cue of the reference of two seconds at `start`.
CueSpan At(double start) {
  const auto whole = static_cast<int64_t>(std::llround(start));
  return {whole, whole + 2'000};
}

// The placements of `units` under `timing`, as a string: P placed, W without counterpart, N not.
std::string Letters(const std::vector<Placement>& placements) {
  std::string letters;
  for (const Placement p : placements) {
    letters += p == Placement::kPlaced ? 'P' : p == Placement::kWithoutCounterpart ? 'W' : 'N';
  }
  return letters;
}

// A unit fits clearly where its start agrees with one of the reference's and the reference
// covers at least three fifths of its time there: a quarter of a second either way, and of a
// two-second cue 1.2 s.
TEST(ClearlyFits, NeedsAnAgreeingStartAndThreeFifthsOfTheTimeCovered) {
  const Unit unit{10'000, 12'000};
  const struct {
    const char* name;
    std::vector<CueSpan> reference;
    bool fits;
  } cases[] = {
      {"all of it", {{10'000, 12'000}}, true},
      {"61 % covered", {{10'000, 11'220}}, true},
      {"59 % covered", {{10'000, 11'180}}, false},
      {"61 % covered by two cues", {{10'000, 10'500}, {11'000, 11'720}}, true},
      {"59 % covered by two cues", {{10'000, 10'500}, {11'000, 11'680}}, false},
      {"starting a quarter of a second late", {{10'250, 12'000}}, true},
      {"starting a millisecond more late", {{10'251, 12'000}}, false},
      {"starting a quarter of a second early, 75 % covered", {{9'750, 11'500}}, true},
      {"starting early, 59 % covered", {{9'750, 11'180}}, false},
      {"covered by another line whose start is far", {{5'000, 12'000}}, false},
  };
  for (const auto& c : cases) {
    const Reference reference(c.reference);
    EXPECT_EQ(ClearlyFits(reference, unit, PlainTiming(1, 0), 0), c.fits) << c.name;
  }
  // At the piece's own offset, and scale.
  const Timing two{1.04, {0, 5'000}, {0, 100'000}};
  const Reference there(std::vector<CueSpan>{{110'400, 111'600}});  // 1.2 s of 2.08 s
  EXPECT_FALSE(ClearlyFits(there, unit, two, 0));
  EXPECT_FALSE(ClearlyFits(there, unit, two, 1));
  const Reference more(std::vector<CueSpan>{{110'400, 111'700}});  // 1.3 s of 2.08 s
  EXPECT_TRUE(ClearlyFits(more, unit, two, 1));
}

// Sparse units of which those at `agreeing` have a counterpart 600 s on, and no other
// start of the reference near: where FitsElsewhere finds them, within 200 ms of that offset.
struct Elsewhere {
  size_t count;
  std::vector<size_t> agreeing;
  std::vector<size_t> claimed{};  // of the agreeing, those whose starts units placed have
};
std::optional<ElsewhereFit> FitOf(const Elsewhere& e) {
  const std::vector<Unit> units = Sparse(e.count);
  std::vector<CueSpan> spans{At(10'000)};
  std::vector<double> claimed;
  for (const size_t i : e.agreeing) spans.push_back(At(units[i].start + 600'000));
  for (const size_t i : e.claimed) claimed.push_back(units[i].start + 600'000);
  std::sort(claimed.begin(), claimed.end());
  const Reference reference(spans);
  return FitsElsewhere(units, {0, e.count - 1}, reference, 1, 599'800, 600'200, claimed);
}

// A stretch fits elsewhere where four of its units or more agree there, two more than in any of
// its decoys, at odds against chance of a thousand to one for the one offset looked at (6.9
// nats), its chance taken to be no less than one in fifty: four of fifteen, not of sixteen.
TEST(FitsElsewhere, NeedsFourUnitsAtAThousandToOne) {
  const struct {
    const char* name;
    Elsewhere e;
    std::optional<size_t> agreeing;
  } cases[] = {
      {"four of seven", {7, {1, 2, 3, 4}}, 4},
      {"three of seven, at 7.0 nats", {7, {1, 3, 5}}, std::nullopt},
      {"four of fifteen, at 7.2 nats", {15, {2, 5, 9, 12}}, 4},
      {"four of sixteen, at 6.9 nats less a hair", {16, {2, 5, 9, 12}}, std::nullopt},
      {"four of twelve, at 8.2 nats", {12, {2, 5, 7, 9}}, 4},
      // The first unit's start is every decoy's, and some decoy has two more of these agree.
      {"five of eight, three in a decoy", {8, {0, 1, 2, 3, 4}}, 5},
      {"four of eight, three in a decoy", {8, {0, 1, 2, 4}}, std::nullopt},
      {"five of eighteen, at 9.2 nats", {18, {2, 5, 9, 12, 15}}, 5},
      {"four of twenty-two, at 5.6 nats", {22, {2, 5, 9, 12}}, std::nullopt},
      {"five of seven, two of them claimed", {7, {1, 2, 3, 4, 5}, {2, 4}}, std::nullopt},
      {"five of seven, one of them claimed", {7, {1, 2, 3, 4, 5}, {2}}, 4},
  };
  for (const auto& c : cases) {
    const std::optional<ElsewhereFit> fit = FitOf(c.e);
    EXPECT_EQ(fit.has_value(), c.agreeing.has_value()) << c.name;
    if (!fit || !c.agreeing) continue;
    EXPECT_EQ(fit->agreeing, *c.agreeing) << c.name;
    EXPECT_NEAR(fit->offset, 600'000, 1) << c.name;
  }
}

// How the counterpart of a unit that PlacedAround's pattern marks `letter` ends, after the unit's
// own end (before it, below nought): H with it, S a second before it (half the unit's time
// covered), L or l 700 or 400 ms after it, C or c 700 or 400 ms before it; M has none.
std::optional<double> CounterpartEnd(char letter) {
  switch (letter) {
    case 'H':
      return 0;
    case 'S':
      return -1'000;
    case 'L':
      return 700;
    case 'l':
      return 400;
    case 'C':
      return -700;
    case 'c':
      return -400;
    default:
      return std::nullopt;
  }
}

// The placements of `count` sparse units in one piece at no offset, each with its counterpart but
// those that `pattern` marks otherwise than H (CounterpartEnd) from unit 40 on: the letters of
// units 39 to the one after the pattern.
std::string PlacedAround(const std::string& pattern, size_t count = 80) {
  const std::vector<Unit> units = Sparse(count);
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < units.size(); ++i) {
    const char letter = i < 40 || i >= 40 + pattern.size() ? 'H' : pattern[i - 40];
    if (const std::optional<double> end = CounterpartEnd(letter)) {
      const CueSpan line = At(units[i].start);
      spans.push_back({line.start, line.end + static_cast<int64_t>(*end)});
    }
  }
  const Reference reference(spans);
  return Letters(PlacementsOf(units, reference, PlainTiming(1, 0))).substr(39, pattern.size() + 2);
}

// A run of misfits is not placed where it is some thousand to one at the piece's own rate (7
// nats), four units long or more, runs two units apart or less taken for one; unless its
// agreeing units show against chance (6 nats) that it is where it belongs, if faintly. Here the
// piece agrees at some nine in ten: a miss counts 2.5 nats for the run, a hit 3.8 against it.
TEST(PlacementsOf, NamesRunsOfMisfitsFourLongAtAThousandToOne) {
  const struct {
    const char* pattern;
    const char* letters;
  } cases[] = {
      {"MMM", "PPPPP"},                // three misses: 7.4 nats, but three units
      {"MMMHM", "PPPPPPP"},            // likewise, the run ended at its most
      {"MMMM", "PNNNNP"},              // four: 9.9 nats
      {"MMHMM", "PNNNNNP"},            // 6.1 nats, but for one hit
      {"MMHHMM", "PPPPPPPP"},          // 6.0 nats at the most: never 7
      {"MMMHMHMM", "PNNNNNNNNP"},      // two hits of eight: 3.6 nats against chance
      {"MMMHHMMMM", "PNNNNNNNNNP"},    // two runs, two apart: one
      {"MMMMHHHMMM", "PNNNNPPPPPPP"},  // three apart: two, the second too short
      // Six hits of thirty are 8.9 nats against chance: faint, but where it belongs.
      {"MMMMHMMMMHMMMMHMMMMHMMMMHMMMMH", "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedAround(c.pattern), c.letters) << c.pattern;
  }
}

// A run of misfits named takes with it up to two units either side of it that fit loosely: their
// starts agree, but the reference covers less than three fifths of their time there, or their
// lines end more than half a second from them. Here the run is four misses, named on its own.
TEST(PlacementsOf, NamesUpToTwoLooseUnitsEitherSideOfARunOfMisfits) {
  const struct {
    const char* pattern;
    const char* letters;
  } cases[] = {
      {"SMMMMS", "PNNNNNNP"},          // half their time covered
      {"SSMMMMSS", "PNNNNNNNNP"},      // two either side
      {"SSSMMMMSSS", "PPNNNNNNNNPP"},  // three: the outer ones stay
      {"SSSMMMMH", "PPNNNNNNPP"},      // on one side only
      {"LMMMMC", "PNNNNNNP"},          // lines ending 700 ms after or before them
      {"lMMMMc", "PPNNNNPP"},          // 400 ms: they fit clearly
      {"LlMMMMcC", "PPPNNNNPPP"},      // a unit that fits clearly ends the loose ones
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedAround(c.pattern), c.letters) << c.pattern;
  }
}

// In a file of fewer than sixty units, two misses in a row are a run of misfits to name, where
// elsewhere a run needs four and some thousand to one against chance.
TEST(PlacementsOf, NamesTwoMissesInARowInAFileOfFewerThanSixtyUnits) {
  const struct {
    size_t count;
    const char* pattern;
    const char* letters;
  } cases[] = {
      {59, "MM", "PNNP"},
      {59, "M", "PPP"},
      {60, "MM", "PPPP"},
      {60, "MMM", "PPPPP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedAround(c.pattern, c.count), c.letters) << c.count << " " << c.pattern;
  }
}

// Beside a break, the units before the last that clearly fits the piece before it and only it,
// and after the first that fits the piece after it and only it, are not placed: forty units
// either side at most. Here the 41 units either side of the break fit both pieces.
TEST(PlacementsOf, NamesUnitsThatFitBothSidesOfABreakFortyEitherSide) {
  const std::vector<Unit> units = Sparse(140);
  constexpr double kAfter = 10'000'000;
  const size_t at = 70;
  for (const size_t both : {39u, 40u, 41u}) {
    std::vector<CueSpan> spans;
    for (size_t i = 0; i < units.size(); ++i) {
      const bool near = i + both >= at && i < at + both;
      if (i < at || near) spans.push_back(At(units[i].start));
      if (i >= at || near) spans.push_back(At(units[i].start + kAfter));
    }
    const Reference reference(spans);
    const Timing timing{1, {0, units[at].start}, {0, kAfter}};
    const std::string letters = Letters(PlacementsOf(units, reference, timing));
    const size_t named = std::min<size_t>(both, 40);
    EXPECT_EQ(letters, std::string(at - named, 'P') + std::string(2 * named, 'N') +
                           std::string(units.size() - at - named, 'P'))
        << both;
  }
}

// Where TrimLacking begins the stretch the reference lacks, and the piece after it, as unit
// indices: eighty units thirty seconds apart, the first thirty with counterparts at no offset,
// the twenty after passed over as lacking, the last thirty at an offset of their own; the units
// `fit_before` and `fit_after` have counterparts under the piece before, or after, too, and a
// pause of a minute more comes before unit `paused`.
struct Trimmed {
  size_t lacking_from, after_from;
};
Trimmed TrimmedWith(std::vector<size_t> fit_before, std::vector<size_t> fit_after, size_t paused) {
  constexpr double kAfter = 10'000'000;
  std::vector<Unit> units;
  for (size_t i = 0; i < 80; ++i) {
    const double start = 100'000 + 30'000 * static_cast<double>(i) + (i >= paused ? 60'000 : 0);
    units.push_back({start, start + 2'000});
  }
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < 80; ++i) {
    if (i < 30 || std::find(fit_before.begin(), fit_before.end(), i) != fit_before.end()) {
      spans.push_back(At(units[i].start));
    }
    if (i >= 50 || std::find(fit_after.begin(), fit_after.end(), i) != fit_after.end()) {
      spans.push_back(At(units[i].start + kAfter));
    }
  }
  const Reference reference(spans);
  Timing timing{1, {0, units[30].start, units[50].start}, {0, 0, kAfter}, {false, true, false}};
  TrimLacking(units, reference, timing);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  return {bounds[1], bounds[2]};
}

// A scene begins after a pause: the stretch the reference lacks begins, past the units that
// clearly fit the piece before it, at the longest pause among the four units either side, and
// the piece after it at the longest among its first four, or the four before them that clearly
// fit it. Where the pauses are all alike, nothing moves.
TEST(TrimLacking, BeginsEachSceneAtTheLongestPauseAmongFourEitherSide) {
  const struct {
    const char* name;
    std::vector<size_t> fit_before, fit_after;
    size_t paused;
    size_t lacking_from, after_from;
  } cases[] = {
      {"no pause of note", {}, {}, 80, 30, 50},
      {"a pause five units before", {}, {}, 25, 30, 50},
      {"four units before", {}, {}, 26, 26, 50},
      {"three units into the stretch", {}, {}, 33, 33, 50},
      {"four units into it", {}, {}, 34, 30, 50},
      {"past two units that fit the piece before, three more", {30, 31}, {}, 35, 35, 50},
      {"past two units that fit the piece before, four more", {30, 31}, {}, 36, 32, 50},
      {"three units into the piece after", {}, {}, 53, 30, 53},
      {"four units into it", {}, {}, 54, 30, 50},
      {"four units before it that fit it", {}, {45, 46, 47, 48, 49}, 46, 30, 46},
      {"five units before it that fit it", {}, {45, 46, 47, 48, 49}, 45, 30, 50},
  };
  for (const auto& c : cases) {
    const Trimmed trimmed = TrimmedWith(c.fit_before, c.fit_after, c.paused);
    EXPECT_EQ(trimmed.lacking_from, c.lacking_from) << c.name;
    EXPECT_EQ(trimmed.after_from, c.after_from) << c.name;
  }
}

// Eighty units thirty seconds apart, but for those from unit 40 on, as many as `pattern` has,
// whose gaps differ by a second or more (nine of them, over and over): few of a decoy of them
// fall on their counterparts.
std::vector<Unit> ShortPieceUnits(size_t pattern) {
  const double gaps[] = {24'000, 20'000, 28'000, 21'000, 33'000, 22'000, 36'000, 26'000, 31'000};
  std::vector<Unit> units;
  double start = 100'000;
  for (size_t i = 0; i < 80; ++i) {
    units.push_back({start, start + 2'000});
    start += i >= 40 && i + 1 < 40 + pattern ? gaps[(i - 40) % std::size(gaps)] : 30'000;
  }
  return units;
}

// The timing AddShortPieces makes of those units at no offset, where those from unit 40 on are
// as `pattern` says: E, with a counterpart only ten seconds later, B, there and where it is; and,
// `scattered`, units 5, 15, 25 and 65 have none, so that the piece agrees less often.
Timing ShortPiecesWith(const std::string& pattern, bool scattered) {
  const std::vector<Unit> units = ShortPieceUnits(pattern.size());
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < units.size(); ++i) {
    const char kind = i >= 40 && i < 40 + pattern.size() ? pattern[i - 40] : 'P';
    const bool none = scattered && (i == 5 || i == 15 || i == 25 || i == 65);
    if ((kind == 'P' && !none) || kind == 'B') spans.push_back(At(units[i].start));
    if (kind != 'P') spans.push_back(At(units[i].start + 10'000));
  }
  const Reference reference(spans);
  Timing timing = PlainTiming(1, 0);
  AddShortPieces(units, reference, timing);
  return timing;
}

// A run of misfits that fits clearly elsewhere, between the units beside it, is a piece of its
// own where it is unlikely at the piece's own rate by 5 nats or more, four units long or more.
// Where the piece agrees at 0.925, a miss counts 2.6 nats for the run, a hit 3.8 against; at
// 0.875, 2.1 for it.
TEST(AddShortPieces, SetsApartARunOfMisfitsThatFitsBetweenItsNeighbours) {
  const struct {
    const char* pattern;
    bool scattered;
    size_t pieces;
  } cases[] = {
      {"EEEEEEEE", false, 3},   // 20 nats
      {"EEBEEBEE", false, 3},   // 7.8 nats
      {"EEBEEBEE", true, 1},    // 4.8 nats
      {"EEBBEEBBEE", true, 1},  // three runs of 4.1 nats, two apart
      {"EEBEEBEEB", false, 3},  // the run ends at its most
  };
  for (const auto& c : cases) {
    const Timing timing = ShortPiecesWith(c.pattern, c.scattered);
    EXPECT_EQ(timing.pieces(), c.pieces) << c.pattern;
    if (timing.pieces() != c.pieces) continue;
    if (c.pieces == 1) {
      EXPECT_EQ(timing.offsets[0], 0) << c.pattern;
      continue;
    }
    const std::vector<Unit> units = ShortPieceUnits(std::string(c.pattern).size());
    EXPECT_EQ(timing.from[1], units[40].start) << c.pattern;
    EXPECT_NEAR(timing.offsets[1], 10'000, 1) << c.pattern;
    EXPECT_NEAR(timing.offsets[2], 0, 1) << c.pattern;
  }
}

// A unit beside a break that fits clearly the piece it is in but meets a line that a unit of the
// piece on the other side meets too has found it by chance: it is not placed. Here units thirty
// seconds apart, then 31 s from unit 70 on, and the piece after the break 92 s earlier: it lays
// unit 72 on the line of unit 69, or a second after it.
TEST(PlacementsOf, NamesAUnitBesideABreakWhoseLineTheOtherSideClaims) {
  for (const double moved : {0.0, 1'000.0}) {
    std::vector<Unit> units;
    for (size_t i = 0; i < 140; ++i) {
      const auto n = static_cast<double>(i);
      const double start = i < 70 ? 100'000 + 30'000 * n : 2'200'000 + 31'000 * (n - 70);
      units.push_back({start + (i == 72 ? moved : 0), start + (i == 72 ? moved : 0) + 2'000});
    }
    constexpr double kBack = -92'000;
    std::vector<CueSpan> spans;
    for (size_t i = 0; i < units.size(); ++i) {
      spans.push_back(At(units[i].start + (i < 70 ? 0 : kBack)));
    }
    const Reference reference(spans);
    const Timing timing{1, {0, units[70].start}, {0, kBack}};
    const std::string letters = Letters(PlacementsOf(units, reference, timing));
    EXPECT_EQ(letters.substr(60, 20), moved == 0 ? "PPPPPPPPPNPPPPPPPPPP" : "PPPPPPPPPPPPPPPPPPPP")
        << moved;
  }
}

// From a break into the pieces beside it, units are named until one fits its side only and so
// does its neighbour further in: a cue that meets a line by chance (the reference lacks its
// neighbour's) is no more placed than its neighbour. Units 30 s apart, the piece after the break
// at unit 70 laid 200 s later; the reference lacks the lines of the units `missing` names.
TEST(PlacementsOf, NamesUnitsBesideABreakUntilTwoInARowFitTheirSide) {
  const struct {
    std::vector<size_t> missing;
    const char* letters;  // of units 64-69 | 70-75
  } cases[] = {
      {{}, "PPPPPP|PPPPPP"},       {{69}, "PPPPPN|PPPPPP"},
      {{68}, "PPPPNN|PPPPPP"},      // 69 fits, alone
      {{66}, "PPPPPP|PPPPPP"},      // 68 and 69 fit in a row
      {{67, 68}, "PPPNNN|PPPPPP"},  // 69 fits, alone
      {{66, 68}, "PPNNNN|PPPPPP"},  // 67 and 69 fit, each alone; 64 and 65 in a row
      {{70}, "PPPPPP|NPPPPP"},     {{71}, "PPPPPP|NNPPPP"},  // 70 fits, alone
      {{71, 73}, "PPPPPP|NNNNPP"},                           // 70 and 72 fit, each alone
      {{69, 70}, "PPPPPN|NPPPPP"},
  };
  for (const auto& c : cases) {
    std::vector<Unit> units;
    std::vector<CueSpan> spans;
    constexpr double kLater = 200'000;
    for (size_t i = 0; i < 100; ++i) {
      const double start = 100'000 + 30'000 * static_cast<double>(i);
      units.push_back({start, start + 2'000});
      if (std::find(c.missing.begin(), c.missing.end(), i) != c.missing.end()) continue;
      spans.push_back(At(start + (i < 70 ? 0 : kLater)));
    }
    const Reference reference(spans);
    const Timing timing{1, {0, units[70].start}, {0, kLater}};
    const std::string letters = Letters(PlacementsOf(units, reference, timing));
    EXPECT_EQ(letters.substr(64, 6) + "|" + letters.substr(70, 6), c.letters)
        << ::testing::PrintToString(c.missing);
  }
}

// The units between a break and a pause between scenes a few units in, one of five seconds or
// more, are named where they fit their piece clearly less than half as often as its units
// further in: the first cues of a scene the film lacks, laid where the piece goes on, meet a
// line now and then, two in a row among them. Units of 2 s, 1 s apart, the piece after the
// break at unit 70 laid 200 s later; before the break, a pause of `pause` before unit 64, and
// `lines` says which of units 64-69 have a line; after it, a pause before unit 76, and `lines`
// is of units 70-75.
TEST(PlacementsOf, NamesTheSceneBesideABreakThatFitsItsPieceSeldom) {
  const struct {
    bool after;
    double pause;
    const char* lines;
    const char* letters;  // of units 62-69, or 70-77
  } cases[] = {
      {false, 8'000, "LLLLLL", "PPPPPPPP"},
      {false, 8'000, "---LL-", "PPNNNNNN"},  // two of six fit, in a row
      {false, 8'000, "L--LL-", "PPPPPPPN"},  // three of six: half
      {false, 1'000, "---LL-", "PPPPPPPN"},
      {false, 6'000, "---LL-", "PPNNNNNN"},
      {false, 4'000, "---LL-", "PPPPPPPN"},
      {true, 8'000, "LLLLLL", "PPPPPPPP"},
      {true, 8'000, "-LL---", "NNNNNNPP"},
      {true, 8'000, "-LL--L", "NPPPPPPP"},
      {true, 1'000, "-LL---", "NPPPPPPP"},
  };
  for (const auto& c : cases) {
    std::vector<Unit> units;
    std::vector<CueSpan> spans;
    constexpr double kLater = 200'000;
    const size_t scene_from = c.after ? 76 : 64;
    const size_t lines_from = c.after ? 70 : 64;
    for (size_t i = 0; i < 100; ++i) {
      const double start =
          100'000 + 3'000 * static_cast<double>(i) + (i >= scene_from ? c.pause - 1'000 : 0);
      units.push_back({start, start + 2'000});
      if (i >= lines_from && i < lines_from + 6 && c.lines[i - lines_from] != 'L') continue;
      spans.push_back(At(start + (i < 70 ? 0 : kLater)));
    }
    const Reference reference(spans);
    const Timing timing{1, {0, units[70].start}, {0, kLater}};
    const std::string letters = Letters(PlacementsOf(units, reference, timing));
    EXPECT_EQ(letters.substr(c.after ? 70 : 62, 8), c.letters)
        << c.after << " " << c.pause << " " << c.lines;
  }
}

// The file's start and end are as a break: its first scene, to a pause of five seconds or more,
// and its last, are named where they fit their piece clearly less than half as often as its
// units further in; those past the reference's first or last line fit nothing and are not named.
// Units of 2 s, 1 s apart, one piece; a pause of `pause` before unit 6 (or, `end`, before unit
// 94); `lines` says how units 0-5 (or 94-99) meet lines: L, a line of their own; S, a line that
// starts with them but covers a quarter of them, as chance's lines in a crowded reference do,
// which agrees by its start and fits no unit clearly.
TEST(PlacementsOf, NamesTheFirstOrLastSceneThatFitsItsPieceSeldom) {
  const struct {
    bool end;
    double pause;
    const char* lines;
    const char* letters;  // of units 0-7, or 92-99
  } cases[] = {
      {false, 8'000, "LLLLLL", "PPPPPPPP"}, {false, 8'000, "SSSSSS", "NNNNNNPP"},
      {false, 8'000, "LSSSSS", "NNNNNNPP"}, {false, 8'000, "LLLSSS", "PPPPPPPP"},
      {false, 4'000, "SSSSSS", "PPPPPPPP"}, {true, 8'000, "LLLLLL", "PPPPPPPP"},
      {true, 8'000, "SSSSSS", "PPNNNNNN"},  {true, 8'000, "SSSSSL", "PPNNNNNN"},
      {true, 8'000, "SSSLLL", "PPPPPPPP"},  {true, 4'000, "SSSSSS", "PPPPPPPP"},
  };
  for (const auto& c : cases) {
    std::vector<Unit> units;
    std::vector<CueSpan> spans;
    const size_t scene_from = c.end ? 94 : 6;
    const size_t lines_from = c.end ? 94 : 0;
    for (size_t i = 0; i < 100; ++i) {
      const double start =
          100'000 + 3'000 * static_cast<double>(i) + (i >= scene_from ? c.pause - 1'000 : 0);
      units.push_back({start, start + 2'000});
      const bool short_line =
          i >= lines_from && i < lines_from + 6 && c.lines[i - lines_from] == 'S';
      const auto at = static_cast<int64_t>(start);
      spans.push_back({at, at + (short_line ? 500 : 2'000)});
    }
    const Reference reference(spans);
    const std::string letters = Letters(PlacementsOf(units, reference, PlainTiming(1, 0)));
    EXPECT_EQ(letters.substr(c.end ? 92 : 0, 8), c.letters)
        << c.end << " " << c.pause << " " << c.lines;
  }
  // A first scene of one cue before the reference's first line.
  std::vector<Unit> units;
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < 100; ++i) {
    const double start = 100'000 + 3'000 * static_cast<double>(i) + (i >= 1 ? 7'000 : 0);
    units.push_back({start, start + 2'000});
    if (i >= 1) spans.push_back(At(start));
  }
  EXPECT_EQ(Letters(PlacementsOf(units, Reference(spans), PlainTiming(1, 0))).substr(0, 8),
            "PPPPPPPP");
}

// A cue's neighbour follows on from it with as many of the reference's own lines between their
// two as the reference has between each two of the file's cues there, and one more: in a file
// of a cue for every fourth line, three between are the rule, and the units beside a break are
// placed; five are not.
TEST(PlacementsOf, CountsTheLinesBetweenNeighboursAsTheReferenceHasThem) {
  const struct {
    int lines_between;   // of the reference's own between each two units' lines
    int lines_at_break;  // between the lines of units 69 and 68, 70 and 71
    const char* letters;
  } cases[] = {
      {0, 0, "PP|PP"}, {0, 1, "PP|PP"}, {0, 2, "PN|NP"}, {3, 3, "PP|PP"},
      {3, 4, "PP|PP"}, {3, 5, "PN|NP"}, {3, 0, "PP|PP"},
  };
  for (const auto& c : cases) {
    std::vector<Unit> units;
    std::vector<CueSpan> spans;
    constexpr double kLater = 200'000;
    for (size_t i = 0; i < 100; ++i) {
      const double start = 100'000 + 30'000 * static_cast<double>(i);
      units.push_back({start, start + 2'000});
      const double at = start + (i < 70 ? 0 : kLater);
      spans.push_back(At(at));
      // Between this unit's line and the next one's, in the same piece.
      if (i == 69 || i == 99) continue;
      const int between = i == 68 || i == 70 ? c.lines_at_break : c.lines_between;
      for (int k = 1; k <= between; ++k) spans.push_back(At(at + 25'000.0 * k / (between + 1)));
    }
    std::sort(spans.begin(), spans.end(),
              [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
    const Reference reference(spans);
    const Timing timing{1, {0, units[70].start}, {0, kLater}};
    const std::string letters = Letters(PlacementsOf(units, reference, timing));
    EXPECT_EQ(letters.substr(68, 2) + "|" + letters.substr(70, 2), c.letters)
        << c.lines_between << " " << c.lines_at_break;
  }
}

// One unit beside a break between two pieces, the second ten million milliseconds on, of 140
// units of two seconds, each with its counterpart: the last before the break (unit 69), or the
// first after it (unit 70), and its neighbour further from the break (68, or 71).
struct BesideABreak {
  bool after;             // the unit is the first after the break
  double usual = 28'000;  // the pause between two units
  double pause = 28'000;  // between the unit and its neighbour
  double ends = 0;        // how far its counterpart ends after it (before it, below nought)
  size_t lines = 0;       // of the reference's own, starting between its line and its neighbour's
};

// The placements of units 68 to 71 of such a file.
std::string PlacedBeside(const BesideABreak& b) {
  constexpr double kAfter = 10'000'000;
  constexpr size_t kAt = 70;
  const size_t unit = b.after ? kAt : kAt - 1;
  const size_t neighbour = b.after ? kAt + 1 : kAt - 2;
  std::vector<Unit> units;
  for (size_t i = 0; i < 140; ++i) {
    const double start =
        i == 0 ? 100'000 : units.back().end + (i == std::max(unit, neighbour) ? b.pause : b.usual);
    units.push_back({start, start + 2'000});
  }
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < units.size(); ++i) {
    const CueSpan line = At(units[i].start + (i < kAt ? 0 : kAfter));
    spans.push_back({line.start, line.end + static_cast<int64_t>(i == unit ? b.ends : 0)});
  }
  // Lines of a scene the file lacks, five seconds apart from the earlier of the two's end on.
  const double between = units[std::min(unit, neighbour)].end + (b.after ? kAfter : 0);
  for (size_t k = 1; k <= b.lines; ++k) {
    spans.push_back(At(between + 5'000 * static_cast<double>(k)));
  }
  std::sort(spans.begin(), spans.end(),
            [](const CueSpan& x, const CueSpan& y) { return x.start < y.start; });
  const Reference reference(spans);
  const Timing timing{1, {0, units[kAt].start}, {0, kAfter}};
  return Letters(PlacementsOf(units, reference, timing)).substr(68, 4);
}

// A unit beside a break fits the piece it is in clearly only where its end too comes within half
// a second of its line's: one that does not is not placed. The reference covers three fifths of
// its time or more in every case.
TEST(PlacementsOf, NamesAUnitBesideABreakWhoseEndIsHalfASecondFromItsLines) {
  const struct {
    const char* name;
    BesideABreak b;
    const char* letters;
  } cases[] = {
      {"before, its line ending with it", {false}, "PPPP"},
      {"before, 400 ms after it", {false, 28'000, 28'000, 400}, "PPPP"},
      {"before, 700 ms after it", {false, 28'000, 28'000, 700}, "PNPP"},
      {"before, 400 ms before it", {false, 28'000, 28'000, -400}, "PPPP"},
      {"before, 700 ms before it", {false, 28'000, 28'000, -700}, "PNPP"},
      {"after, 400 ms after it", {true, 28'000, 28'000, 400}, "PPPP"},
      {"after, 700 ms after it", {true, 28'000, 28'000, 700}, "PPNP"},
      {"after, 700 ms before it", {true, 28'000, 28'000, -700}, "PPNP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedBeside(c.b), c.letters) << c.name;
  }
}

// A unit beside a break follows on from its neighbour where the lines they meet have one line of
// the reference's own between them at most (a line split in two, a sound taken for speech); with
// two, it has met a line of a scene the file lacks, by chance, and is not placed.
TEST(PlacementsOf, NamesAUnitBesideABreakWithTwoLinesBetweenItsAndItsNeighbours) {
  const struct {
    const char* name;
    BesideABreak b;
    const char* letters;
  } cases[] = {
      {"before, one line between", {false, 28'000, 28'000, 0, 1}, "PPPP"},
      {"before, two lines between", {false, 28'000, 28'000, 0, 2}, "PNPP"},
      {"after, one line between", {true, 28'000, 28'000, 0, 1}, "PPPP"},
      {"after, two lines between", {true, 28'000, 28'000, 0, 2}, "PPNP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedBeside(c.b), c.letters) << c.name;
  }
}

// A unit beside a break past a pause between scenes from its neighbour may be the other side's:
// it is not placed. A pause between scenes is five seconds long or more, and three times the
// file's usual pause or more.
TEST(PlacementsOf, NamesAUnitBesideABreakPastAScenePause) {
  const struct {
    const char* name;
    BesideABreak b;
    const char* letters;
  } cases[] = {
      {"before, 4.5 s where the usual is one", {false, 1'000, 4'500}, "PPPP"},
      {"before, 5.5 s where the usual is one", {false, 1'000, 5'500}, "PNPP"},
      {"after, 4.5 s where the usual is one", {true, 1'000, 4'500}, "PPPP"},
      {"after, 5.5 s where the usual is one", {true, 1'000, 5'500}, "PPNP"},
      {"before, 7 s where the usual is 2.5", {false, 2'500, 7'000}, "PPPP"},
      {"before, 8 s where the usual is 2.5", {false, 2'500, 8'000}, "PNPP"},
      {"after, 8 s where the usual is 2.5", {true, 2'500, 8'000}, "PPNP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedBeside(c.b), c.letters) << c.name;
  }
}

// A unit or two placed among units of its piece that are not is named with them; three are not,
// nor one beside a break.
TEST(NameIslands, NamesAUnitOrTwoPlacedAmongMisfitsOfTheirPiece) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"PPNPNPP", "PPNNNPP"},     {"PPWPNPP", "PPWNNPP"}, {"PPNPPNPP", "PPNNNNPP"},
      {"PPNPPPNPP", "PPNPPPNPP"}, {"NPPP", "NPPP"},       {"PPPN", "PPPN"},
      {"PNPNPNP", "PNNNNNP"},
  };
  for (const auto& c : cases) {
    const std::string before = c.before;
    std::vector<Unit> units;
    std::vector<Placement> placements;
    for (size_t i = 0; i < before.size(); ++i) {
      units.push_back({1'000.0 * static_cast<double>(i), 1'000.0 * static_cast<double>(i) + 500});
      placements.push_back(before[i] == 'P'   ? Placement::kPlaced
                           : before[i] == 'W' ? Placement::kWithoutCounterpart
                                              : Placement::kNotPlaced);
    }
    NameIslands(units, PlainTiming(1, 0), placements);
    EXPECT_EQ(Letters(placements), c.after) << c.before;
  }
  // Across a break, the piece of the unit beside it is another's.
  std::vector<Unit> units;
  for (size_t i = 0; i < 5; ++i) units.push_back({1'000.0 * static_cast<double>(i), 0});
  std::vector<Placement> placements{Placement::kPlaced, Placement::kNotPlaced, Placement::kPlaced,
                                    Placement::kNotPlaced, Placement::kPlaced};
  NameIslands(units, Timing{1, {0, 2'000}, {0, 5'000}}, placements);
  EXPECT_EQ(Letters(placements), "PNPNP");
}

// A stretch without counterpart in a piece, in which a scene fits clearly at an offset that keeps
// the file's order between the units beside the stretch, is set apart as a piece of its own,
// the rest of it either side laid in the cut: units some 30 s apart, 40-49 and 60-69 of scenes the
// film lacks, 50-59 of one it has right after unit 39's, the piece from unit 70 on 600 s earlier.
TEST(PlaceStretchesInOrder, SetsApartASceneThatFitsInTheCutBetweenTheUnitsBesideIt) {
  std::vector<Unit> units;
  std::vector<CueSpan> spans;
  std::mt19937 random(7);
  for (size_t i = 0; i < 100; ++i) {
    // Gaps of their own, so that no stretch meets another's lines where it is.
    const double start = 100'000 + 30'000 * static_cast<double>(i) +
                         std::uniform_real_distribution<double>(0, 20'000)(random);
    units.push_back({start, start + 2'000});
    if (i < 40) spans.push_back(At(start));
    if (i >= 50 && i < 60) spans.push_back(At(start - 300'000));
    if (i >= 70) spans.push_back(At(start - 600'000));
  }
  const Reference reference(spans);
  Timing timing{1, {0, units[70].start}, {0, -600'000}};
  PlaceStretchesInOrder(units, reference, timing);
  ASSERT_EQ(timing.pieces(), 5u);
  EXPECT_EQ(timing.from[1], units[40].start);
  EXPECT_EQ(timing.from[2], units[50].start);
  EXPECT_EQ(timing.from[3], units[60].start);
  EXPECT_EQ(timing.from[4], units[70].start);
  EXPECT_NEAR(timing.offsets[2], -300'000, 1);
  EXPECT_NEAR(timing.offsets[4], -600'000, 1);
  EXPECT_TRUE(timing.Lacking(1));
  EXPECT_FALSE(timing.Lacking(2));
  EXPECT_TRUE(timing.Lacking(3));
  const std::string letters = Letters(PlacementsOf(units, reference, timing));
  EXPECT_EQ(letters.substr(40, 30),
            std::string(10, 'W') + std::string(10, 'P') + std::string(10, 'W'));
  // Where the scene would lie before the unit before the stretch ends, it keeps no order, and
  // nothing is set apart.
  std::vector<CueSpan> early;
  for (size_t i = 0; i < 100; ++i) {
    if (i < 40) early.push_back(At(units[i].start));
    if (i >= 50 && i < 60) early.push_back(At(units[i].start - 600'000));
    if (i >= 70) early.push_back(At(units[i].start - 600'000));
  }
  std::sort(early.begin(), early.end(),
            [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
  Timing kept{1, {0, units[70].start}, {0, -600'000}};
  PlaceStretchesInOrder(units, Reference(early), kept);
  EXPECT_EQ(kept.pieces(), 2u);
}

// A stretch laid in a cut is named as not placed where the cut holds four lines or more that no
// unit placed meets, and as without counterpart where it holds fewer: units 30 s apart, the
// thirty from unit 30 passed over, the piece after them leaving a minute of the film between.
TEST(NameWhatTheCutMayHold, NamesAStretchNotPlacedWhereItsCutHoldsLinesOfItsOwn) {
  for (const int free : {0, 3, 4, 8}) {
    std::vector<Unit> units;
    for (size_t i = 0; i < 100; ++i) {
      const double start = 100'000 + 30'000 * static_cast<double>(i);
      units.push_back({start, start + 2'000});
    }
    constexpr double kAfter = -868'000;  // unit 60 at 1,032,000, a minute after unit 29 ends
    std::vector<CueSpan> spans;
    for (size_t i = 0; i < 100; ++i) {
      if (i < 30) spans.push_back(At(units[i].start));
      if (i >= 60) spans.push_back(At(units[i].start + kAfter));
    }
    for (int k = 0; k < free; ++k) spans.push_back(At(978'000 + 6'000.0 * k));
    std::sort(spans.begin(), spans.end(),
              [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
    const Reference reference(spans);
    const Timing timing{
        1, {0, units[30].start, units[60].start}, {0, 0, kAfter}, {false, true, false}};
    std::vector<Placement> placements = PlacementsOf(units, reference, timing);
    ASSERT_EQ(Letters(placements).substr(30, 30), std::string(30, 'W')) << free;
    NameWhatTheCutMayHold(units, reference, timing, placements);
    EXPECT_EQ(Letters(placements).substr(30, 30), std::string(30, free >= 4 ? 'N' : 'W')) << free;
    EXPECT_EQ(Letters(placements).substr(0, 28), std::string(28, 'P')) << free;
  }
}

// The pieces FindPiecesInCuts leaves of a timing of eighty units (ShortPieceUnits): the first
// thirty at no offset, the thirty after them passed over as lacking, the rest 716 s earlier,
// where the units from 40 on that `pattern` marks A have counterparts 300 s earlier, in the cut
// between the pieces beside the stretch, and those it marks M none.
Timing FoundInCut(const std::string& pattern) {
  const std::vector<Unit> units = ShortPieceUnits(pattern.size());
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i < 30) spans.push_back(At(units[i].start));
    if (i >= 40 && i < 40 + pattern.size() && pattern[i - 40] == 'A') {
      spans.push_back(At(units[i].start - 300'000));
    }
    if (i >= 60) spans.push_back(At(units[i].start - 716'000));
  }
  const Reference reference(spans);
  Timing timing{1, {0, units[30].start, units[60].start}, {0, 0, -716'000}, {false, true, false}};
  FindPiecesInCuts(units, reference, timing);
  return timing;
}

// The part of a stretch passed over that fits clearly in the cut is a piece of its own: the
// units that agree there, two misses apart at most, as one; the rest of the stretch stays passed
// over.
TEST(FindPiecesInCuts, MakesAPieceOfAShortSceneTheFilmHasInTheCut) {
  const struct {
    const char* pattern;
    size_t first, last;  // the scene found, or none where first > last
  } cases[] = {
      {"AAAAAAAA", 40, 47},  {"AAAAAAAAA", 40, 48}, {"AAA", 1, 0},         {"AAAMMAAA", 40, 47},
      {"AAAMMAAAA", 40, 48}, {"AAAMMMAAA", 1, 0},   {"AAAAMMMAAAA", 1, 0}, {"MAAAAAAAM", 41, 47},
  };
  for (const auto& c : cases) {
    const Timing timing = FoundInCut(c.pattern);
    if (c.first > c.last) {
      EXPECT_EQ(timing.pieces(), 3u) << c.pattern;
      continue;
    }
    const std::vector<Unit> units = ShortPieceUnits(std::string(c.pattern).size());
    EXPECT_EQ(timing.pieces(), 5u) << c.pattern;
    if (timing.pieces() != 5) continue;
    EXPECT_EQ(timing.from[2], units[c.first].start) << c.pattern;
    EXPECT_EQ(timing.from[3], units[c.last + 1].start) << c.pattern;
    EXPECT_NEAR(timing.offsets[2], -300'000, 1) << c.pattern;
    EXPECT_EQ(timing.lacking, (std::vector<bool>{false, true, false, true, false})) << c.pattern;
  }
}

}  // namespace
}  // namespace tarvex::align::internal
