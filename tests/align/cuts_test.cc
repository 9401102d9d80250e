// SPDX-License-Identifier: GPL-3.0-or-later
// Two cuts of one film: every cue is placed where its own evidence puts it, or named, or the file
// is refused; a scene the film lacks is laid in order in the cut, never over its neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "core/shift_subtitles.h"
#include "testing/alignment_checks.h"
#include "testing/cue_timings.h"
#include "testing/film_cuts.h"

namespace tarvex::align {
namespace {

using testing_support::CutCase;
using testing_support::CutFilm;
using testing_support::kOtherTranslation;
using testing_support::kSpeechLike;
using testing_support::Mapped;
using testing_support::SceneFate;
using testing_support::ScenesOf;

bool Within(const std::vector<Alignment::Unmatched>& ranges, int64_t start) {
  for (const Alignment::Unmatched& range : ranges) {
    if (start >= range.from && start <= range.to) return true;
  }
  return false;
}

// A film of 700 cues in ten scenes of 70, scene `scene` given `fate`, the rest kept.
CutCase OneSceneCut(uint32_t seed, size_t scene, SceneFate fate, bool speech) {
  std::vector<size_t> starts;
  for (size_t at = 70; at < 700; at += 70) starts.push_back(at);
  std::vector<SceneFate> fates(10, SceneFate::kKept);
  fates[scene] = fate;
  return CutFilm(ScenesOf(700, 11'000 + seed, starts), fates, -100'000.0 + 20'000 * seed,
                 speech ? kSpeechLike : kOtherTranslation, seed);
}

// What is wrong with the match of `c`, if anything: a cue not named that lies more than
// `tolerance` from its true time, or has none; a cue laid before the one before it.
std::string FaultOf(const CutCase& c, const Alignment& found, double tolerance) {
  double last = -1;
  for (size_t i = 0; i < c.file.size(); ++i) {
    const int64_t start = c.file[i].start;
    const double mapped = Mapped(found, start, start);
    if (mapped + 1 < last) return "cue " + std::to_string(i) + " laid before the one before it";
    last = std::max(last, mapped);
    if (Within(found.unmatched, start) || Within(found.not_placed, start)) continue;
    if (!c.truth[i]) return "cue " + std::to_string(i) + " has no counterpart and is not named";
    if (std::abs(mapped - std::max(0.0, *c.truth[i])) > tolerance) {
      return "cue " + std::to_string(i) + " is " + std::to_string(mapped - *c.truth[i]) +
             " ms off and not named";
    }
  }
  return "";
}

// The scene the film lacks: the pieces either side keep their own offsets, its cues are named as
// having no counterpart and are laid in order in the cut, and the pass writes them there, between
// the last cue before the cut and the first after it.
TEST(AlignCuts, LaysASceneTheFilmLacksInTheCut) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const CutCase c = OneSceneCut(seed, 4, SceneFate::kRemoved, false);
    const Alignment found = Align(c.file, c.reference);
    EXPECT_EQ(FaultOf(c, found, 200), "");
    ASSERT_EQ(found.unmatched.size(), 1u);
    // The scene's cues, give or take a few at its ends named as not placed, or taken by the
    // piece beside it where they fit it by chance.
    EXPECT_NEAR(static_cast<double>(found.unmatched[0].from),
                static_cast<double>(c.file[280].start), 30'000);
    EXPECT_NEAR(static_cast<double>(found.unmatched[0].to), static_cast<double>(c.file[349].start),
                30'000);
    ASSERT_EQ(found.pieces.size(), 3u);
    EXPECT_TRUE(found.pieces[1].squeeze.has_value());
    EXPECT_NEAR(found.pieces[2].offset, *c.truth[350] - static_cast<double>(c.file[350].start),
                200);
  }
}

// A scene the film lacks, where the cut leaves it less room than it lasts, is squeezed into the
// cut: its first cue starts 2 ms after the last cue before it ends, as the piece before maps
// it, and its last cue (of those that start together, the longest) ends 2 ms before the first
// after it starts, so that the pass's rounding to the millisecond lays none over another.
TEST(AlignCuts, SqueezesASceneTheFilmLacksTwoMillisecondsFromItsNeighbours) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const CutCase c = OneSceneCut(seed, 4, SceneFate::kRemoved, false);
    const Alignment found = Align(c.file, c.reference);
    ASSERT_EQ(found.pieces.size(), 3u);
    const Alignment::Piece& before = found.pieces[0];
    const Alignment::Piece& laid = found.pieces[1];
    const Alignment::Piece& after = found.pieces[2];
    ASSERT_TRUE(laid.squeeze.has_value());
    // The ends of the cues that start last before the scene, and in it; the first start after.
    double before_starts = -1, before_ends = 0, laid_ends = 0;
    double after_starts = HUGE_VAL;
    for (const CueSpan& cue : c.file) {
      const auto start = static_cast<double>(cue.start);
      if (cue.start < laid.from && start >= before_starts) {
        before_ends = start > before_starts ? 0 : before_ends;
        before_starts = start, before_ends = std::max(before_ends, static_cast<double>(cue.end));
      }
      if (cue.start >= laid.from && cue.start < after.from) {
        laid_ends = std::max(laid_ends, static_cast<double>(cue.end));
      }
      if (cue.start >= after.from) after_starts = std::min(after_starts, start);
    }
    const double cut_from = found.scale * before_ends + before.offset + 2;
    const double cut_to = found.scale * after_starts + after.offset - 2;
    ASSERT_LT(cut_from, cut_to);
    EXPECT_NEAR(*laid.squeeze * static_cast<double>(laid.from) + laid.offset, cut_from, 1e-6);
    EXPECT_NEAR(*laid.squeeze * laid_ends + laid.offset, cut_to, 1e-6);
    EXPECT_LT(*laid.squeeze, found.scale);
  }
}

// Each kind of cut, on a subtitler's reference and on one like a film's speech: placed or named,
// or refused where it must be: scenes in another order, which pieces in order cannot lay, with
// what fits where.
TEST(AlignCuts, PlacesOrNamesEveryCueOrRefuses) {
  const struct {
    const char* name;
    SceneFate fate;
    const char* refusal;  // where the file must be refused
  } kinds[] = {
      {"a scene removed", SceneFate::kRemoved, nullptr},
      {"a scene inserted", SceneFate::kInserted, nullptr},
      {"a pause with a stray line", SceneFate::kAfterStrayLine, nullptr},
      {"two scenes swapped", SceneFate::kSwapped,
       "its scenes are in another order than the reference's: the cues from "},
  };
  for (const auto& kind : kinds) {
    for (const bool speech : {false, true}) {
      for (uint32_t seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(std::string(kind.name) + (speech ? ", speech" : "") + ", seed " +
                     std::to_string(seed));
        const CutCase c = OneSceneCut(seed, 2 + seed % 6, kind.fate, speech);
        if (kind.refusal != nullptr) {
          EXPECT_TRUE(testing_support::Refusal(c.file, c.reference).starts_with(kind.refusal))
              << testing_support::Refusal(c.file, c.reference);
          continue;
        }
        const Alignment found = Align(c.file, c.reference);
        EXPECT_EQ(FaultOf(c, found, 1'000), "");
      }
    }
  }
}

// Another episode that opens with a recap of the film's lines: most of it fits nowhere, and it is
// refused.
TEST(AlignCuts, RefusesAnotherEpisodeOpeningWithARecap) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<CueSpan> film = testing_support::FilmCues(900, 12'000 + seed);
    const std::vector<CueSpan> next = testing_support::FilmCues(600, 13'000 + seed);
    std::vector<CueSpan> file;
    const size_t from = 100 + 150 * seed;
    const int64_t shift = film[from].start - 20'000;
    for (size_t k = 0; k < 90; ++k) {
      file.push_back({film[from + k].start - shift, film[from + k].end - shift});
    }
    const int64_t after = file.back().end + 5'000 - next.front().start;
    for (const CueSpan& cue : next) file.push_back({cue.start + after, cue.end + after});
    const std::string refusal = testing_support::Refusal(
        file, testing_support::ReferenceFor(film, {}, kOtherTranslation, seed));
    EXPECT_FALSE(refusal.starts_with("matched")) << refusal;
  }
}

// Random cut lists: scenes of 5 to 95 cues, each removed, after a scene of the film's own, after
// a pause of the film's own with a stray line in it, or kept, on a subtitler's reference and on
// one like speech. Each file is written with every cue within 200 ms of its truth or named, or is
// refused.
TEST(AlignCuts, RandomCutListsPlaceOrNameTheirCues) {
  constexpr int kFiles = 200;
  std::vector<std::string> faults;
  int refused = 0;
  for (uint32_t seed = 0; seed < kFiles; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<size_t> starts;
    for (auto at = static_cast<size_t>(20 + pick(0, 60)); at < 680;
         at += static_cast<size_t>(5 + pick(0, 90))) {
      starts.push_back(at);
    }
    const testing_support::Scenes scenes = ScenesOf(700, 20'000 + seed, starts);
    std::vector<SceneFate> fates{SceneFate::kKept};
    for (size_t s = 1; s < scenes.starts.size(); ++s) {
      const double roll = pick(0, 1);
      fates.push_back(roll < 0.1    ? SceneFate::kRemoved
                      : roll < 0.2  ? SceneFate::kInserted
                      : roll < 0.25 ? SceneFate::kAfterStrayLine
                                    : SceneFate::kKept);
    }
    const CutCase c = CutFilm(scenes, fates, std::round(pick(-300'000, 300'000)),
                              seed % 2 == 1 ? kSpeechLike : kOtherTranslation, seed);
    try {
      const Alignment found = Align(c.file, c.reference);
      const std::string fault = FaultOf(c, found, 200);
      if (!fault.empty()) faults.push_back("seed " + std::to_string(seed) + ": " + fault);
    } catch (const NoMatchError&) {
      ++refused;
    }
  }
  EXPECT_EQ(::testing::PrintToString(faults), "{}");
  // Refusing is no way out: nearly every one of them has its timing found.
  EXPECT_LE(refused, kFiles / 10);
}

}  // namespace
}  // namespace tarvex::align
