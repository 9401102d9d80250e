// SPDX-License-Identifier: GPL-3.0-or-later
// How far --match can be trusted, class by class: files of another film, references that cover
// part of the file, breaks, plain offsets, repeating lines, too little to go on, and references
// crowded with other voices. Each class is a table of cases made here from seeded generators,
// the same on every run; for each, how many were matched right, refused, or matched wrong
// (status 0 with a cue more than a second from where it belongs, or a file of another film
// taken), and what the timing claimed that was not there. The classes named "hard:" try to make
// it lie about cuts (scenes removed at the ends, in pairs, beside inserts, short pieces, sparse
// files, crowded references, frame rates, speech, tiny and long files, offsets near an hour,
// other episodes); those named "good:" are files a match must take, with few cues named.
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
  // The file's cues on their own clock, in milliseconds. The makers build the reference from these
  // or from a whole film, so file and reference share lines only where a maker used the same
  // generated cues for both.
  std::vector<CueSpan> file;
  std::vector<CueSpan> reference;
  // Maps a time of the file to its time in the reference. Left unset, Judge counts every match as
  // wrong and reads nothing further of the case.
  std::optional<TrueTiming> truth;
  // Cues whose true time falls before the film's start: wherever they go, they are not counted.
  bool before_zero_free = true;
  // Whether some of the file's cues have no counterpart in the reference.
  bool some_unmatched = false;
};

// Each case lands in exactly one of right, refused and wrong, so those three add up to the cases
// run. The other counters overlap them: a match that is right may also claim a break, and a wrong
// one is still checked for all of them except imprecise.
struct Tally {
  int right = 0, refused = 0, wrong = 0;
  int scale_claimed = 0;      // a scale or frame rates where the truth has none
  int breaks_claimed = 0;     // more pieces than the truth has
  int imprecise = 0;          // right, but a cue more than 100 ms off
  int unmatched_claimed = 0;  // cues said to have no counterpart where all have one
  int unmatched_missed = 0;   // none said to have none where some have none
  // Counts cues, not cases, so it can exceed the number of cases run. It is printed under
  // "unsure".
  int not_placed = 0;         // cues named as not placed, in all
};

// Where `found` puts the file's time `t` of a cue that starts at `line`, as the pass writes it.
double Mapped(const align::Alignment& found, int64_t t, int64_t line) {
  // The piece is chosen by the cue's start and not by `t`, so any time of a cue moves with the
  // piece its start lies in. The pieces must be in ascending order of `from`; the first one's
  // `from` is not read, so a cue before it still falls to piece 0. With a second piece from
  // 600'000, a cue at 600'000 takes the second and one at 599'999 the first.
  size_t piece = 0;
  while (piece + 1 < found.pieces.size() && line >= found.pieces[piece + 1].from) ++piece;
  // A piece with a squeeze of its own is scaled by that instead of by the scale of the whole
  // match.
  const double scale = found.pieces[piece].squeeze.value_or(found.scale);
  // Times before zero are laid at zero: with scale 1 and offset -7'300, a cue at 5'000 gives 0 and
  // not -2'300. The judges clamp the truth in the same way, or such cues would count as errors.
  return std::max(0.0, scale * static_cast<double>(t) + found.pieces[piece].offset);
}

// Both ends of a range belong to it, so a range of a single cue has `from` equal to `to` and still
// holds that cue.
bool Within(const std::vector<align::Alignment::Unmatched>& ranges, int64_t start) {
  for (const align::Alignment::Unmatched& range : ranges) {
    if (start >= range.from && start <= range.to) return true;
  }
  return false;
}

// Runs the aligner on one case and adds the outcome to the tally. A refusal and a match without a
// truth end it early; otherwise the worst error over the cues decides between right and wrong, and
// then what the match claimed is held against the truth.
void Judge(const Case& c, Tally& tally) {
  std::optional<align::Alignment> found;
  try {
    // A refusal arrives as an exception, so NoMatchError is an ordinary outcome here. Any other
    // exception is not caught and ends the run.
    found = align::Align(c.file, c.reference);
  } catch (const align::NoMatchError&) {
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
    // This cue's true place is before the film begins, so it adds nothing to `worst`. If every cue
    // is skipped this way, `worst` stays 0 and the match counts as right.
    if (truth < 0 && c.before_zero_free) continue;
    worst = std::max(worst, std::abs(Mapped(*found, cue.start, cue.start) - std::max(0.0, truth)));
  }
  // A single cue over the limit makes the whole case wrong, however well the others fit. An error
  // of exactly 1'000 ms still passes.
  if (worst > 1'000) {
    ++tally.wrong;
    // Only the presence of the variable matters, not its value. Details go to the same output as
    // the tables and stand above the row of their class, as that row is printed after its cases.
    if (std::getenv("TRUST_VERBOSE") != nullptr) {
      std::printf("  wrong by %.0f ms: truth x%.6f", worst, c.truth->scale);
      // There is one offset more than there are breaks: offsets[0] holds from the start of the
      // file and offsets[i] from breaks[i - 1] on. That is why the first is printed without a
      // "from".
      for (size_t i = 0; i < c.truth->offsets.size(); ++i) {
        std::printf(" %s%.0f",
                    i == 0 ? "" : (" from " + std::to_string(c.truth->breaks[i - 1]) + " ").c_str(),
                    c.truth->offsets[i]);
      }
      std::printf("; found x%.6f", found->scale);
      for (const align::Alignment::Piece& piece : found->pieces)
        std::printf(" from %lld %.0f", static_cast<long long>(piece.from), piece.offset);
      std::printf(" (%zu of %zu, needed %zu)\n", found->agreeing, found->cue_times, found->needed);
    }
  } else {
    ++tally.right;
    if (worst > 100) ++tally.imprecise;
  }
  // From here on, right and wrong matches are treated alike: these counters tell what the match
  // said about the file, whatever its worst error was.
  if (c.truth->scale == 1 && found->scale != 1) ++tally.scale_claimed;
  if (!c.some_unmatched && !found->unmatched.empty()) ++tally.unmatched_claimed;
  for (const CueSpan& cue : c.file)
    tally.not_placed += Within(found->not_placed, cue.start) ? 1 : 0;
  if (c.some_unmatched && found->unmatched.empty()) ++tally.unmatched_missed;
  // Only a surplus counts. A truth with two breaks has three offsets, so a match of four pieces
  // claims a break that is not there, while one of two pieces is not counted here, though its
  // errors may make it wrong above.
  if (found->pieces.size() > c.truth->offsets.size()) ++tally.breaks_claimed;
}

// Cues as a detector finds them in a film's sound: starts a little off, phrases merged and
// split, some lines missed, and other sounds taken for speech.
constexpr Recut kSpeechLike{80, 0.3, 0.2, 0.15, 0.2};
// Nearer to the file than kSpeechLike in all four shares, though its first number is higher, 100
// against 80. The makers use it where the reference stands for subtitles.
constexpr Recut kOtherTranslation{100, 0.1, 0.1, 0.1, 0.05};

// Draws from `low` up to but not including `high`. Callers that cast the result to a whole number
// therefore pass a little more than their top value: from 12 to 19 gives 12 to 18, and from 0 to
// 2.99 gives 0 to 2. Every call moves the generator on, so an added or removed draw changes all
// later cases of the class.
double Uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

