// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/aligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/shift_subtitles.h"
#include "testing/alignment_checks.h"
#include "testing/cue_timings.h"
#include "testing/error_message.h"

namespace tarvex::align {
namespace {

using testing_support::FilmCues;
using testing_support::FilmCuesWithPauses;
using testing_support::k25To23976;
using testing_support::kOtherTranslation;
using testing_support::kSpeechLike;
using testing_support::Recut;
using testing_support::ReferenceFor;
using testing_support::TrueTiming;
using testing_support::WithoutFolds;
using testing_support::WorstError;

struct AlignCase {
  const char* name;
  TrueTiming truth;  // its breaks fall before the cues named in `breaks_before`
  std::vector<size_t> breaks_before;
  Recut recut;
  double tolerance;  // how far, in milliseconds, any cue may land from where it belongs
  int file_cues = 1'500;
  double file_kept = 1;  // the share of the reference's cues the file has
};

void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }

class Alignments : public testing::TestWithParam<AlignCase> {};

// Every cue lands where it belongs, those next to a break too, and the timing claims no part
// that the truth has not: no scale where it has none, no break more.
TEST_P(Alignments, FindTheTrueTiming) {
  const AlignCase& c = GetParam();
  TrueTiming truth = c.truth;
  const std::vector<CueSpan> film = FilmCuesWithPauses(c.file_cues, 7, c.breaks_before);
  for (const size_t cue : c.breaks_before) truth.breaks.push_back(film[cue].start);
  const std::vector<CueSpan> all = WithoutFolds(film, truth);
  const std::vector<CueSpan> reference = ReferenceFor(all, truth, c.recut, 11);
  std::vector<CueSpan> file;
  std::mt19937 random(13);
  for (const CueSpan& cue : all) {
    if (std::uniform_real_distribution<double>(0, 1)(random) < c.file_kept) file.push_back(cue);
  }
  const Alignment found = Align(file, reference);
  EXPECT_EQ(found.pieces.size(), truth.offsets.size());
  EXPECT_LE(WorstError(found, file, truth), c.tolerance);
  if (truth.scale == 1) {
    EXPECT_EQ(found.scale, 1);
    EXPECT_FALSE(found.frame_rates.has_value());
  }
  EXPECT_TRUE(found.unmatched.empty());
  EXPECT_GE(found.agreeing, found.needed);
}

INSTANTIATE_TEST_SUITE_P(
    Core, Alignments,
    testing::Values(
        AlignCase{"Offset", {1, {2'400}, {}}, {}, {}, 2},
        AlignCase{"OffsetBack", {1, {-754'321}, {}}, {}, {}, 2},
        AlignCase{"FrameRatesWithAnOffset", {k25To23976, {-1'500}, {}}, {}, {}, 2},
        AlignCase{"OtherFrameRates", {23.976 / 25, {3'000}, {}}, {}, {}, 2},
        AlignCase{"NtscToFilm", {30 / 29.97, {0}, {}}, {}, {}, 2},
        AlignCase{"OneBreak", {1, {1'200, 5'200}, {}}, {700}, {}, 2},
        AlignCase{"TwoBreaks", {1, {0, 95'000, -30'000}, {}}, {500, 1'000}, {}, 2},
        AlignCase{"BreakWithDrift", {k25To23976, {1'200, 5'200}, {}}, {700}, {}, 2},
        // A reference cut otherwise: the least squares over many cues still land within a few
        // hundredths of a second, at the breaks too.
        AlignCase{"OtherTranslation", {k25To23976, {-1'500}, {}}, {}, kOtherTranslation, 20},
        AlignCase{"OtherTranslationWithBreaks",
                  {1, {0, 95'000, -30'000}, {}},
                  {500, 1'000},
                  kOtherTranslation,
                  20},
        AlignCase{"FileWithFewerCues", {1, {2'400}, {}}, {}, kOtherTranslation, 20, 1'500, 0.6},
        AlignCase{"FileWithMoreCues", {1, {2'400}, {}}, {}, {100, 0, 0, 0.4, 0}, 20},
        AlignCase{"AnEpisode", {24.0 / 25, {-1'500}, {}}, {}, kOtherTranslation, 40, 300},
        // The speech found in a film: its starts less sharp than a subtitler's.
        AlignCase{"SpeechWithBreaks", {1, {-3'000, 40'000}, {}}, {800}, kSpeechLike, 60},
        // A film cut for a broadcast, a scene or two every quarter of an hour: thirteen pieces,
        // each found, each at its own offset.
        AlignCase{"TwelveCuts",
                  {1,
                   {0, 31'000, 45'000, 93'000, 120'000, 161'000, 188'000, 230'000, 262'000, 301'000,
                    344'000, 369'000, 410'000},
                   {}},
                  {150, 270, 390, 510, 630, 750, 870, 990, 1'110, 1'230, 1'350, 1'470},
                  kOtherTranslation,
                  20,
                  1'600}),
    [](const testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// Random true timings within the search's range (a usual ratio or none, an offset of up to 50
// minutes, up to two breaks at pauses moving the rest by up to ten minutes), against a subtitle
// reference cut otherwise: every cue lands within 20 ms of where it belongs, those next to
// each break too.
TEST(Align, RecoversRandomTimingsToTwentyMilliseconds) {
  const double scales[] = {1, 1, 1, k25To23976, 1 / k25To23976, 25.0 / 24, 24.0 / 25, 30 / 29.97};
  std::mt19937 random(2026);
  const auto pick = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  for (int trial = 0; trial < 24; ++trial) {
    TrueTiming truth;
    truth.scale = scales[static_cast<size_t>(pick(0, 8))];
    truth.offsets = {std::round(pick(-3'000'000, 3'000'000))};
    std::vector<size_t> before;
    const int breaks = static_cast<int>(pick(0, 3));
    for (int b = 0; b < breaks; ++b)
      before.push_back(static_cast<size_t>(150 + 350 * b + pick(0, 200)));
    const std::vector<CueSpan> film =
        FilmCuesWithPauses(1'000, static_cast<uint32_t>(100 + trial), before);
    for (const size_t cue : before) {
      truth.breaks.push_back(film[cue].start);
      const double next = truth.offsets.back() + std::round(pick(-600'000, 600'000));
      truth.offsets.push_back(std::clamp(next, -3'500'000.0, 3'500'000.0));
    }
    const std::vector<CueSpan> cues = WithoutFolds(film, truth);
    const std::vector<CueSpan> reference =
        ReferenceFor(cues, truth, {40, 0.1, 0.1, 0.1, 0.05}, static_cast<uint32_t>(trial));
    const Alignment found = Align(cues, reference);
    EXPECT_LE(WorstError(found, cues, truth), 20) << "trial " << trial;
    EXPECT_EQ(found.pieces.size(), truth.offsets.size()) << "trial " << trial;
  }
}

// A frame-rate change is found where the drift it mends shows, on a short file too: 24 frames
// on a film at 23.976 move the last cue of seven minutes by 0.4 s.
TEST(Align, FindsAFrameRateChangeWhereItShows) {
  const std::vector<CueSpan> file = FilmCues(82, 5);
  const TrueTiming truth{24.0 / 23.976, {1'000}, {}};
  const Alignment found = Align(file, ReferenceFor(file, truth, {20, 0, 0, 0.05, 0}, 5));
  ASSERT_TRUE(found.frame_rates.has_value());
  EXPECT_EQ(found.frame_rates->first.numerator, 24);
  EXPECT_EQ(found.frame_rates->second.numerator, 23'976);
  EXPECT_EQ(found.scale, 24.0 / 23.976);
  EXPECT_LE(WorstError(found, file, truth), 20);
}

// A long film at another frame rate, against speech crowded with other voices (a start every
// second or so): the sample of pairs that the first look at each ratio counts holds a handful
// of units there, whose peak at the right ratio chance's peaks at others match, and the look
// is taken again with more. Each frame rate, every cue within a quarter of a second.
TEST(Align, FindsAFrameRateAgainstCrowdedSpeech) {
  for (const double scale : {25.0 / 23.976, 24.0 / 25, 30 / 29.97}) {
    SCOPED_TRACE(scale);
    const std::vector<CueSpan> file = FilmCues(3'000, 49'000);
    const TrueTiming truth{scale, {40'000}, {}};
    std::vector<CueSpan> reference = ReferenceFor(file, truth, kSpeechLike, 49);
    // Talk of the reference's own: a span in each two seconds.
    std::mt19937 talk(49);
    const int64_t to = reference.back().end;
    for (int64_t t = 0; t < to; t += 2'000) {
      const int64_t at = t + std::uniform_int_distribution<int64_t>(0, 1'500)(talk);
      reference.push_back({at, at + std::uniform_int_distribution<int64_t>(300, 1'200)(talk)});
    }
    std::sort(reference.begin(), reference.end(),
              [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
    const Alignment found = Align(file, reference, ReferenceKind::kSpeech);
    EXPECT_EQ(found.scale, scale);
    EXPECT_LE(WorstError(found, file, truth), 250);
  }
}

// A scale that is no usual ratio, near one: found by refining the ratio's, which reaches a per
// cent either way, every cue within 20 ms. (The way there may take a break that the truth has
// not, both pieces then at the same scale and their offsets within a few milliseconds: not
// judged here.)
TEST(Align, FindsAScaleOfItsOwnNearAUsualRatio) {
  const struct {
    double scale;
    int cues;
  } cases[] = {{1.002, 500}, {1.0015, 300}, {1.0015, 500}, {0.998, 300}};
  for (const auto& c : cases) {
    // Told by a stream: a chain of `+` on strings here is what GCC 12 at -O3 takes for an
    // overlapping copy, falsely.
    SCOPED_TRACE(testing::Message() << "x" << c.scale << ", " << c.cues << " cues");
    const TrueTiming truth{c.scale, {2'400}, {}};
    const std::vector<CueSpan> file = FilmCues(c.cues, 7);
    const Alignment found = Align(file, ReferenceFor(file, truth, kOtherTranslation, 11));
    EXPECT_NEAR(found.scale, c.scale, 1e-4);
    EXPECT_FALSE(found.frame_rates.has_value());
    EXPECT_LE(WorstError(found, file, truth), 20);
    EXPECT_TRUE(found.unmatched.empty());
  }
}

// A scale refined off its ratio is taken where it moves some cue by 40 ms or more, which no
// viewer sees below, and where it lays the cues better by 10 nats, as told by their distances
// to the reference's starts: twenty cues over two minutes, drifting by `drift` across the file
// against a reference whose starts lie `jitter` either side, by turns.
TEST(Align, RefinesAScaleOnlyWhereItShowsAndEarnsItsPlace) {
  const std::vector<CueSpan> file = FilmCues(20, 77);
  const auto length = static_cast<double>(file.back().end);
  const struct {
    double drift, jitter;
    bool refined;
  } cases[] = {
      // Exact starts, where any drift is evidence enough: its size decides.
      {30, 0, false},
      {35, 0, false},
      {45, 0, true},
      {55, 0, true},
      // Sixty milliseconds: the starts' jitter decides, by the evidence the scale brings (19.6
      // nats at 6 ms, 14.9 at 8, 11.7 at 10, 9.5 at 12, 7.8 at 14, 6.5 at 16).
      {60, 6, true},
      {60, 8, true},
      {60, 10, true},
      {60, 12, false},
      {60, 14, false},
      {60, 16, false},
  };
  for (const auto& c : cases) {
    const TrueTiming truth{1 + c.drift / length, {3'000}, {}};
    std::vector<CueSpan> reference;
    for (size_t i = 0; i < file.size(); ++i) {
      const int64_t start =
          std::llround(truth.Map(file[i].start, file[i].start) + (i % 2 ? c.jitter : -c.jitter));
      reference.push_back({start, start + file[i].end - file[i].start});
    }
    const Alignment found = Align(file, reference);
    SCOPED_TRACE(std::to_string(c.drift) + " ms drift, " + std::to_string(c.jitter) + " ms jitter");
    EXPECT_FALSE(found.frame_rates.has_value());
    if (c.refined) {
      EXPECT_NEAR(found.scale, truth.scale, 5e-5);
      EXPECT_LE(WorstError(found, file, truth), 10);
    } else {
      EXPECT_EQ(found.scale, 1);
    }
  }
}

// The count a match needs is such that the piece holding most of the agreeing cues stands on
// its own: the other pieces' agreeing cues count on top of what it needs alone. Two pieces of
// 700 and 800 cues, every cue on its counterpart: more than 800 are needed.
TEST(Align, NeedsEachPieceToStandOnItsOwnBesideTheOthers) {
  TrueTiming truth{1, {1'200, 5'200}, {}};
  const std::vector<CueSpan> film = FilmCuesWithPauses(1'500, 7, {700});
  truth.breaks.push_back(film[700].start);
  const std::vector<CueSpan> cues = WithoutFolds(film, truth);
  const Alignment found = Align(cues, ReferenceFor(cues, truth, {}, 11));
  ASSERT_EQ(found.pieces.size(), 2u);
  EXPECT_EQ(found.agreeing, 1'500u);
  EXPECT_GT(found.needed, 800u);
  EXPECT_LT(found.needed, 1'000u);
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
}  // namespace tarvex::align

namespace tarvex::align {
namespace {

// The cues of a subtitler, who starts each up to a quarter of a second before its line is heard,
// against the speech a detector finds: a file in time is in time, not late by the lead; the same
// reference taken for another subtitler's cues would move it; and a file that is out of time is
// moved by what it is out, the lead aside.
TEST(Align, TakesNoLeadBeforeSpeechForAnOffset) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<CueSpan> cues = testing_support::FilmCues(900, 500 + seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> lead(0, 250);
    std::vector<CueSpan> heard;
    for (const CueSpan& cue : cues) {
      const int64_t by = lead(random);
      heard.push_back({cue.start + by, cue.end + by});
    }
    const std::vector<CueSpan> speech =
        testing_support::ReferenceFor(heard, {}, {40, 0.3, 0.2, 0.15, 0.2}, seed);
    EXPECT_TRUE(Align(cues, speech, ReferenceKind::kSpeech).ChangesNothing());
    EXPECT_FALSE(Align(cues, speech, ReferenceKind::kSubtitles).ChangesNothing());
    std::vector<CueSpan> early = cues;
    for (CueSpan& cue : early) cue.start -= 7'000, cue.end -= 7'000;
    const Alignment moved = Align(early, speech, ReferenceKind::kSpeech);
    ASSERT_EQ(moved.pieces.size(), 1u);
    EXPECT_NEAR(moved.pieces[0].offset, 7'000, 250);
  }
}

// Against speech, a file whose every cue starts the same time before its line is in time while
// that lead is at most a quarter of a second, within which its starts still agree with the
// speech's; one that starts later than the speech, while it is at most a tenth of a second late,
// which no viewer sees.
TEST(Align, TakesNoOffsetWithinATenthOfASecondOfTheLead) {
  const std::vector<CueSpan> cues = FilmCues(300, 41);
  const struct {
    int64_t lead;  // how long before its line each cue starts
    bool in_time;
  } cases[] = {{0, true},   {250, true},  {251, false},  {300, false},
               {-30, true}, {-100, true}, {-101, false}, {-150, false}};
  for (const auto& c : cases) {
    std::vector<CueSpan> speech;
    for (const CueSpan& cue : cues) speech.push_back({cue.start + c.lead, cue.end + c.lead});
    const Alignment found = Align(cues, speech, ReferenceKind::kSpeech);
    EXPECT_EQ(found.ChangesNothing(), c.in_time) << c.lead;
    ASSERT_EQ(found.pieces.size(), 1u) << c.lead;
    if (!c.in_time) {
      EXPECT_NEAR(found.pieces[0].offset, static_cast<double>(c.lead), 1) << c.lead;
    }
  }
}

// An alignment changes nothing only where it is one piece, at an offset that rounds to no
// millisecond, at the scale of one, with no frame rates to convert.
Alignment Made(double scale, std::optional<std::pair<FrameRate, FrameRate>> frame_rates,
               std::vector<Alignment::Piece> pieces) {
  Alignment alignment;
  alignment.scale = scale;
  alignment.frame_rates = frame_rates;
  alignment.pieces = std::move(pieces);
  return alignment;
}

TEST(Alignment, ChangesNothingOnlyWhereEveryTimeStaysAsItIs) {
  const struct {
    const char* name;
    Alignment alignment;
    bool nothing;
  } cases[] = {
      {"no offset", Made(1, std::nullopt, {{0, 0}}), true},
      {"0.4 ms late", Made(1, std::nullopt, {{0, 0.4}}), true},
      {"0.4 ms early", Made(1, std::nullopt, {{0, -0.4}}), true},
      {"0.5 ms late", Made(1, std::nullopt, {{0, 0.5}}), false},
      {"0.6 ms late", Made(1, std::nullopt, {{0, 0.6}}), false},
      {"0.6 ms early", Made(1, std::nullopt, {{0, -0.6}}), false},
      {"a second late", Made(1, std::nullopt, {{0, 1'000}}), false},
      {"two pieces of no offset", Made(1, std::nullopt, {{0, 0}, {60'000, 0}}), false},
      {"a scale", Made(1.001, std::nullopt, {{0, 0}}), false},
      {"frame rates", Made(1, std::pair{FrameRate{25, 1}, FrameRate{25, 1}}, {{0, 0}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.alignment.ChangesNothing(), c.nothing) << c.name;
}

// A timing is written only where its cues' own evidence places at least half of those that lie
// within the reference's time: here the reference has the counterparts of `placed` of the 200
// cues after the twentieth, and a line of its own after the file's last; the first twenty lie
// before it begins, and count for nothing.
TEST(Align, PlacesAtLeastHalfOfTheCuesWithinTheReferencesTime) {
  const std::vector<CueSpan> cues = FilmCues(220, 43);
  for (const size_t placed : {99u, 100u, 101u}) {
    std::vector<CueSpan> reference(cues.begin() + 20,
                                   cues.begin() + 20 + static_cast<ptrdiff_t>(placed));
    reference.push_back({cues.back().end + 10'000, cues.back().end + 12'000});
    const std::optional<std::string> error = testing_support::ErrorMessage<NoMatchError>(
        [&] { EXPECT_TRUE(Align(cues, reference).ChangesNothing()) << placed; });
    if (placed >= 100) {
      EXPECT_EQ(error, std::nullopt) << placed;
    } else {
      ASSERT_TRUE(error) << placed;
      EXPECT_TRUE(
          error->starts_with("only 99 of its 200 cues within the reference's time are "
                             "placed by their own evidence"))
          << *error;
    }
  }
}

// A file seventy minutes early is refused as beyond the hour a match looks only where, moved out
// of reach, it matches as a match must: as many of its cues as its piece needs to stand on its
// own, and beyond the decoys that are not moved. Here `true_cues` of the `cues` of an excerpt
// keep their counterparts, the others each a second or two off.
TEST(Align, TellsTheHourStoppedAMatchOnlyWhereTheMatchBeyondItWouldStand) {
  const std::vector<CueSpan> film = FilmCues(1'500, 7);
  const struct {
    size_t cues, true_cues;
    bool beyond;
  } cases[] = {
      {12, 10, false}, {12, 11, true}, {16, 11, false}, {16, 12, true},
      {20, 12, false}, {20, 13, true}, {30, 16, false}, {30, 17, true},
  };
  for (const auto& c : cases) {
    std::vector<CueSpan> file(film.begin() + 900,
                              film.begin() + 900 + static_cast<ptrdiff_t>(c.cues));
    for (size_t j = 0; j < c.cues; ++j) {
      const int64_t off =
          (j * 7 % c.cues) < c.true_cues ? 0 : 600 + static_cast<int64_t>(j * 1'237 % 3'000);
      file[j].start += off - 4'200'000, file[j].end += off - 4'200'000;
    }
    const std::optional<std::string> error =
        testing_support::ErrorMessage<NoMatchError>([&] { Align(file, film); });
    ASSERT_TRUE(error) << c.cues << " " << c.true_cues;
    EXPECT_EQ(error->starts_with("does not match the reference within an hour either way"),
              c.beyond)
        << c.cues << " " << c.true_cues << ": " << *error;
  }
}

}  // namespace
}  // namespace tarvex::align
