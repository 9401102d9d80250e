// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/aligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/shift_subtitles.h"
#include "testing/cue_timings.h"

namespace tarvex {
namespace {

using testing_support::FilmCues;
using testing_support::Recut;
using testing_support::ReferenceFor;
using testing_support::TrueTiming;
using testing_support::WithoutFolds;

constexpr double k25To23976 = 25.0 / 23.976;

// Where `alignment` maps the file's time `t`, in a line whose first stamp is at `line`.
double Mapped(const Alignment& alignment, int64_t t, int64_t line) {
  size_t piece = 0;
  while (piece + 1 < alignment.pieces.size() && line >= alignment.pieces[piece + 1].from) ++piece;
  return alignment.scale * static_cast<double>(t) + alignment.pieces[piece].offset;
}

// How many cues have their start or end mapped further than `tolerance` from where `truth`
// puts them.
int Misplaced(const Alignment& alignment, const std::vector<CueSpan>& cues, const TrueTiming& truth,
              double tolerance) {
  int misplaced = 0;
  for (const CueSpan& cue : cues) {
    for (const int64_t t : {cue.start, cue.end}) {
      if (std::abs(Mapped(alignment, t, cue.start) - truth.Map(t, cue.start)) > tolerance) {
        ++misplaced;
        break;
      }
    }
  }
  return misplaced;
}

// A cue next to a break may fit both sides of it by chance, and go to the wrong one: at most
// this many a break.
constexpr int kMostMisplacedAtABreak = 3;

struct AlignCase {
  const char* name;
  TrueTiming truth;
  Recut recut;
  int file_cues = 1'500;
  double file_kept = 1;  // the share of the reference's cues the file has
  size_t pieces = 1;
  double tolerance = 5;  // milliseconds
};

void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }

class Alignments : public testing::TestWithParam<AlignCase> {};

TEST_P(Alignments, FindTheTrueTiming) {
  const AlignCase& c = GetParam();
  const std::vector<CueSpan> all = WithoutFolds(FilmCues(c.file_cues, 7), c.truth);
  const std::vector<CueSpan> reference = ReferenceFor(all, c.truth, c.recut, 11);
  std::vector<CueSpan> file;
  std::mt19937 random(13);
  for (const CueSpan& cue : all) {
    if (std::uniform_real_distribution<double>(0, 1)(random) < c.file_kept) file.push_back(cue);
  }
  const Alignment found = Align(file, reference);
  EXPECT_EQ(found.pieces.size(), c.pieces);
  EXPECT_LE(Misplaced(found, file, c.truth, c.tolerance),
            kMostMisplacedAtABreak * static_cast<int>(c.truth.breaks.size()));
  EXPECT_GT(found.score, found.chance);
}

// Another translation: other cuts, times a tenth of a second off, lines of its own.
constexpr Recut kOtherTranslation{100, 0.1, 0.1, 0.1, 0.05};

INSTANTIATE_TEST_SUITE_P(
    Core, Alignments,
    testing::Values(
        AlignCase{"Offset", {1, {2'400}, {}}, {}}, AlignCase{"OffsetBack", {1, {-754'321}, {}}, {}},
        AlignCase{"FrameRatesWithAnOffset", {k25To23976, {-1'500}, {}}, {}},
        AlignCase{"OtherFrameRates", {23.976 / 25, {3'000}, {}}, {}},
        AlignCase{"NtscToFilm", {30 / 29.97, {0}, {}}, {}},
        AlignCase{"OneBreak", {1, {1'200, 5'200}, {1'900'000}}, {}, 1'500, 1, 2},
        AlignCase{"TwoBreaks", {1, {0, 95'000, -30'000}, {1'200'000, 2'400'000}}, {}, 1'500, 1, 3},
        AlignCase{"BreakWithDrift", {k25To23976, {1'200, 5'200}, {1'900'000}}, {}, 1'500, 1, 2},
        // A reference cut otherwise: the least squares over a thousand cues still land within
        // a few hundredths of a second.
        AlignCase{
            "OtherTranslation", {k25To23976, {-1'500}, {}}, kOtherTranslation, 1'500, 1, 1, 40},
        AlignCase{"OtherTranslationWithBreaks",
                  {1, {0, 95'000, -30'000}, {1'200'000, 2'400'000}},
                  kOtherTranslation,
                  1'500,
                  1,
                  3,
                  40},
        AlignCase{"FileWithFewerCues", {1, {2'400}, {}}, kOtherTranslation, 1'500, 0.6, 1, 40},
        AlignCase{"FileWithMoreCues", {1, {2'400}, {}}, {100, 0, 0, 0.4, 0}, 1'500, 1, 1, 40},
        AlignCase{"AnEpisode", {24.0 / 25, {-1'500}, {}}, kOtherTranslation, 300, 1, 1, 60}),
    [](const testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST(Align, RefusesTheReferenceOfAnotherFilm) {
  const std::vector<CueSpan> file = FilmCues(1'500, 7);
  for (const uint32_t seed : {21u, 22u, 23u}) {
    const std::vector<CueSpan> other = FilmCues(1'400, seed);
    EXPECT_THROW(Align(file, other), NoMatchError) << seed;
  }
}

TEST(Align, RefusesWhatHoldsNoCues) {
  const std::vector<CueSpan> file = FilmCues(10, 7);
  EXPECT_THROW(Align(file, {}), NoMatchError);
  EXPECT_THROW(Align({}, file), NoMatchError);
}

TEST(Align, SaysTheFrameRatesOfAUsualRatio) {
  const std::vector<CueSpan> file = FilmCues(800, 3);
  const Alignment found = Align(file, ReferenceFor(file, {k25To23976, {0}, {}}, {}, 5));
  ASSERT_TRUE(found.frame_rates.has_value());
  EXPECT_EQ(found.frame_rates->first.numerator, 25);
  EXPECT_EQ(found.frame_rates->second.numerator, 23'976);
  EXPECT_EQ(found.scale, k25To23976);
}

// Random true timings within the search's range, references re-cut as another translation:
// every cue's time is recovered within a tenth of a second, but for at most three cues next to
// each break, which fit both sides of it by chance and may go to the wrong one.
TEST(Align, RecoversRandomTimings) {
  const double scales[] = {1, 1, 1, k25To23976, 1 / k25To23976, 25.0 / 24, 24.0 / 25, 30 / 29.97};
  std::mt19937 random(2026);
  for (int trial = 0; trial < 20; ++trial) {
    const auto pick = [&random](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    const std::vector<CueSpan> film = FilmCues(1'000, static_cast<uint32_t>(100 + trial));
    TrueTiming truth;
    truth.scale = scales[static_cast<size_t>(pick(0, 8))];
    truth.offsets = {std::round(pick(-3'000'000, 3'000'000))};
    const int breaks = static_cast<int>(pick(0, 3));
    for (int b = 0; b < breaks; ++b) {
      // Breaks at least a hundred cues apart, each moving the rest by up to ten minutes.
      truth.breaks.push_back(film[static_cast<size_t>(150 + 350 * b + pick(0, 200))].start);
      const double next = truth.offsets.back() + std::round(pick(-600'000, 600'000));
      truth.offsets.push_back(std::clamp(next, -3'500'000.0, 3'500'000.0));
    }
    const std::vector<CueSpan> cues = WithoutFolds(film, truth);
    const std::vector<CueSpan> reference =
        ReferenceFor(cues, truth, kOtherTranslation, static_cast<uint32_t>(trial));
    const Alignment found = Align(cues, reference);
    EXPECT_LE(Misplaced(found, cues, truth, 100), kMostMisplacedAtABreak * breaks)
        << "trial " << trial;
  }
}

// The change the pass makes is the alignment's: each piece from its time on, exactly rounded.
TEST(AlignmentChange, MapsEachLineByItsPiece) {
  Alignment alignment;
  alignment.pieces = {{0, 1'000.4}, {60'000, -5'000}};
  const std::string text =
      "1\r\n00:00:10,000 --> 00:00:11,000\r\nA\r\n\r\n"
      "2\r\n00:01:10,000 --> 00:01:11,500\r\nB\r\n";
  EXPECT_EQ(ShiftText(text, alignment.Change()),
            "1\r\n00:00:11,000 --> 00:00:12,000\r\nA\r\n\r\n"
            "2\r\n00:01:05,000 --> 00:01:06,500\r\nB\r\n");
  alignment.frame_rates = std::pair{FrameRate{25, 1}, FrameRate{23'976, 1'000}};
  alignment.scale = k25To23976;
  EXPECT_EQ(ShiftText(text, alignment.Change()),
            "1\r\n00:00:11,427 --> 00:00:12,470\r\nA\r\n\r\n"
            "2\r\n00:01:07,990 --> 00:01:09,554\r\nB\r\n");
}

}  // namespace
}  // namespace tarvex