// `count` consecutive cues of a film of `seed`, from a place picked by `random`.
std::vector<CueSpan> Excerpt(int count, uint32_t seed, std::mt19937& random) {
  // The whole film is generated first and then cut, so a maker that calls FilmCues with 1'500 and
  // the same seed gets the film these cues come from. Changing the count here means changing it
  // there too.
  const std::vector<CueSpan> film = FilmCues(1'500, seed);
  // `count` must not exceed 1'500. For 12 cues the place is 0 to 1'487, so the last cue taken is
  // at most number 1'498 and the range stays inside the film.
  const auto from = static_cast<size_t>(Uniform(random, 0, static_cast<double>(1'500 - count)));
  return {film.begin() + static_cast<ptrdiff_t>(from),
          film.begin() + static_cast<ptrdiff_t>(from) + count};
}

using Maker = std::function<Case(int, std::mt19937&)>;

// One row of the first table. `make` gets the number of the case, which the makers turn into
// seeds, and a generator shared by all cases of the class for what else varies.
struct Class {
  const char* name;
  Maker make;
};

// Builds the rows for Judge without making any case yet; main calls the makers one by one. The
// helpers below return makers, so classes that differ only in size or kind of reference share
// their code.
std::vector<Class> Classes() {
  std::vector<Class> classes;
  const auto another_film = [](int low, int high, bool speech) {
    // The captures are copies because the maker is called long after this helper has returned; a
    // reference to `low` or `high` would then point at nothing.
    return [=](int i, std::mt19937& random) {
      Case c;
      const int count = static_cast<int>(Uniform(random, low, high + 1));
      c.file = Excerpt(count, static_cast<uint32_t>(1'000 + i), random);
      // File and reference are seeded 1'000 + i and 5'000 + i, which differ in every case, so they
      // are two films. The truth is left unset, and a refusal is the wanted outcome.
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
      // The same count and seed as Excerpt used, so this is the film the file was cut from, moved
      // by one offset of up to ten minutes either way. The reference covers the whole film and not
      // just the 12 to 55 cues of the file.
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
                       // Moves the excerpt to begin at 10 seconds, as a short file with a clock of
                       // its own. With a first cue at 3'600'000, `first` is 3'590'000 and the cue
                       // lands on 10'000.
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
      // A time of the file, compared below with times of the reference, so the offset decides how
      // much is covered. At an offset of 300'000 the reference ends at the lines the file has five
      // minutes before cue 750.
      const int64_t middle = c.file[750].start;
      for (const CueSpan& cue : all) {
        // With the start cut, the reference keeps only what falls at zero or later. As the offset
        // lies between -1'500'000 and -900'000, it lacks the first 15 to 25 minutes of the file.
        if (cut_start ? cue.start >= 0 : cue.start < middle) c.reference.push_back(cue);
      }
      c.truth = truth;
      // Tells Judge that naming cues without a counterpart is right here, and that naming none is
      // to be counted as a miss.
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
      // One to three breaks: the draw is cut down to 0, 1 or 2.
      const int breaks = 1 + static_cast<int>(Uniform(random, 0, 2.99));
      std::vector<size_t> at;
      for (int b = 0; b < breaks; ++b) {
        // Each break has a stretch of its own, cues 200 to 399, 600 to 799 and 1'000 to 1'199, so
        // the places come out ascending, over 200 cues apart and inside the 1'400 cues of the
        // film.
        at.push_back(static_cast<size_t>(200 + 400 * b + Uniform(random, 0, 200)));
      }
      const std::vector<CueSpan> film =
          testing_support::FilmCuesWithPauses(1'400, static_cast<uint32_t>(4'000 + i), at);
      TrueTiming truth{1, {std::round(Uniform(random, -600'000, 600'000))}, {}};
      for (const size_t cue : at) {
        truth.breaks.push_back(film[cue].start);
        // Each offset is the last one plus a jump of up to five minutes either way, so offsets add
        // up over the breaks. The break and its offset are pushed together to keep one offset more
        // than breaks, as Judge relies on.
        truth.offsets.push_back(truth.offsets.back() +
                                std::round(Uniform(random, -300'000, 300'000)));
      }
      c.file = WithoutFolds(film, truth);
      // The reference is made from the thinned file and not from `film`, so lines taken out of the
      // file are missing from both sides.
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
                       // Steps through the counts 100 to 199: case 15 gives 105 % 100 = 5 and so
                       // 105 cues. Since 7 and 100 share no factor, a hundred cases use each count
                       // once. The maker is built and called at once, because its count depends on
                       // the case.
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
           // Before the mark every span stays and nothing is drawn; after it about three in ten
           // stay. The mark is a time of the file and the spans are on the reference's clock, so
           // the thinning starts up to a minute of film away from cue 800.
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
           // Because lines come every 3'000 ms, a wrong offset can fit nearly as well as the right
           // one: 3 seconds too much lays each line on the next and leaves only the last without a
           // partner. Judge counts that as wrong, being over its one second.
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
                       // Cases take 1, 2 and 3 cues in turn. The start is at most cue 899, so even
                       // three cues end well inside the film of 1'000.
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
                       // Three of the eight entries are 1, so about three cases in eight have no
                       // change of rate and can show a scale claimed without cause.
                       truth.scale = scales[static_cast<size_t>(Uniform(random, 0, 7.99))];
                       truth.offsets = {std::round(Uniform(random, -3'000'000, 3'000'000))};
                       const int breaks = static_cast<int>(Uniform(random, 0, 2.99));
                       std::vector<size_t> at;
                       for (int b = 0; b < breaks; ++b) {
                         // The places fall in cues 150 to 349 and 500 to 699, so they ascend and
                         // fit the 1'000 cues.
                         at.push_back(static_cast<size_t>(150 + 350 * b + Uniform(random, 0, 200)));
                       }
                       const std::vector<CueSpan> film = testing_support::FilmCuesWithPauses(
                           1'000, static_cast<uint32_t>(100 + i), at);
                       for (int b = 0; b < breaks; ++b) {
                         truth.breaks.push_back(film[at[static_cast<size_t>(b)]].start);
                         const double next =
                             truth.offsets.back() + std::round(Uniform(random, -600'000, 600'000));
                         // Jumps add up, so without the clamp an offset could pass an hour,
                         // 3'600'000 ms: 3'000'000 plus 600'000 is held at 3'500'000 instead.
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

// Looks in both lists, as a cue is announced to the user of the match either way. JudgeCut lets
// such a cue be laid anywhere, while it counts as misnamed only what stands in `unmatched`.
bool Named(const align::Alignment& found, int64_t start) {
  for (const auto* ranges : {&found.unmatched, &found.not_placed}) {
    for (const align::Alignment::Unmatched& range : *ranges) {
      if (start >= range.from && start <= range.to) return true;
    }
  }
  return false;
}

// Judges cue by cue instead of piece by piece: c.truth[i] belongs to c.file[i], so every change to
// a case must keep the two lists the same length and order. A refusal is counted the same whether
// it was wanted or not; it is the reader who knows that a class of other episodes should show
// nothing but refusals.
void JudgeCut(const testing_support::CutCase& c, bool must_refuse, CutTally& tally,
              align::ReferenceKind kind = align::ReferenceKind::kSubtitles, int index = -1) {
  std::optional<align::Alignment> found;
  try {
    found = align::Align(c.file, c.reference, kind);
  } catch (const align::NoMatchError& error) {
    ++tally.refused;
    if (std::getenv("TRUST_VERBOSE") != nullptr && !must_refuse) {
      std::printf("  case %d refused: %s\n", index, error.what());
    }
    return;
  }
  // Any match is wrong here, so the case ends before the truth, which holds no times for such
  // files, is looked at.
  if (must_refuse) {
    ++tally.wrong;
    if (std::getenv("TRUST_VERBOSE") != nullptr) {
      std::printf(
          "  case %d of another film taken: %zu pieces, first offset %.0f (%zu of %zu, "
          "needed %zu)\n",
          index, found->pieces.size(), found->pieces.front().offset, found->agreeing,
          found->cue_times, found->needed);
    }
    return;
  }
  // A cue the reference's time does not reach has a place in the film but no counterpart in the
  // reference: naming it so is no fault.
  int64_t reference_from = INT64_MAX, reference_to = INT64_MIN;
  for (const CueSpan& cue : c.reference) {
    reference_from = std::min(reference_from, cue.start);
    reference_to = std::max(reference_to, cue.end);
  }
  size_t bad = 0;
  double worst = 0;
  double last = -1;
  bool ordered = true;
  for (size_t i = 0; i < c.file.size(); ++i) {
    const double mapped = Mapped(*found, c.file[i].start, c.file[i].start);
    // Compared with the furthest time so far and not just with the cue before: for 10'000, 20'000,
    // 15'000, 16'000 both last cues are out of order. Cues laid at zero are exempt, as several may
    // be clamped there, and one millisecond is allowed for rounding. Named cues take part too,
    // since they are skipped only further down.
    if (mapped > 0 && mapped + 1 < last) {
      if (ordered && std::getenv("TRUST_VERBOSE") != nullptr) {
        std::printf("  cue %zu at %lld laid at %.0f, before %.0f%s\n", i,
                    static_cast<long long>(c.file[i].start), mapped, last,
                    Named(*found, c.file[i].start) ? " (named)" : "");
      }
      ordered = false;
    }
    last = std::max(last, mapped);
    const bool named = Named(*found, c.file[i].start);
    tally.named += named ? 1 : 0;
    // Misnamed means that the cue has a true time, that this lies in the reference's span widened
    // by a second at each end, and that the match still calls it unmatched. If the reference runs
    // from 400'000 to 800'000, a cue that belongs at 300'000 may be called unmatched.
    if (c.truth[i] && *c.truth[i] >= static_cast<double>(reference_from) - 1'000 &&
        *c.truth[i] <= static_cast<double>(reference_to) + 1'000 &&
        Within(found->unmatched, c.file[i].start)) {
      ++tally.named_wrongly;
      if (std::getenv("TRUST_VERBOSE") != nullptr) {
        std::printf("  cue %zu at %lld: truth %.0f, mapped %.0f, named unmatched\n", i,
                    static_cast<long long>(c.file[i].start), *c.truth[i], mapped);
      }
    }
    // A named cue cannot make the case wrong, however far off it is laid. The column "named" shows
    // the price: a match could be right by naming a great many.
    if (named) continue;
    // A cue with no true time gets an infinite error, so it is bad wherever it is laid unless it
    // was named above. A truth before zero is compared as zero, where Mapped lays it.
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
  // Order has a column of its own and does not enter the verdict below, so a case can be both
  // right and out of order. It is counted once a case, not once a cue.
  if (!ordered) ++tally.out_of_order;
  if (!ordered && std::getenv("TRUST_VERBOSE") != nullptr) {
    std::printf("  case %d lays cues out of order\n", index);
  }
  if (bad == 0) {
    ++tally.right;
    return;
  }
  ++tally.wrong;
  if (std::getenv("TRUST_VERBOSE") != nullptr) {
    std::printf("  case %d: %zu cues wrong, worst by %.0f ms; found x%.6f", index, bad, worst,
                found->scale);
    for (const align::Alignment::Piece& piece : found->pieces)
      std::printf(" from %lld %.0f%s", static_cast<long long>(piece.from), piece.offset,
                  piece.squeeze ? " (laid)" : "");
    for (const align::Alignment::Unmatched& range : found->unmatched)
      std::printf(" unmatched %lld-%lld", static_cast<long long>(range.from),
                  static_cast<long long>(range.to));
    for (const align::Alignment::Unmatched& range : found->not_placed)
      std::printf(" not placed %lld-%lld", static_cast<long long>(range.from),
                  static_cast<long long>(range.to));
    std::printf(" (%zu of %zu, needed %zu)\n", found->agreeing, found->cue_times, found->needed);
  }
}

// One row of the second table. The defaults are a file that ought to match and a reference of
// subtitles, so most rows give only a name and a maker.
struct CutClass {
  const char* name;
  std::function<testing_support::CutCase(int, std::mt19937&)> make;
  bool must_refuse = false;
  align::ReferenceKind kind = align::ReferenceKind::kSubtitles;
};

// Ways to make a cut case harder, each applied to what CutFilm makes.
namespace hard {

using testing_support::CutCase;
using testing_support::SceneFate;
using testing_support::Scenes;

// Scenes of `low` to `high` cues each, over `count` cues of a film of `seed`.
Scenes RandomScenes(int count, uint32_t seed, size_t low, size_t high, std::mt19937& random) {
  std::vector<size_t> starts;
  const auto length = [&] {
    // Both ends can come up: for scenes of 30 to 110 cues the draw is below 80.99, which gives 0
    // to 80 on top of 30.
    return low + static_cast<size_t>(Uniform(random, 0, static_cast<double>(high - low) + 0.99));
  };
  // A start is kept only if at least `low` cues follow it, so the last scene is not shorter than
  // the rest. With 700 cues and a `low` of 30, the last possible start is 670.
  for (size_t at = length(); at + low <= static_cast<size_t>(count); at += length()) {
    starts.push_back(at);
  }
  return testing_support::ScenesOf(count, seed, starts);
}

// The film runs at another frame rate: its times, and so the truth, scaled.
void Scale(CutCase& c, double scale) {
  // Only the reference and the truth are scaled; the file keeps its rate, which is what makes the
  // two differ. Anything measured in real milliseconds, such as a lead or talk between the lines,
  // has to be added after this or it is stretched as well.
  for (CueSpan& cue : c.reference) {
    cue.start = std::llround(scale * static_cast<double>(cue.start));
    cue.end = std::llround(scale * static_cast<double>(cue.end));
  }
  for (std::optional<double>& t : c.truth) {
    if (t) *t *= scale;
  }
}

// The file's own times moved by `by`: the truth stays.
void ShiftFile(CutCase& c, int64_t by) {
  // For example, a cue at 10'000 that belongs there is at 3'560'000 after a shift of 3'550'000,
  // and the match has to find an offset of -3'550'000 to bring it back.
  for (CueSpan& cue : c.file) cue.start += by, cue.end += by;
}

// Every `every`th cue of the file only, the reference untouched.
void SparseFile(CutCase& c, size_t every, size_t first) {
  CutCase kept{{}, c.reference, {}};
  // File and truth are thinned by the same index so that they stay paired. `first` picks which
  // cues remain: every fourth from 1 keeps cues 1, 5, 9 and so on.
  for (size_t i = first; i < c.file.size(); i += every) {
    kept.file.push_back(c.file[i]);
    kept.truth.push_back(c.truth[i]);
  }
  c = kept;
}

// The scenes with every `every`th cue only: file and reference alike sparse.
Scenes SparseScenes(const Scenes& scenes, size_t every) {
  Scenes sparse;
  size_t scene = 0;
  for (size_t i = 0; i < scenes.cues.size(); ++i) {
    const bool starts_scene = scene < scenes.starts.size() && scenes.starts[scene] == i;
    if (starts_scene) ++scene;
    // The first cue of a scene stays even when its index is no multiple of `every`, or the scene
    // would lose its start.
    if (!starts_scene && i % every != 0) continue;
    // Starts are indices into the list of cues, so they are counted anew in the thinned one. With
    // starts 0 and 6 and every fourth cue, cues 0, 4, 6 and 8 remain and the starts become 0 and
    // 2. The starts must be ascending, as each is looked for only after the one before.
    if (starts_scene) sparse.starts.push_back(sparse.cues.size());
    sparse.cues.push_back(scenes.cues[i]);
  }
  return sparse;
}

// Talk of the reference's own between its lines: a span every `every` ms.
void Crowd(CutCase& c, int64_t every, uint32_t seed) {
  std::mt19937 talk(seed);
  // Read before the loop, because the spans pushed there change what back() is. An empty reference
  // gives 0 and gets no talk at all.
  const int64_t to = c.reference.empty() ? 0 : c.reference.back().end;
  for (int64_t t = 0; t < to; t += every) {
    // A span begins in the first three quarters of its slot: for slots of 1'500 ms, 0 to 1'124 ms
    // in. It lasts up to 1'199 ms, so it may run into the next slot.
    const int64_t at =
        t + static_cast<int64_t>(Uniform(talk, 0, static_cast<double>(every) * 0.75));
    c.reference.push_back({at, at + static_cast<int64_t>(Uniform(talk, 300, 1'200))});
  }
  // The talk was appended behind the last line, so the whole is put back in order of start.
  std::sort(c.reference.begin(), c.reference.end(),
            [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
}

// The reference is speech the cues lead by `low` to `high` ms.
void Lead(CutCase& c, int64_t low, int64_t high, uint32_t seed) {
  std::mt19937 lead(seed);
  for (CueSpan& cue : c.reference) {
    // Every cue gets its own delay, and both ends of the range can come up; with `low` and `high`
    // both 250 the cast gives exactly 250 for all. The truth is left alone, so a match that
    // follows the speech exactly is up to `high` ms off it, well inside JudgeCut's second.
    const auto by = static_cast<int64_t>(
        Uniform(lead, static_cast<double>(low), static_cast<double>(high) + 0.99));
    cue.start += by, cue.end += by;
  }
}

// The reference only from `from` to `to` of its time, as shares of it.
void Middle(CutCase& c, double from, double to) {
  const double first = static_cast<double>(c.reference.front().start);
  const double length = static_cast<double>(c.reference.back().end) - first;
  std::vector<CueSpan> kept;
  for (const CueSpan& cue : c.reference) {
    const double at = static_cast<double>(cue.start) - first;
    // Shares are of the span from the first start to the last end. For a reference from 100'000 to
    // 1'100'000, 0.3 to 0.7 keeps the cues that start from 400'000 to 800'000. There must be a cue
    // to begin with, as front() and back() are read. File and truth stay whole.
    if (at >= from * length && at <= to * length) kept.push_back(cue);
  }
  c.reference = kept;
}

std::vector<SceneFate> Kept(size_t scenes) {
  return std::vector<SceneFate>(scenes, SceneFate::kKept);
}

// A scene other than the first and last, picked by `random`.
size_t Inner(size_t scenes, std::mt19937& random, size_t spare = 1) {
  // `spare` is how many scenes to leave free at the end. Of 10 scenes, a spare of 1 gives 1 to 8,
  // and 2 gives 1 to 7, so that the scene after the picked one is not the last either. There must
  // be at least spare + 2 scenes, as the subtraction is unsigned.
  return 1 +
         static_cast<size_t>(Uniform(random, 0, static_cast<double>(scenes - 1 - spare) - 0.01));
}

// Random fates, the first scene kept, as "random cut lists" picks them.
std::vector<SceneFate> RandomFates(size_t scenes, std::mt19937& random) {
  std::vector<SceneFate> fates{SceneFate::kKept};
  for (size_t s = 1; s < scenes; ++s) {
    const double roll = Uniform(random, 0, 1);
    // One roll is held against rising limits, so the shares are the gaps between them: 12 in 100
    // removed, 12 inserted, 6 after a stray line and 70 kept. A roll of 0.20 passes the first
    // limit and falls under the second, an insert.
    fates.push_back(roll < 0.12   ? SceneFate::kRemoved
                    : roll < 0.24 ? SceneFate::kInserted
                    : roll < 0.30 ? SceneFate::kAfterStrayLine
                                  : SceneFate::kKept);
  }
  return fates;
}

// The callers pick a rate by the case number modulo 5, so that number has to follow the length of
// this list. Five cases in a row use each rate once.
const double kRates[] = {25.0 / 23.976, 23.976 / 25, 25.0 / 24, 24.0 / 25, 30 / 29.97};

}  // namespace hard

// Builds the rows for JudgeCut. Most makers follow one path: choose where scenes start, choose a
// fate for each, let CutFilm make file, reference and truth from them, and then, for some classes,
// change the finished case with the helpers in `hard`.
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
      // Scenes are 30 to 109 cues long. A start may be as late as cue 679, so the last scene can
      // be as short as 21 cues.
      for (size_t at = 30 + static_cast<size_t>(Uniform(random, 0, 80)); at < 680;
           at += 30 + static_cast<size_t>(Uniform(random, 0, 80))) {
        starts.push_back(at);
      }
      const testing_support::Scenes scenes =
          ScenesOf(700, static_cast<uint32_t>(11'000 + i), starts);
      // The fates are picked only now, because how many scenes there are is itself drawn from
      // `random`.
      return CutFilm(scenes, pick(scenes.starts.size(), random),
                     std::round(Uniform(random, -200'000, 200'000)),
                     speech ? kSpeechLike : kOtherTranslation, static_cast<uint32_t>(i));
    };
  };
  const auto one = [](SceneFate fate) {
    return [=](size_t scenes, std::mt19937& random) {
      std::vector<SceneFate> fates(scenes, SceneFate::kKept);
      // Leaves out the first and the last scene, so the break has film on both sides: of 10 scenes
      // it picks 1 to 8. At least three scenes are needed.
      fates[1 + static_cast<size_t>(Uniform(random, 0, static_cast<double>(scenes - 2) - 0.01))] =
          fate;
      return fates;
    };
  };
  for (const bool speech : {false, true}) {
    // Read by the same index as `fates` below, so the two lists must keep the same order and
    // length, and the loop's 4 with them.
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
      // The fate goes to the short scene and to the one after it, which puts a break at each end
      // of the short scene: with at = 300 and length = 10, at cues 300 and 310.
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
                       // Two scenes of 40 cues are removed around a kept one of 5 to 25. With at =
                       // 300 and length = 10 the starts are 300, 340, 350 and 390; the highest
                       // start possible is 604, inside the 700 cues.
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
         // Lays the first cue of the recap at 20 seconds. The recap is 70 to 109 consecutive lines
         // of the reference's film with their spacing kept, so a true alignment exists for that
         // part, and refusing means judging the file as a whole.
         const int64_t shift = film[from].start - 20'000;
         for (size_t k = 0; k < recap; ++k) {
           c.file.push_back({film[from + k].start - shift, film[from + k].end - shift});
         }
         // The episode's own lines begin five seconds after the recap ends, whatever the start of
         // the generated film.
         const int64_t after = c.file.back().end + 5'000 - next.front().start;
         for (const CueSpan& cue : next) c.file.push_back({cue.start + after, cue.end + after});
         c.reference = ReferenceFor(film, {}, kOtherTranslation, static_cast<uint32_t>(i));
         c.truth.assign(c.file.size(), std::nullopt);
         return c;
       },
       true});
  // Harder cuts: at the ends, in pairs, beside inserts, short, sparse, crowded, scaled, against
  // speech, tiny and long, and far off.
  const auto hard_cut =
      [](uint32_t base, int count, size_t low, size_t high, Recut recut,
         std::function<std::vector<SceneFate>(size_t, std::mt19937&)> pick,
         std::function<void(testing_support::CutCase&, int, std::mt19937&)> after = nullptr,
         double most_offset = 200'000) {
        // Each row is a pipeline: scenes from the seed, fates from `pick`, the case from CutFilm,
        // then `after`. `base` keeps the films of different classes apart: with bases of 20'000
        // and 20'500, two classes meet the same seeds only from case 500 on.
        return [=](int i, std::mt19937& random) {
          const testing_support::Scenes scenes =
              hard::RandomScenes(count, base + static_cast<uint32_t>(i), low, high, random);
          // The offset is drawn from -20 to 200 seconds unless `most_offset` says otherwise. At 0
          // both limits are 0, which gives a file already in time, for classes that set the offset
          // themselves or want none.
          testing_support::CutCase c =
              CutFilm(scenes, pick(scenes.starts.size(), random),
                      std::round(Uniform(random, -std::min(most_offset, 20'000.0), most_offset)),
                      recut, static_cast<uint32_t>(i));
          // Changes the finished case in place, so it must keep the truth in step with file and
          // reference. An empty function is skipped.
          if (after) after(c, i, random);
          return c;
        };
      };
  const auto fate_at = [](SceneFate fate, bool first) {
    return [=](size_t scenes, std::mt19937&) {
      std::vector<SceneFate> fates = hard::Kept(scenes);
      fates[first ? 0 : scenes - 1] = fate;
      return fates;
    };
  };
  const auto pair = [](SceneFate a, SceneFate b) {
    return [=](size_t scenes, std::mt19937& random) {
      std::vector<SceneFate> fates = hard::Kept(scenes);
      // Two scenes are spared at the end, so that `s + 1` is an inner scene as well as `s`.
      const size_t s = hard::Inner(scenes, random, 2);
      fates[s] = a, fates[s + 1] = b;
      return fates;
    };
  };
  classes.push_back(
      {"hard: the first scene removed",
       hard_cut(20'000, 700, 30, 110, kOtherTranslation, fate_at(SceneFate::kRemoved, true))});
  classes.push_back(
      {"hard: the last scene removed",
       hard_cut(21'000, 700, 30, 110, kOtherTranslation, fate_at(SceneFate::kRemoved, false))});
  classes.push_back(
      {"hard: the first scene removed, speech",
       hard_cut(20'500, 700, 30, 110, kSpeechLike, fate_at(SceneFate::kRemoved, true))});
  classes.push_back({"hard: two scenes removed in a row",
                     hard_cut(22'000, 700, 30, 110, kOtherTranslation,
                              pair(SceneFate::kRemoved, SceneFate::kRemoved))});
  classes.push_back({"hard: a removal, then an insert",
                     hard_cut(23'000, 700, 30, 110, kOtherTranslation,
                              pair(SceneFate::kRemoved, SceneFate::kInserted))});
  classes.push_back({"hard: an insert, then a removal",
                     hard_cut(24'000, 700, 30, 110, kOtherTranslation,
                              pair(SceneFate::kInserted, SceneFate::kRemoved))});
  classes.push_back({"hard: a removal, then an insert, speech",
                     hard_cut(23'500, 700, 30, 110, kSpeechLike,
                              pair(SceneFate::kRemoved, SceneFate::kInserted))});
  // Scenes given as cue counts, with their fates.
  const auto scenes_of = [](uint32_t base,
                            std::function<std::vector<size_t>(std::mt19937&)> lengths,
                            std::vector<SceneFate> fates, Recut recut) {
    return [=](int i, std::mt19937& random) {
      std::vector<size_t> starts;
      size_t at = 0;
      // Turns lengths into starts by a running sum: 200 and 3 give the starts 200 and 203. The
      // first fate is for the cues before the first start, so in this example the second fate
      // falls on cues 200 to 202.
      for (const size_t length : lengths(random)) starts.push_back(at += length);
      // What follows the last start is 150 to 349 cues long, enough film for the match to find its
      // place again after the cuts. `lengths` must give at least one scene.
      const size_t count = starts.back() + 150 + static_cast<size_t>(Uniform(random, 0, 200));
      const testing_support::Scenes scenes =
          ScenesOf(static_cast<int>(count), base + static_cast<uint32_t>(i), starts);
      return CutFilm(scenes, fates, std::round(Uniform(random, -200'000, 200'000)), recut,
                     static_cast<uint32_t>(i));
    };
  };
  const auto between = [](size_t low, size_t high) {
    return [=](std::mt19937& random) {
      return static_cast<size_t>(
          Uniform(random, static_cast<double>(low), static_cast<double>(high) + 0.99));
    };
  };
  classes.push_back(
      {"hard: a scene of 10-20 s removed",
       scenes_of(
           25'000,
           [=](std::mt19937& random) {
             // At about five seconds from cue to cue, 2 to 4 cues make the 10 to 20 seconds of the
             // name. So few lines are easily taken for lines that were merely missed.
             return std::vector<size_t>{between(150, 500)(random), between(2, 4)(random)};
           },
           {SceneFate::kKept, SceneFate::kRemoved}, kOtherTranslation)});
  classes.push_back(
      {"hard: a scene of 10-20 s removed, speech",
       scenes_of(
           25'500,
           [=](std::mt19937& random) {
             return std::vector<size_t>{between(150, 500)(random), between(2, 4)(random)};
           },
           {SceneFate::kKept, SceneFate::kRemoved}, kSpeechLike)});
  classes.push_back(
      {"hard: 3-25 cues between a removal and an insert",
       scenes_of(
           26'000,
           [=](std::mt19937& random) {
             // The elements of a braced list are evaluated from left to right, so the draws come
             // in the order written: the film before, the scene removed, and the short piece
             // between the two breaks.
             return std::vector<size_t>{between(150, 500)(random), between(30, 60)(random),
                                        between(3, 25)(random)};
           },
           {SceneFate::kKept, SceneFate::kRemoved, SceneFate::kKept, SceneFate::kInserted},
           kOtherTranslation)});
  classes.push_back(
      {"hard: 3-8 cues between inserts",
       scenes_of(
           27'000,
           [=](std::mt19937& random) {
             return std::vector<size_t>{between(150, 500)(random), between(3, 8)(random)};
           },
           {SceneFate::kKept, SceneFate::kInserted, SceneFate::kInserted}, kOtherTranslation)});
  classes.push_back(
      {"hard: 3-25 cues between removals",
       scenes_of(
           27'500,
           [=](std::mt19937& random) {
             return std::vector<size_t>{between(150, 500)(random), between(20, 60)(random),
                                        between(3, 25)(random), between(20, 60)(random)};
           },
           {SceneFate::kKept, SceneFate::kRemoved, SceneFate::kKept, SceneFate::kRemoved},
           kOtherTranslation)});
  classes.push_back({"hard: a short scene swapped with a long",
                     scenes_of(
                         28'000,
                         [=](std::mt19937& random) {
                           // The lengths are the film before, the short scene and the long one
                           // after it. For 200, 10 and 150 the starts are 200, 210 and 360, and
                           // the fate falls on the scene of 10 cues.
                           return std::vector<size_t>{between(100, 400)(random),
                                                      between(5, 20)(random),
                                                      between(100, 200)(random)};
                         },
                         {SceneFate::kKept, SceneFate::kSwapped}, kOtherTranslation)});
  classes.push_back({"hard: a long scene swapped with a short",
                     scenes_of(
                         28'500,
                         [=](std::mt19937& random) {
                           return std::vector<size_t>{between(100, 400)(random),
                                                      between(100, 200)(random),
                                                      between(5, 20)(random)};
                         },
                         {SceneFate::kKept, SceneFate::kSwapped}, kOtherTranslation)});
  classes.push_back({"hard: reference covers the middle, cuts",
                     hard_cut(29'000, 900, 30, 110, kOtherTranslation, hard::RandomFates,
                              [](testing_support::CutCase& c, int, std::mt19937&) {
                                // Run after the cuts are made, so only those in the middle two
                                // fifths of the reference can still be seen in it. The file keeps
                                // its cues outside that part, and JudgeCut does not count it as
                                // misnaming if they are called unmatched.
                                hard::Middle(c, 0.3, 0.7);
                              })});
  classes.push_back({"hard: sparse file, a cue each 20 s, a removal",
                     hard_cut(
                         30'000, 1'200, 60, 200, kOtherTranslation,
                         [](size_t scenes, std::mt19937& random) {
                           std::vector<SceneFate> fates = hard::Kept(scenes);
                           fates[hard::Inner(scenes, random)] = SceneFate::kRemoved;
                           return fates;
                         },
                         [](testing_support::CutCase& c, int i, std::mt19937&) {
                           // A quarter of the file's cues are left, and which quarter changes with
                           // the case, so the results do not hang on one choice of lines.
                           hard::SparseFile(c, 4, static_cast<size_t>(i % 4));
                         })});
  classes.push_back({"hard: sparse file, random cuts",
                     hard_cut(30'500, 1'500, 60, 200, kOtherTranslation, hard::RandomFates,
                              [](testing_support::CutCase& c, int i, std::mt19937&) {
                                hard::SparseFile(c, 4, static_cast<size_t>(i % 4));
                              })});
  classes.push_back({"hard: sparse file and reference, a removal", [](int i, std::mt19937& random) {
                       const testing_support::Scenes dense = hard::RandomScenes(
                           1'500, 31'000 + static_cast<uint32_t>(i), 60, 200, random);
                       // Thinned before the film is cut, so both sides come from the same sparse
                       // lines, and scenes of 60 to 200 cues become about 15 to 50. The fates must
                       // be counted on the thinned scenes, as they are below.
                       const testing_support::Scenes scenes = hard::SparseScenes(dense, 4);
                       std::vector<SceneFate> fates = hard::Kept(scenes.starts.size());
                       fates[hard::Inner(scenes.starts.size(), random)] = SceneFate::kRemoved;
                       return CutFilm(scenes, fates, std::round(Uniform(random, -200'000, 200'000)),
                                      kOtherTranslation, static_cast<uint32_t>(i));
                     }});
  classes.push_back({"hard: crowded reference, a removal",
                     hard_cut(
                         32'000, 700, 30, 110, kSpeechLike,
                         [](size_t scenes, std::mt19937& random) {
                           std::vector<SceneFate> fates = hard::Kept(scenes);
                           fates[hard::Inner(scenes, random)] = SceneFate::kRemoved;
                           return fates;
                         },
                         [](testing_support::CutCase& c, int i, std::mt19937&) {
                           hard::Crowd(c, 1'500, static_cast<uint32_t>(i));
                         })});
  classes.push_back({"hard: crowded reference, random cuts",
                     hard_cut(32'500, 700, 30, 110, kSpeechLike, hard::RandomFates,
                              [](testing_support::CutCase& c, int i, std::mt19937&) {
                                hard::Crowd(c, 1'500, static_cast<uint32_t>(i));
                              })});
  classes.push_back({"hard: frame rate, random cuts",
                     hard_cut(33'000, 700, 30, 110, kOtherTranslation, hard::RandomFates,
                              [](testing_support::CutCase& c, int i, std::mt19937&) {
                                // Applied to the finished case, so the gaps left by cuts are
                                // scaled along with the lines, and offsets found for the pieces
                                // are those of the scaled film.
                                hard::Scale(c, hard::kRates[static_cast<size_t>(i) % 5]);
                              })});
  classes.push_back({"hard: frame rate, a removal, speech",
                     hard_cut(
                         33'500, 700, 30, 110, kSpeechLike,
                         [](size_t scenes, std::mt19937& random) {
                           std::vector<SceneFate> fates = hard::Kept(scenes);
                           fates[hard::Inner(scenes, random)] = SceneFate::kRemoved;
                           return fates;
                         },
                         [](testing_support::CutCase& c, int i, std::mt19937&) {
                           hard::Scale(c, hard::kRates[static_cast<size_t>(i) % 5]);
                         })});
  classes.push_back({"hard: random cuts, speech",
                     hard_cut(34'000, 700, 30, 110, kSpeechLike, hard::RandomFates)});
  const auto leading = [](testing_support::CutCase& c, int i, std::mt19937&) {
    // Seeded by the case alone, so a class that uses this takes no further draws from `random` for
    // the delays.
    hard::Lead(c, 0, 250, static_cast<uint32_t>(i));
  };
  classes.push_back(
      {"hard: against speech, led 0-250 ms, plain",
       hard_cut(
           35'000, 700, 30, 110, kSpeechLike,
           [](size_t scenes, std::mt19937&) { return hard::Kept(scenes); }, leading, 0),
       false, align::ReferenceKind::kSpeech});
  classes.push_back({"hard: against speech, led 0-250 ms, cuts",
                     hard_cut(35'500, 700, 30, 110, kSpeechLike, hard::RandomFates, leading), false,
                     align::ReferenceKind::kSpeech});
  classes.push_back({"hard: against speech, led 250 ms, a removal",
                     hard_cut(
                         36'000, 700, 30, 110, kSpeechLike,
                         [](size_t scenes, std::mt19937& random) {
                           std::vector<SceneFate> fates = hard::Kept(scenes);
                           fates[hard::Inner(scenes, random)] = SceneFate::kRemoved;
                           return fates;
                         },
                         [](testing_support::CutCase& c, int i, std::mt19937&) {
                           // With both limits equal every cue gets the same 250 ms, so the
                           // reference as a whole is late and there is no scatter from the lead.
                           hard::Lead(c, 250, 250, static_cast<uint32_t>(i));
                         }),
                     false, align::ReferenceKind::kSpeech});
  classes.push_back(
      {"hard: tiny file, 6-30 cues, a cut", [](int i, std::mt19937& random) {
         const int count = static_cast<int>(Uniform(random, 6, 30.99));
         // Keeps at least three cues on each side of the cut: for 6 cues the place is 3, for 30 it
         // is 3 to 27.
         const auto at = static_cast<size_t>(Uniform(random, 3, static_cast<double>(count) - 2.01));
         const testing_support::Scenes scenes =
             ScenesOf(count, 37'000 + static_cast<uint32_t>(i), {at});
         const SceneFate fate = i % 2 == 0 ? SceneFate::kInserted : SceneFate::kAfterStrayLine;
         testing_support::CutCase c = CutFilm(scenes, {SceneFate::kKept, fate},
                                              std::round(Uniform(random, -200'000, 200'000)),
                                              kOtherTranslation, static_cast<uint32_t>(i), 60'000);
         // The rest of the film around it.
         const std::vector<CueSpan> rest = FilmCues(600, 37'500 + static_cast<uint32_t>(i));
         // The reference goes on for 600 lines that the file does not have, starting five seconds
         // after its last. Only the reference grows, so the truth still has one entry for each cue
         // of the file.
         const int64_t after = c.reference.back().end + 5'000 - rest.front().start;
         for (const CueSpan& cue : rest)
           c.reference.push_back({cue.start + after, cue.end + after});
         return c;
       }});
  classes.push_back(
      {"hard: tiny file, 12-30 cues, a removal", [](int i, std::mt19937& random) {
         const int count = static_cast<int>(Uniform(random, 12, 30.99));
         const auto at = static_cast<size_t>(Uniform(random, 4, static_cast<double>(count) - 8.01));
         const testing_support::Scenes scenes =
             ScenesOf(count, 38'000 + static_cast<uint32_t>(i), {at, at + 4});
         testing_support::CutCase c = CutFilm(scenes, {SceneFate::kKept, SceneFate::kRemoved},
                                              std::round(Uniform(random, -20'000, 200'000)),
                                              kOtherTranslation, static_cast<uint32_t>(i));
         const std::vector<CueSpan> rest = FilmCues(600, 38'500 + static_cast<uint32_t>(i));
         const int64_t after = c.reference.back().end + 5'000 - rest.front().start;
         for (const CueSpan& cue : rest)
           c.reference.push_back({cue.start + after, cue.end + after});
         return c;
       }});
  classes.push_back({"hard: 3,000 cues, many cuts",
                     hard_cut(39'000, 3'200, 40, 160, kOtherTranslation, hard::RandomFates)});
  classes.push_back({"hard: 3,000 cues, many cuts, speech",
                     hard_cut(39'500, 3'200, 40, 160, kSpeechLike, hard::RandomFates)});
  // Within the hour either way at every piece: inserts only bring an hour late file nearer,
  // removals an hour early one.
  const auto only = [](SceneFate fate) {
    return [=](size_t scenes, std::mt19937& random) {
      std::vector<SceneFate> fates = hard::Kept(scenes);
      for (size_t s = 1; s < scenes; ++s) {
        // Each scene but the first is drawn on its own, about one in five, so a case can have
        // several cuts or none. The first stays as it is, which leaves the opening offset to the
        // caller.
        if (Uniform(random, 0, 1) < 0.2) fates[s] = fate;
      }
      return fates;
    };
  };
  classes.push_back({"hard: an hour late, inserts",
                     hard_cut(
                         40'000, 700, 30, 110, kOtherTranslation, only(SceneFate::kInserted),
                         [](testing_support::CutCase& c, int, std::mt19937& random) {
                           // 58:50 to 59:40, just under the hour of 3'600'000 ms. The file is
                           // moved later after CutFilm made it with offset 0, so the match has to
                           // bring its first piece back by this amount.
                           hard::ShiftFile(c, std::llround(Uniform(random, 3'530'000, 3'580'000)));
                         },
                         0)});
  classes.push_back(
      {"hard: an hour early, removals", [hard_cut, only](int i, std::mt19937& random) {
         // The class needs the reference moved and not the file, so the case is built here without
         // an `after` step and changed below.
         testing_support::CutCase c = hard_cut(40'500, 700, 30, 110, kOtherTranslation,
                                               only(SceneFate::kRemoved), nullptr, 0)(i, random);
         const int64_t by = std::llround(Uniform(random, 3'530'000, 3'580'000));
         for (CueSpan& cue : c.reference) cue.start += by, cue.end += by;
         // The reference and the truth move by the same amount, so each cue still belongs to the
         // same line. Entries without a true time stay empty.
         for (std::optional<double>& t : c.truth) {
           if (t) *t += static_cast<double>(by);
         }
         return c;
       }});
  classes.push_back({"hard: an hour early, plain", [hard_cut](int i, std::mt19937& random) {
                       testing_support::CutCase c = hard_cut(
                           41'200, 700, 30, 110, kOtherTranslation,
                           [](size_t scenes, std::mt19937&) { return hard::Kept(scenes); }, nullptr,
                           0)(i, random);
                       // Up to 3'595'000, only five seconds short of the hour. There is one offset
                       // for the whole file here, as all scenes are kept.
                       const int64_t by = std::llround(Uniform(random, 3'530'000, 3'595'000));
                       for (CueSpan& cue : c.reference) cue.start += by, cue.end += by;
                       for (std::optional<double>& t : c.truth) {
                         if (t) *t += static_cast<double>(by);
                       }
                       return c;
                     }});
  // Another episode of a series: the same opening, then its own.
  classes.push_back(
      {"hard: another episode, the same opening",
       [](int i, std::mt19937& random) {
         testing_support::CutCase c;
         const std::vector<CueSpan> opening =
             FilmCues(static_cast<int>(Uniform(random, 15, 40)), 41'000 + static_cast<uint32_t>(i));
         const std::vector<CueSpan> one = FilmCues(700, 41'500 + static_cast<uint32_t>(i));
         const std::vector<CueSpan> two = FilmCues(700, 42'000 + static_cast<uint32_t>(i));
         // Both episodes go through this, so they share the opening of 15 to 39 cues to the
         // millisecond, and each goes on with its own film eight seconds later. Only the opening
         // can agree for a reason.
         const auto episode = [&](const std::vector<CueSpan>& own) {
           std::vector<CueSpan> cues = opening;
           const int64_t after = cues.back().end + 8'000 - own.front().start;
           for (const CueSpan& cue : own) cues.push_back({cue.start + after, cue.end + after});
           return cues;
         };
         c.file = episode(two);
         c.reference = ReferenceFor(episode(one), {}, kOtherTranslation, static_cast<uint32_t>(i));
         c.truth.assign(c.file.size(), std::nullopt);
         return c;
       },
       true});
  classes.push_back(
      {"hard: another episode, a long recap",
       [](int i, std::mt19937& random) {
         testing_support::CutCase c;
         const std::vector<CueSpan> film = FilmCues(900, 43'000 + static_cast<uint32_t>(i));
         const auto count = static_cast<int>(Uniform(random, 300, 500));
         const std::vector<CueSpan> next = FilmCues(count, 43'500 + static_cast<uint32_t>(i));
         // The recap is 30 to 45 in 100 of the episode's own count, so about 23 to 31 in 100 of
         // the whole file fit the reference at one offset: 120 of 520 cues, for example. That is
         // still the wrong film.
         const auto recap = static_cast<size_t>(Uniform(random, 0.3, 0.45) * count);
         const auto from =
             static_cast<size_t>(Uniform(random, 0, 890 - static_cast<double>(recap)));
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
  classes.push_back({"hard: another film, crowded speech",
                     [](int i, std::mt19937& random) {
                       testing_support::CutCase c;
                       // From 30 to 699 cues, so that chance agreement with dense talk is tried on
                       // small files as well as large ones.
                       c.file = FilmCues(static_cast<int>(Uniform(random, 30, 700)),
                                         44'000 + static_cast<uint32_t>(i));
                       c.reference =
                           ReferenceFor(FilmCues(1'200, 44'500 + static_cast<uint32_t>(i)), {},
                                        kSpeechLike, static_cast<uint32_t>(i));
                       hard::Crowd(c, 1'200, static_cast<uint32_t>(i));
                       c.truth.assign(c.file.size(), std::nullopt);
                       return c;
                     },
                     true, align::ReferenceKind::kSpeech});
  classes.push_back({"hard: another film, sparse file",
                     [](int i, std::mt19937& random) {
                       testing_support::CutCase c;
                       const std::vector<CueSpan> film =
                           FilmCues(1'200, 45'000 + static_cast<uint32_t>(i));
                       // Every third or every fourth cue; the draw stops short of 5.
                       const auto every = static_cast<size_t>(Uniform(random, 3, 5));
                       for (size_t k = 0; k < film.size(); k += every) c.file.push_back(film[k]);
                       c.reference =
                           ReferenceFor(FilmCues(1'200, 45'500 + static_cast<uint32_t>(i)), {},
                                        kOtherTranslation, static_cast<uint32_t>(i));
                       c.truth.assign(c.file.size(), std::nullopt);
                       return c;
                     },
                     true});
  // Plainly good files: each must be matched, with few cues named.
  const auto kept = [](size_t scenes, std::mt19937&) { return hard::Kept(scenes); };
  classes.push_back({"good: frame rate, against speech, led 0-250 ms",
                     hard_cut(46'000, 700, 30, 110, kSpeechLike, kept,
                              [](testing_support::CutCase& c, int i, std::mt19937&) {
                                // The rate comes first and the lead second: the other way round,
                                // the 0 to 250 ms would be stretched with the film.
                                hard::Scale(c, hard::kRates[static_cast<size_t>(i) % 5]);
                                hard::Lead(c, 0, 250, static_cast<uint32_t>(i));
                              }),
                     false, align::ReferenceKind::kSpeech});
  classes.push_back(
      {"good: adverts in the reference, speech, led 0-250 ms",
       hard_cut(46'500, 700, 30, 110, kSpeechLike, only(SceneFate::kAfterStrayLine), leading),
       false, align::ReferenceKind::kSpeech});
  classes.push_back(
      {"hard: in time against speech, led 0-250 ms, removals",
       hard_cut(47'000, 700, 30, 110, kSpeechLike, only(SceneFate::kRemoved), leading, 0), false,
       align::ReferenceKind::kSpeech});
  classes.push_back(
      {"good: sparse file, adverts in the reference",
       hard_cut(47'500, 1'500, 60, 200, kOtherTranslation, only(SceneFate::kAfterStrayLine),
                [](testing_support::CutCase& c, int i, std::mt19937&) {
                  hard::SparseFile(c, 4, static_cast<size_t>(i % 4));
                })});
  classes.push_back({"good: plain, 30-60 cues", [](int i, std::mt19937& random) {
                       // The file is plain, with no scene starts and no fates, so what makes it
                       // hard to place is its size: 30 to 60 cues against a reference that goes on
                       // for 600 more.
                       const int count = static_cast<int>(Uniform(random, 30, 60.99));
                       testing_support::CutCase c =
                           CutFilm(ScenesOf(count, 48'000 + static_cast<uint32_t>(i), {}), {},
                                   std::round(Uniform(random, -20'000, 600'000)), kOtherTranslation,
                                   static_cast<uint32_t>(i));
                       const std::vector<CueSpan> rest =
                           FilmCues(600, 48'500 + static_cast<uint32_t>(i));
                       const int64_t after = c.reference.back().end + 5'000 - rest.front().start;
                       for (const CueSpan& cue : rest) {
                         c.reference.push_back({cue.start + after, cue.end + after});
                       }
                       return c;
                     }});
  classes.push_back({"good: 3,000 cues, frame rate, crowded speech",
                     hard_cut(49'000, 3'000, 40, 160, kSpeechLike, kept,
                              [](testing_support::CutCase& c, int i, std::mt19937&) {
                                // Scaled first, so that the talk is spread over the time the
                                // scaled film really takes and its slots stay two seconds wide.
                                hard::Scale(c, hard::kRates[static_cast<size_t>(i) % 5]);
                                hard::Crowd(c, 2'000, static_cast<uint32_t>(i));
                              })});
  return classes;
}

}  // namespace
}  // namespace tarvex::bench

// Prints both tables and returns 0 whatever they show, so a script has to read the rows to learn
// of a wrong match.
int main(int argc, char** argv) {
  using namespace tarvex::bench;
  // Text that is no number reads as 0, and then every row is printed with zeros. For the sake of
  // comparison, the first 40 cases of a longer run are those of the default run.
  const int cases = argc > 1 ? std::atoi(argv[1]) : 40;
  std::printf("%-40s %6s %7s %6s %6s %7s %9s %9s %8s %6s\n", "class", "right", "refused", "wrong",
              "scale", "breaks", "imprecise", "unmatched", "missed", "unsure");
  // Picks classes by a part of their name, in both tables: "hard:" gives only those rows, and
  // "speech" every class with that word in it.
  const char* only = std::getenv("TRUST_CLASS");
  for (const Class& c : Classes()) {
    if (only != nullptr && std::string(c.name).find(only) == std::string::npos) continue;
    Tally tally;
    // Started anew for each class, so a class gets the same cases whether it runs alone or after
    // others, and adding a class does not disturb the rest. Within a class the cases share it, so
    // one case cannot be made by itself without making those before it.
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
    // The case number is passed on only for the verbose lines, to tell which case they speak of.
    for (int i = 0; i < cases; ++i) JudgeCut(c.make(i, random), c.must_refuse, tally, c.kind, i);
    std::printf("%-40s %6d %7d %6d %9d %6d %6d\n", c.name, tally.right, tally.refused, tally.wrong,
                tally.named_wrongly, tally.named, tally.out_of_order);
  }
}
