// SPDX-License-Identifier: GPL-3.0-or-later
// The aligner is right or refuses: what cannot be told is refused with its reason, cues without a
// counterpart keep the timing beside them, and no part of a timing is claimed that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "core/shift_subtitles.h"
#include "testing/alignment_checks.h"
#include "testing/cue_timings.h"

namespace tarvex::align {
namespace {

using testing_support::Excerpt;
using testing_support::FilmCues;
using testing_support::kOtherTranslation;
using testing_support::kSpeechLike;
using testing_support::Mapped;
using testing_support::Recut;
using testing_support::ReferenceFor;
using testing_support::Refusal;
using testing_support::TrueTiming;
using testing_support::WorstError;

// What cannot be told is refused, with its reason: a file of another film, however small and
// however long the reference; too few cues, or all at one time; lines that repeat, which fit as
// well a line on; a reference out of reach.
TEST(Align, RefusesWhatCannotBeTold) {
  const std::vector<CueSpan> film = FilmCues(1'500, 7);
  const std::vector<CueSpan> other = FilmCues(1'800, 8);
  std::vector<CueSpan> short_file = Excerpt(FilmCues(1'000, 9), 300, 82);
  for (CueSpan& cue : short_file) cue.start -= 1'500'000, cue.end -= 1'500'000;
  std::vector<CueSpan> piled(92, CueSpan{600'000, 602'000});
  std::vector<CueSpan> song;
  for (int64_t k = 0; k < 60; ++k) song.push_back({60'000 + 3'000 * k, 62'500 + 3'000 * k});
  // Thirty cues of another film and sixty more at one time, where a cue of the reference
  // starts: the pile agrees all at once, or not at all, and is one time of thirty-one.
  std::vector<CueSpan> padded = Excerpt(film, 400, 30);
  for (int k = 0; k < 60; ++k) padded.push_back({padded[15].start, padded[15].start + 1'500 + k});
  // Seventy minutes early: a match looks an hour either way.
  std::vector<CueSpan> beyond_the_hour = Excerpt(film, 900, 300);
  for (CueSpan& cue : beyond_the_hour) cue.start -= 4'200'000, cue.end -= 4'200'000;
  std::vector<CueSpan> far_off = Excerpt(film, 0, 300);
  for (CueSpan& cue : far_off) cue.start += 20'000'000, cue.end += 20'000'000;
  const struct {
    const char* name;
    std::vector<CueSpan> file, reference;
    const char* refusal;
  } cases[] = {
      {"another film", film, other, "does not match the reference: at best "},
      {"a few cues of another film", Excerpt(film, 700, 14), other,
       "does not match the reference: at best "},
      {"seven minutes of another film", short_file, ReferenceFor(other, {}, kSpeechLike, 3),
       "does not match the reference: at best "},
      {"one cue", Excerpt(film, 10, 1), film,
       "too few cues to tell where they belong: they start at 1 time, and at least 6 are needed"},
      {"five cues", Excerpt(film, 10, 5), film,
       "too few cues to tell where they belong: they start at 5 different times, and at least 6 "
       "are needed"},
      {"another film's cues with a pile at one time", padded, other,
       "does not match the reference: at best "},
      {"cues all at one time", piled, film,
       "too few cues to tell where they belong: they start at 1 time, and at least 6 are needed"},
      {"a song", song, ReferenceFor(song, {1, {3'500}, {}}, {150, 0, 0, 0.15, 0}, 5),
       "matches the reference two ways about as well, as lines that repeat do: "},
      {"beyond the hour", beyond_the_hour, film,
       "does not match the reference within an hour either way, as far as a match looks, but "
       "moved 121 minutes, 300 of its 300 cues start where the reference's do: shift it within "
       "an hour of the reference first, then match it"},
      {"out of reach", far_off, film,
       "does not match the reference: no cue of the reference starts within an hour of its cues"},
      {"an empty reference", film, {}, "the reference holds no cues to match against"},
      {"an empty file", {}, film, "no cues to match"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Refusal(c.file, c.reference).starts_with(c.refusal))
        << c.name << ": " << Refusal(c.file, c.reference);
  }
}

// A second timing that lays four fifths as many of the cues on starts of the reference as the
// timing found, each of them half a second or more from where the found one puts it, makes the
// match ambiguous; fewer do not. The reference repeats a share of its lines, by every
// thirty-seventh, two minutes on or nine tenths of a second on: the nearest that a second
// candidate lies to the first.
TEST(Align, RefusesASecondTimingOfFourFifthsTheAgreement) {
  const std::vector<CueSpan> file = FilmCues(300, 51);
  const TrueTiming truth{1, {5'000}, {}};
  const struct {
    int64_t later;
    int share;  // of the lines repeated, in hundredths
    bool refused;
  } cases[] = {
      {120'000, 70, false}, {120'000, 75, false}, {120'000, 85, true}, {120'000, 100, true},
      {900, 70, false},     {900, 75, false},     {900, 80, true},     {900, 85, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.share) + "% repeated " + std::to_string(c.later) + " ms on");
    std::vector<CueSpan> reference = ReferenceFor(file, truth, {20, 0, 0, 0, 0}, 51);
    const size_t lines = reference.size();
    for (size_t i = 0; i < lines; ++i) {
      if (static_cast<int>(i * 37 % 100) < c.share) {
        reference.push_back({reference[i].start + c.later, reference[i].end + c.later});
      }
    }
    const std::string refusal = Refusal(file, reference);
    if (c.refused) {
      EXPECT_TRUE(refusal.starts_with(
          "matches the reference two ways about as well, as lines that repeat do: 300 of its 300 "
          "cues start where the reference's do at +5.000 s, and "))
          << refusal;
    } else {
      const Alignment found = Align(file, reference);
      EXPECT_LE(WorstError(found, file, truth), 25);
      EXPECT_EQ(found.pieces.size(), 1u);
    }
  }
}

// Excerpts of another film of every size are refused, while excerpts of the film itself, from
// forty cues up, are matched right; smaller ones may be refused (among a dozen cues, chance
// lays half of them on starts of the reference somewhere within the hour either way), but are
// never matched wrong.
TEST(Align, TellsExcerptsOfTheFilmFromThoseOfAnother) {
  for (const size_t count : {12u, 16u, 24u, 40u, 80u, 160u}) {
    int matched = 0;
    for (uint32_t seed = 0; seed < 8; ++seed) {
      const std::vector<CueSpan> film = FilmCues(1'500, 100 + seed);
      const size_t from = 97 * seed % (1'500 - count);
      const std::vector<CueSpan> excerpt = Excerpt(film, from, count);
      SCOPED_TRACE(std::to_string(count) + " cues, seed " + std::to_string(seed));
      EXPECT_THROW(Align(excerpt, FilmCues(1'400, 200 + seed)), NoMatchError);
      const TrueTiming truth{1, {-300'000.0 + 71'000 * seed}, {}};
      try {
        const Alignment found = Align(excerpt, ReferenceFor(film, truth, kOtherTranslation, seed));
        EXPECT_LE(WorstError(found, excerpt, truth), 60);
        ++matched;
      } catch (const NoMatchError& error) {
        EXPECT_LT(count, 40u) << error.what();
      }
    }
    // From two dozen cues, half at least.
    if (count >= 24) {
      EXPECT_GE(matched, 4) << count << " cues";
    }
  }
}

// A reference that covers only part of the file: the cues without a counterpart keep the
// timing of the piece beside them, and are named; none is laid back over the others.
TEST(Align, KeepsTheTimingOfCuesWithoutACounterpart) {
  const std::vector<CueSpan> film = FilmCues(1'500, 21);
  const int64_t middle = film[750].start;
  const struct {
    const char* name;
    TrueTiming truth;
    bool keep_first_half;  // else keep what lies at or after the film's new start
    Recut recut;
    int64_t unmatched_from, unmatched_to;
  } cases[] = {
      {"a reference of the first half",
       {1, {-7'300}, {}},
       true,
       kOtherTranslation,
       middle,
       film.back().start},
      {"a film cut at half its length",
       {1, {64'000}, {}},
       true,
       kSpeechLike,
       middle,
       film.back().start},
      {"a film that lacks its first 20 minutes",
       {1, {-1'200'000 + 2'500}, {}},
       false,
       kSpeechLike,
       film.front().start,
       1'197'500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CueSpan> reference;
    for (const CueSpan& cue : ReferenceFor(film, c.truth, c.recut, 5)) {
      if (c.keep_first_half ? cue.start < c.truth.Map(middle, middle) : cue.start >= 0) {
        reference.push_back(cue);
      }
    }
    const Alignment found = Align(film, reference);
    EXPECT_EQ(found.pieces.size(), 1u);
    EXPECT_EQ(found.scale, 1);
    EXPECT_LE(WorstError(found, film, c.truth), 60);
    ASSERT_EQ(found.unmatched.size(), 1u);
    // From the first cue without a counterpart, give or take the few next to it that fall near a
    // start by chance, to the last.
    EXPECT_NEAR(static_cast<double>(found.unmatched[0].from), static_cast<double>(c.unmatched_from),
                30'000);
    EXPECT_NEAR(static_cast<double>(found.unmatched[0].to), static_cast<double>(c.unmatched_to),
                30'000);
  }
}

// A stretch at the file's end that repeats an earlier scene (a recap the reference has not) fits
// that scene; but what comes later in the file stays later: no piece is laid back over another,
// and the stretch keeps the timing before it, named as without a counterpart.
TEST(Align, LaysNoPieceBackOverAnother) {
  const std::vector<CueSpan> film = FilmCues(600, 23);
  const TrueTiming truth{1, {-2'000}, {}};
  const std::vector<CueSpan> reference = ReferenceFor(film, truth, kOtherTranslation, 23);
  std::vector<CueSpan> file = film;
  const int64_t recap_at = film.back().end + 10'000 - film[450].start;
  for (size_t i = 450; i < 540; ++i)
    file.push_back({film[i].start + recap_at, film[i].end + recap_at});
  const Alignment found = Align(file, reference);
  double previous = -1;
  for (const CueSpan& cue : file) {
    const double mapped = Mapped(found, cue.start, cue.start);
    EXPECT_GE(mapped, previous) << cue.start;
    previous = mapped;
  }
  EXPECT_EQ(found.pieces.size(), 1u);
  ASSERT_EQ(found.unmatched.size(), 1u);
  EXPECT_EQ(found.unmatched[0].from, film[450].start + recap_at);
  EXPECT_EQ(found.unmatched[0].to, film[539].start + recap_at);
}

// A plain offset is a plain offset, whatever the reference: no scale, no frame rates, no break,
// nothing said to lack a counterpart; on a short file too, and where the reference's speech is
// faint for a third of the film.
TEST(Align, ClaimsNoPartThatIsNotThere) {
  for (uint32_t seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TrueTiming truth{1, {-420'000.0 + 151'000 * seed}, {}};
    const std::vector<CueSpan> film = FilmCues(1'500, 300 + seed);
    const std::vector<CueSpan> short_film = FilmCues(100 + 20 * static_cast<int>(seed), 400 + seed);
    std::vector<CueSpan> faint;
    std::mt19937 random(seed);
    for (const CueSpan& cue : ReferenceFor(film, truth, kSpeechLike, seed)) {
      if (cue.start < truth.Map(film[1'000].start, 0) ||
          std::uniform_real_distribution<double>(0, 1)(random) < 0.3) {
        faint.push_back(cue);
      }
    }
    for (const auto& [file, reference] :
         {std::pair{film, ReferenceFor(film, truth, kSpeechLike, seed)},
          std::pair{short_film, ReferenceFor(short_film, truth, kOtherTranslation, seed)},
          std::pair{film, faint}}) {
      const Alignment found = Align(file, reference);
      EXPECT_EQ(found.scale, 1);
      EXPECT_FALSE(found.frame_rates.has_value());
      EXPECT_EQ(found.pieces.size(), 1u);
      EXPECT_TRUE(found.unmatched.empty());
      EXPECT_LE(WorstError(found, file, truth), 60);
    }
  }
}

// Talk of others in the reference between its lines (a crowd, a radio) does not hide the
// lines themselves.
TEST(Align, MatchesAReferenceCrowdedWithOtherVoices) {
  const std::vector<CueSpan> file = FilmCues(900, 31);
  const TrueTiming truth{1, {12'345}, {}};
  std::vector<CueSpan> reference = ReferenceFor(file, truth, {120, 0.4, 0.2, 0.3, 0.9}, 31);
  std::mt19937 random(31);
  for (int64_t t = 0; t < file.back().end; t += 2'000) {
    const int64_t at = t + std::uniform_int_distribution<int64_t>(0, 1'500)(random);
    reference.push_back({at, at + std::uniform_int_distribution<int64_t>(300, 1'200)(random)});
  }
  const Alignment found = Align(file, reference);
  EXPECT_EQ(found.pieces.size(), 1u);
  EXPECT_LE(WorstError(found, file, truth), 60);
}

// Cues piled at one time count once, however many: a file of a hundred thousand of them is
// refused as too few, and a file of twenty thousand within 24 minutes is matched right or
// refused, never matched wrong.
TEST(Align, WeighsCuesThatStartTogetherOnce) {
  EXPECT_THROW(Align(std::vector<CueSpan>(100'000, CueSpan{60'000, 62'000}), FilmCues(1'000, 3)),
               NoMatchError);
  std::vector<CueSpan> dense;
  std::mt19937 random(5);
  for (int i = 0; i < 20'000; ++i) {
    const int64_t at = std::uniform_int_distribution<int64_t>(0, 24 * 60'000)(random);
    dense.push_back({at, at + 2'000});
  }
  const TrueTiming truth{1, {-4'000}, {}};
  try {
    const Alignment found = Align(dense, ReferenceFor(dense, truth, {}, 5));
    EXPECT_LE(WorstError(found, dense, truth), 1'000);
  } catch (const NoMatchError&) {
  }
}

// The decision is the same on every run: the decoys' shuffles are seeded.
TEST(Align, DecidesTheSameOnEveryRun) {
  const std::vector<CueSpan> file = Excerpt(FilmCues(1'500, 41), 200, 30);
  const std::vector<CueSpan> reference =
      ReferenceFor(FilmCues(1'500, 41), {1, {5'000}, {}}, kSpeechLike, 41);
  const std::string first = Refusal(file, reference);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Refusal(file, reference), first);
}

}  // namespace
}  // namespace tarvex::align
