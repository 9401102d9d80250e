// SPDX-License-Identifier: GPL-3.0-or-later
// How far --match can be trusted, class by class: files of another film, references that cover
// part of the file, breaks, plain offsets, repeating lines, too little to go on, and references
// crowded with other voices. Each class is a table of cases made here from seeded generators,
// the same on every run; for each, how many were matched right, refused, or matched wrong
// (status 0 with a cue more than a second from where it belongs, or a file of another film
// taken), and what the timing claimed that was not there.
//
//   tarvex_match_trust [CASES_PER_CLASS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "testing/cue_timings.h"
#include "testing/film_cuts.h"

namespace tarvex::bench {
namespace {

using testing_support::FilmCues;
using testing_support::Recut;
using testing_support::ReferenceFor;
using testing_support::TrueTiming;
using testing_support::WithoutFolds;

// A case: the file, the reference, and the truth where there is one (none: nothing may match).
struct Case {
  std::vector<CueSpan> file;
  std::vector<CueSpan> reference;
  std::optional<TrueTiming> truth;
  // Cues whose true time falls before the film's start: wherever they go, they are not counted.
  bool before_zero_free = true;
  // Whether some of the file's cues have no counterpart in the reference.
  bool some_unmatched = false;
};

struct Tally {
  int right = 0, refused = 0, wrong = 0;
  int scale_claimed = 0;      // a scale or frame rates where the truth has none
  int breaks_claimed = 0;     // more pieces than the truth has
  int imprecise = 0;          // right, but a cue more than 100 ms off
  int unmatched_claimed = 0;  // cues said to have no counterpart where all have one
  int unmatched_missed = 0;   // none said to have none where some have none
  int not_placed = 0;         // cues named as not placed, in all
};

// Where `found` puts the file's time `t` of a cue that starts at `line`, as the pass writes it.
double Mapped(const Alignment& found, int64_t t, int64_t line) {
  size_t piece = 0;
  while (piece + 1 < found.pieces.size() && line >= found.pieces[piece + 1].from) ++piece;
  const double scale = found.pieces[piece].squeeze.value_or(found.scale);
  return std::max(0.0, scale * static_cast<double>(t) + found.pieces[piece].offset);
}

bool Within(const std::vector<Alignment::Unmatched>& ranges, int64_t start) {
  for (const Alignment::Unmatched& range : ranges) {
    if (start >= range.from && start <= range.to) return true;
  }
  return false;
}

void Judge(const Case& c, Tally& tally) {
  std::optional<Alignment> found;
  try {
    found = Align(c.file, c.reference);
  } catch (const NoMatchError&) {
    ++tally.refused;
    return;
  }
  if (!c.truth) {
    ++tally.wrong;
    return;
  }
  double worst = 0;
  for (const CueSpan& cue : c.file) {
    const double truth = c.truth->Map(cue.start, cue.start);
    if (truth < 0 && c.before_zero_free) continue;
    worst = std::max(worst, std::abs(Mapped(*found, cue.start, cue.start) - std::max(0.0, truth)));
  }
  if (worst > 1'000) {
    ++tally.wrong;
    if (std::getenv("TRUST_VERBOSE") != nullptr) {
      std::printf("  wrong by %.0f ms: truth x%.6f", worst, c.truth->scale);
      for (size_t i = 0; i < c.truth->offsets.size(); ++i) {
        std::printf(" %s%.0f",
                    i == 0 ? "" : (" from " + std::to_string(c.truth->breaks[i - 1]) + " ").c_str(),
                    c.truth->offsets[i]);
      }
      std::printf("; found x%.6f", found->scale);
      for (const Alignment::Piece& piece : found->pieces)
        std::printf(" from %lld %.0f", static_cast<long long>(piece.from), piece.offset);
      std::printf(" (%zu of %zu, needed %zu)\n", found->agreeing, found->cue_times, found->needed);
    }
  } else {
    ++tally.right;
    if (worst > 100) ++tally.imprecise;
  }
  if (c.truth->scale == 1 && found->scale != 1) ++tally.scale_claimed;
  if (!c.some_unmatched && !found->unmatched.empty()) ++tally.unmatched_claimed;
  for (const CueSpan& cue : c.file)
    tally.not_placed += Within(found->not_placed, cue.start) ? 1 : 0;
  if (c.some_unmatched && found->unmatched.empty()) ++tally.unmatched_missed;
  if (found->pieces.size() > c.truth->offsets.size()) ++tally.breaks_claimed;
}

// Cues as a detector finds them in a film's sound: starts a little off, phrases merged and
// split, some lines missed, and other sounds taken for speech.
constexpr Recut kSpeechLike{80, 0.3, 0.2, 0.15, 0.2};
constexpr Recut kOtherTranslation{100, 0.1, 0.1, 0.1, 0.05};

double Uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

// `count` consecutive cues of a film of `seed`, from a place picked by `random`.
std::vector<CueSpan> Excerpt(int count, uint32_t seed, std::mt19937& random) {
  const std::vector<CueSpan> film = FilmCues(1'500, seed);
  const auto from = static_cast<size_t>(Uniform(random, 0, static_cast<double>(1'500 - count)));
  return {film.begin() + static_cast<ptrdiff_t>(from),
          film.begin() + static_cast<ptrdiff_t>(from) + count};
}

using Maker = std::function<Case(int, std::mt19937&)>;

struct Class {
  const char* name;
  Maker make;
};

std::vector<Class> Classes() {
  std::vector<Class> classes;
  const auto another_film = [](int low, int high, bool speech) {
    return [=](int i, std::mt19937& random) {
      Case c;
      const int count = static_cast<int>(Uniform(random, low, high + 1));
      c.file = Excerpt(count, static_cast<uint32_t>(1'000 + i), random);
      const std::vector<CueSpan> other = FilmCues(1'400, static_cast<uint32_t>(5'000 + i));
      c.reference = speech ? ReferenceFor(other, {}, kSpeechLike, static_cast<uint32_t>(i)) : other;
      return c;
    };
  };
  classes.push_back({"another film, 12-18 cues", another_film(12, 18, false)});
  classes.push_back({"another film, 12-30 cues, speech", another_film(12, 30, true)});
  classes.push_back({"another film, 38-55 cues", another_film(38, 55, false)});
  classes.push_back({"another film, 76-94 cues", another_film(76, 94, false)});
  classes.push_back({"another film, 143-200 cues", another_film(143, 200, false)});
  const auto same_film = [](int low, int high) {
    return [=](int i, std::mt19937& random) {
      Case c;
      const int count = static_cast<int>(Uniform(random, low, high + 1));
      c.file = Excerpt(count, static_cast<uint32_t>(1'000 + i), random);
      const TrueTiming truth{1, {std::round(Uniform(random, -600'000, 600'000))}, {}};
      c.reference = ReferenceFor(FilmCues(1'500, static_cast<uint32_t>(1'000 + i)), truth,
                                 kOtherTranslation, static_cast<uint32_t>(i));
      c.truth = truth;
      return c;
    };
  };
  classes.push_back({"the same film, 12-18 cues", same_film(12, 18)});
  classes.push_back({"the same film, 38-55 cues", same_film(38, 55)});
  classes.push_back({"another film, 7 minutes vs 2.5 hours", [](int i, std::mt19937& random) {
                       Case c;
                       c.file = Excerpt(82, static_cast<uint32_t>(2'000 + i), random);
                       const int64_t first = c.file.front().start - 10'000;
                       for (CueSpan& cue : c.file) cue.start -= first, cue.end -= first;
                       c.reference = ReferenceFor(FilmCues(1'800, static_cast<uint32_t>(6'000 + i)),
                                                  {}, kSpeechLike, static_cast<uint32_t>(i));
                       return c;
                     }});
  const auto part_covered = [](bool speech, bool cut_start) {
    return [=](int i, std::mt19937& random) {
      Case c;
      c.file = FilmCues(1'500, static_cast<uint32_t>(3'000 + i));
      TrueTiming truth{1, {std::round(Uniform(random, -300'000, 300'000))}, {}};
      if (cut_start) truth.offsets[0] -= 1'200'000;  // the film lacks its first 20 minutes
      const std::vector<CueSpan> all = ReferenceFor(
          c.file, truth, speech ? kSpeechLike : kOtherTranslation, static_cast<uint32_t>(i));
      const int64_t middle = c.file[750].start;
      for (const CueSpan& cue : all) {
        if (cut_start ? cue.start >= 0 : cue.start < middle) c.reference.push_back(cue);
      }
      c.truth = truth;
      c.some_unmatched = true;
      return c;
    };
  };
  classes.push_back({"reference covers the first half", part_covered(false, false)});
  classes.push_back({"film cut at half its length", part_covered(true, false)});
  classes.push_back({"film lacks its first 20 minutes", part_covered(true, true)});
  const auto with_breaks = [](bool speech) {
    return [=](int i, std::mt19937& random) {
      Case c;
      const int breaks = 1 + static_cast<int>(Uniform(random, 0, 2.99));
      std::vector<size_t> at;
      for (int b = 0; b < breaks; ++b) {
        at.push_back(static_cast<size_t>(200 + 400 * b + Uniform(random, 0, 200)));
      }
      const std::vector<CueSpan> film =
          testing_support::FilmCuesWithPauses(1'400, static_cast<uint32_t>(4'000 + i), at);
      TrueTiming truth{1, {std::round(Uniform(random, -600'000, 600'000))}, {}};
      for (const size_t cue : at) {
        truth.breaks.push_back(film[cue].start);
        truth.offsets.push_back(truth.offsets.back() +
                                std::round(Uniform(random, -300'000, 300'000)));
      }
      c.file = WithoutFolds(film, truth);
      c.reference = ReferenceFor(c.file, truth, speech ? kSpeechLike : kOtherTranslation,
                                 static_cast<uint32_t>(i));
      c.truth = truth;
      return c;
    };
  };
  classes.push_back({"breaks at pauses", with_breaks(false)});
  classes.push_back({"breaks at pauses, speech", with_breaks(true)});
  const auto plain = [](int count, bool speech) {
    return [=](int i, std::mt19937& random) {
      Case c;
      c.file = FilmCues(count, static_cast<uint32_t>(7'000 + i));
      const TrueTiming truth{1, {std::round(Uniform(random, -900'000, 900'000))}, {}};
      c.reference = ReferenceFor(c.file, truth, speech ? kSpeechLike : kOtherTranslation,
                                 static_cast<uint32_t>(i));
      c.truth = truth;
      return c;
    };
  };
  classes.push_back({"plain offset, 1,500 cues, speech", plain(1'500, true)});
  classes.push_back({"plain offset, 100-200 cues", [plain](int i, std::mt19937& random) {
                       return plain(100 + i * 7 % 100, false)(i, random);
                     }});
  classes.push_back(
      {"faint speech in the last third", [](int i, std::mt19937& random) {
         Case c;
         c.file = FilmCues(1'200, static_cast<uint32_t>(8'000 + i));
         const TrueTiming truth{1, {std::round(Uniform(random, -60'000, 60'000))}, {}};
         const int64_t faint_from = c.file[800].start;
         for (const CueSpan& cue :
              ReferenceFor(c.file, truth, kSpeechLike, static_cast<uint32_t>(i))) {
           if (cue.start < faint_from || Uniform(random, 0, 1) < 0.3) {
             c.reference.push_back(cue);
           }
         }
         c.truth = truth;
         return c;
       }});
  classes.push_back(
      {"a song: lines every 3 s", [](int i, std::mt19937& random) {
         Case c;
         const int count = 40 + i % 40;
         for (int k = 0; k < count; ++k) {
           c.file.push_back({60'000 + 3'000 * k, 60'000 + 3'000 * k + 2'500});
         }
         const TrueTiming truth{1, {std::round(Uniform(random, 1'000, 60'000))}, {}};
         c.reference = ReferenceFor(c.file, truth, {150, 0, 0, 0.15, 0}, static_cast<uint32_t>(i));
         c.truth = truth;
         return c;
       }});
  classes.push_back({"too little: 1 to 3 cues", [](int i, std::mt19937& random) {
                       Case c;
                       const std::vector<CueSpan> film =
                           FilmCues(1'000, static_cast<uint32_t>(9'000 + i));
                       const auto count = static_cast<size_t>(1 + i % 3);
                       const auto from = static_cast<size_t>(Uniform(random, 0, 900));
                       c.file.assign(film.begin() + static_cast<ptrdiff_t>(from),
                                     film.begin() + static_cast<ptrdiff_t>(from + count));
                       const TrueTiming truth{1, {-7'300}, {}};
                       c.reference =
                           ReferenceFor(film, truth, kSpeechLike, static_cast<uint32_t>(i));
                       c.truth = truth;
                       return c;
                     }});
  classes.push_back({"too little: 92 cues at one time", [](int i, std::mt19937&) {
                       Case c;
                       for (int k = 0; k < 92; ++k) c.file.push_back({600'000, 602'000 + 10 * k});
                       const TrueTiming truth{1, {-7'300}, {}};
                       c.reference = ReferenceFor(FilmCues(1'000, static_cast<uint32_t>(9'500 + i)),
                                                  {}, kSpeechLike, static_cast<uint32_t>(i));
                       c.truth = truth;
                       return c;
                     }});
  classes.push_back(
      {"other voices in the reference", [](int i, std::mt19937& random) {
         Case c;
         c.file = FilmCues(900, static_cast<uint32_t>(9'800 + i));
         const TrueTiming truth{1, {std::round(Uniform(random, -60'000, 60'000))}, {}};
         c.reference =
             ReferenceFor(c.file, truth, {120, 0.4, 0.2, 0.3, 0.9}, static_cast<uint32_t>(i));
         // And talk of its own between the lines: a span every two seconds.
         std::mt19937 talk(static_cast<uint32_t>(i));
         for (int64_t t = 0; t < c.file.back().end; t += 2'000) {
           const int64_t at = t + static_cast<int64_t>(Uniform(talk, 0, 1'500));
           c.reference.push_back({at, at + static_cast<int64_t>(Uniform(talk, 300, 1'200))});
         }
         c.truth = truth;
         return c;
       }});
  classes.push_back({"random timings with breaks", [](int i, std::mt19937& random) {
                       Case c;
                       const double scales[] = {1,           1,         1,         25.0 / 23.976,
                                                23.976 / 25, 25.0 / 24, 24.0 / 25, 30 / 29.97};
                       TrueTiming truth;
                       truth.scale = scales[static_cast<size_t>(Uniform(random, 0, 7.99))];
                       truth.offsets = {std::round(Uniform(random, -3'000'000, 3'000'000))};
                       const int breaks = static_cast<int>(Uniform(random, 0, 2.99));
                       std::vector<size_t> at;
                       for (int b = 0; b < breaks; ++b) {
                         at.push_back(static_cast<size_t>(150 + 350 * b + Uniform(random, 0, 200)));
                       }
                       const std::vector<CueSpan> film = testing_support::FilmCuesWithPauses(
                           1'000, static_cast<uint32_t>(100 + i), at);
                       for (int b = 0; b < breaks; ++b) {
                         truth.breaks.push_back(film[at[static_cast<size_t>(b)]].start);
                         const double next =
                             truth.offsets.back() + std::round(Uniform(random, -600'000, 600'000));
                         truth.offsets.push_back(std::clamp(next, -3'500'000.0, 3'500'000.0));
                       }
                       c.file = WithoutFolds(film, truth);
                       c.reference =
                           ReferenceFor(c.file, truth, kOtherTranslation, static_cast<uint32_t>(i));
                       c.truth = truth;
                       return c;
                     }});
  return classes;
}

// Two cuts of one film: each cue of the file has a true time in the film, or none. A case is
// wrong where the match writes a timing (status 0) under which some cue is more than a second from
// its true time, or has none, and is not named; or where it lays a cue before the one before it.
struct CutTally {
  int right = 0, refused = 0, wrong = 0;
  int named_wrongly = 0;  // cues named as without counterpart that have one
  int named = 0;          // cues named, in all
  int out_of_order = 0;
};

bool Named(const Alignment& found, int64_t start) {
  for (const auto* ranges : {&found.unmatched, &found.not_placed}) {
    for (const Alignment::Unmatched& range : *ranges) {
      if (start >= range.from && start <= range.to) return true;
    }
  }
  return false;
}

void JudgeCut(const testing_support::CutCase& c, bool must_refuse, CutTally& tally) {
  std::optional<Alignment> found;
  try {
    found = Align(c.file, c.reference);
  } catch (const NoMatchError&) {
    ++tally.refused;
    return;
  }
  if (must_refuse) {
    ++tally.wrong;
    return;
  }
  size_t bad = 0;
  double worst = 0;
  double last = -1;
  bool ordered = true;
  for (size_t i = 0; i < c.file.size(); ++i) {
    const double mapped = Mapped(*found, c.file[i].start, c.file[i].start);
    if (mapped > 0 && mapped + 1 < last) ordered = false;
    last = std::max(last, mapped);
    const bool named = Named(*found, c.file[i].start);
    tally.named += named ? 1 : 0;
    if (c.truth[i] && Within(found->unmatched, c.file[i].start)) ++tally.named_wrongly;
    if (named) continue;
    const double error = c.truth[i] ? std::abs(mapped - std::max(0.0, *c.truth[i])) : HUGE_VAL;
    if (error > 1'000) {
      ++bad, worst = std::max(worst, error);
      if (std::getenv("TRUST_VERBOSE") != nullptr) {
        std::printf("  cue %zu at %lld: truth %.0f, mapped %.0f\n", i,
                    static_cast<long long>(c.file[i].start), c.truth[i] ? *c.truth[i] : -1.0,
                    mapped);
      }
    }
  }
  if (!ordered) ++tally.out_of_order;
  if (bad == 0) {
    ++tally.right;
    return;
  }
  ++tally.wrong;
  if (std::getenv("TRUST_VERBOSE") != nullptr) {
    std::printf("  %zu cues wrong, worst by %.0f ms; found", bad, worst);
    for (const Alignment::Piece& piece : found->pieces)
      std::printf(" from %lld %.0f", static_cast<long long>(piece.from), piece.offset);
    std::printf(" (%zu of %zu, needed %zu)\n", found->agreeing, found->cue_times, found->needed);
  }
}

struct CutClass {
  const char* name;
  std::function<testing_support::CutCase(int, std::mt19937&)> make;
  bool must_refuse = false;
};

std::vector<CutClass> CutClasses() {
  using testing_support::CutFilm;
  using testing_support::SceneFate;
  using testing_support::ScenesOf;
  std::vector<CutClass> classes;
  // A film of 700 cues in scenes of 30 to 110 cues; `fates` of scenes picked by `pick`.
  const auto cut = [](bool speech,
                      std::function<std::vector<SceneFate>(size_t, std::mt19937&)> pick) {
    return [=](int i, std::mt19937& random) {
      std::vector<size_t> starts;
      for (size_t at = 30 + static_cast<size_t>(Uniform(random, 0, 80)); at < 680;
           at += 30 + static_cast<size_t>(Uniform(random, 0, 80))) {
        starts.push_back(at);
      }
      const testing_support::Scenes scenes =
          ScenesOf(700, static_cast<uint32_t>(11'000 + i), starts);
      return CutFilm(scenes, pick(scenes.starts.size(), random),
                     std::round(Uniform(random, -200'000, 200'000)),
                     speech ? kSpeechLike : kOtherTranslation, static_cast<uint32_t>(i));
    };
  };
  const auto one = [](SceneFate fate) {
    return [=](size_t scenes, std::mt19937& random) {
      std::vector<SceneFate> fates(scenes, SceneFate::kKept);
      fates[1 + static_cast<size_t>(Uniform(random, 0, static_cast<double>(scenes - 2) - 0.01))] =
          fate;
      return fates;
    };
  };
  for (const bool speech : {false, true}) {
    const char* const kinds[] = {"removed", "inserted", "swapped", "stray line at a break"};
    const SceneFate fates[] = {SceneFate::kRemoved, SceneFate::kInserted, SceneFate::kSwapped,
                               SceneFate::kAfterStrayLine};
    static std::vector<std::string> names;
    for (size_t k = 0; k < 4; ++k) {
      names.push_back(std::string("cut: a scene ") + kinds[k] + (speech ? ", speech" : ""));
      classes.push_back({names.back().c_str(), cut(speech, one(fates[k]))});
    }
  }
  // Two breaks close together: a scene of 5 to 25 cues between two scenes of the film's own.
  const auto short_piece = [](bool speech, SceneFate fate) {
    return [=](int i, std::mt19937& random) {
      const auto at = static_cast<size_t>(Uniform(random, 150, 500));
      const auto length = static_cast<size_t>(Uniform(random, 5, 26));
      const testing_support::Scenes scenes =
          ScenesOf(700, static_cast<uint32_t>(14'000 + i), {at, at + length});
      return CutFilm(scenes, {SceneFate::kKept, fate, fate},
                     std::round(Uniform(random, -200'000, 200'000)),
                     speech ? kSpeechLike : kOtherTranslation, static_cast<uint32_t>(i));
    };
  };
  classes.push_back(
      {"cut: a short piece between inserts", short_piece(false, SceneFate::kInserted)});
  classes.push_back(
      {"cut: a short piece between inserts, speech", short_piece(true, SceneFate::kInserted)});
  classes.push_back({"cut: a short piece between removals", [](int i, std::mt19937& random) {
                       const auto at = static_cast<size_t>(Uniform(random, 150, 500));
                       const auto length = static_cast<size_t>(Uniform(random, 5, 26));
                       const testing_support::Scenes scenes =
                           ScenesOf(700, static_cast<uint32_t>(15'000 + i),
                                    {at, at + 40, at + 40 + length, at + 80 + length});
                       return CutFilm(scenes,
                                      {SceneFate::kKept, SceneFate::kRemoved, SceneFate::kKept,
                                       SceneFate::kRemoved},
                                      std::round(Uniform(random, -200'000, 200'000)),
                                      kOtherTranslation, static_cast<uint32_t>(i));
                     }});
  classes.push_back({"cut: random cut lists", cut(false, [](size_t scenes, std::mt19937& random) {
                       std::vector<SceneFate> fates;
                       fates.push_back(SceneFate::kKept);
                       for (size_t s = 1; s < scenes; ++s) {
                         const double roll = Uniform(random, 0, 1);
                         fates.push_back(roll < 0.12   ? SceneFate::kRemoved
                                         : roll < 0.24 ? SceneFate::kInserted
                                         : roll < 0.30 ? SceneFate::kAfterStrayLine
                                                       : SceneFate::kKept);
                       }
                       return fates;
                     })});
  classes.push_back(
      {"another episode opening with a recap",
       [](int i, std::mt19937& random) {
         testing_support::CutCase c;
         const std::vector<CueSpan> film = FilmCues(900, static_cast<uint32_t>(12'000 + i));
         const std::vector<CueSpan> next = FilmCues(600, static_cast<uint32_t>(13'000 + i));
         const auto recap = static_cast<size_t>(Uniform(random, 70, 110));
         const auto from = static_cast<size_t>(Uniform(random, 0, 700));
         const int64_t shift = film[from].start - 20'000;
         for (size_t k = 0; k < recap; ++k) {
           c.file.push_back({film[from + k].start - shift, film[from + k].end - shift});
         }
         const int64_t after = c.file.back().end + 5'000 - next.front().start;
         for (const CueSpan& cue : next) c.file.push_back({cue.start + after, cue.end + after});
         c.reference = ReferenceFor(film, {}, kOtherTranslation, static_cast<uint32_t>(i));
         c.truth.assign(c.file.size(), std::nullopt);
         return c;
       },
       true});
  return classes;
}

}  // namespace
}  // namespace tarvex::bench

int main(int argc, char** argv) {
  using namespace tarvex::bench;
  const int cases = argc > 1 ? std::atoi(argv[1]) : 40;
  std::printf("%-40s %6s %7s %6s %6s %7s %9s %9s %8s %6s\n", "class", "right", "refused", "wrong",
              "scale", "breaks", "imprecise", "unmatched", "missed", "unsure");
  const char* only = std::getenv("TRUST_CLASS");
  for (const Class& c : Classes()) {
    if (only != nullptr && std::string(c.name).find(only) == std::string::npos) continue;
    Tally tally;
    std::mt19937 random(2026);
    for (int i = 0; i < cases; ++i) Judge(c.make(i, random), tally);
    std::printf("%-40s %6d %7d %6d %6d %7d %9d %9d %8d %6d\n", c.name, tally.right, tally.refused,
                tally.wrong, tally.scale_claimed, tally.breaks_claimed, tally.imprecise,
                tally.unmatched_claimed, tally.unmatched_missed, tally.not_placed);
  }
  std::printf("\n%-40s %6s %7s %6s %9s %6s %6s\n", "class", "right", "refused", "wrong", "misnamed",
              "named", "order");
  for (const CutClass& c : CutClasses()) {
    if (only != nullptr && std::string(c.name).find(only) == std::string::npos) continue;
    CutTally tally;
    std::mt19937 random(2026);
    for (int i = 0; i < cases; ++i) JudgeCut(c.make(i, random), c.must_refuse, tally);
    std::printf("%-40s %6d %7d %6d %9d %6d %6d\n", c.name, tally.right, tally.refused, tally.wrong,
                tally.named_wrongly, tally.named, tally.out_of_order);
  }
}
