// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_CUE_TIMINGS_H_
#define TARVEX_TESTING_CUE_TIMINGS_H_

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/cue_span.h"

namespace tarvex::testing_support {

// The cues of a film as a subtitler times them: `count` cues of one to five seconds, a fifth of a
// second to four seconds apart, the first at half a minute.
inline std::vector<CueSpan> FilmCues(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> length(1'000, 5'000);
  std::uniform_int_distribution<int64_t> gap(200, 4'000);
  std::vector<CueSpan> cues;
  int64_t at = 30'000;
  for (int i = 0; i < count; ++i) {
    const int64_t start = at;
    const int64_t end = start + length(random);
    cues.push_back({start, end});
    at = end + gap(random);
  }
  return cues;
}

// The cues of a film, as FilmCues makes them, with a pause of 5 to 20 seconds before each of the
// cues `before`: where an advert break or a cut falls in a real film, between scenes.
inline std::vector<CueSpan> FilmCuesWithPauses(int count, uint32_t seed,
                                               const std::vector<size_t>& before) {
  std::vector<CueSpan> cues = FilmCues(count, seed);
  std::mt19937 random(seed + 1);
  for (const size_t cue : before) {
    const int64_t pause = std::uniform_int_distribution<int64_t>(5'000, 20'000)(random);
    for (size_t i = cue; i < cues.size(); ++i) cues[i].start += pause, cues[i].end += pause;
  }
  return cues;
}

// A true timing: a scale, and offsets that change at breaks. `breaks[i]` is the file's own time
// from which `offsets[i + 1]` holds.
struct TrueTiming {
  double scale = 1;
  std::vector<double> offsets{0};
  std::vector<int64_t> breaks;

  // Where `t` goes, in a line whose first stamp is at `line` (which decides the piece, as in
  // the pass): in a cue, its start.
  double Map(int64_t t, int64_t line) const {
    size_t piece = 0;
    while (piece < breaks.size() && line >= breaks[piece]) ++piece;
    return scale * static_cast<double>(t) + offsets[piece];
  }
};

// `cues` without those that `truth` would lay over the time of cues before them: where a break
// moves the rest of the film earlier, the file has a gap there (the adverts of a recording that
// the film has not), as a real file has.
inline std::vector<CueSpan> WithoutFolds(const std::vector<CueSpan>& cues,
                                         const TrueTiming& truth) {
  std::vector<CueSpan> kept;
  double reached = -1e18;
  for (const CueSpan& cue : cues) {
    if (truth.Map(cue.start, cue.start) < reached) continue;
    kept.push_back(cue);
    reached = truth.Map(cue.end, cue.start);
  }
  return kept;
}

// How a reference differs from the true timing of the file's cues, as another translation or
// another subtitler's does: times off by up to `jitter` ms, cues merged with the next, split in
// two, dropped, and lines with no counterpart (signs, songs) added, each at its rate.
struct Recut {
  int64_t jitter = 0;
  double merged = 0, split = 0, dropped = 0, added = 0;
};

// The reference for `cues` under `truth`, re-cut by `recut`.
inline std::vector<CueSpan> ReferenceFor(const std::vector<CueSpan>& cues, const TrueTiming& truth,
                                         const Recut& recut, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::uniform_int_distribution<int64_t> jitter(-recut.jitter, recut.jitter);
  std::vector<CueSpan> mapped;
  for (const CueSpan& cue : cues) {
    mapped.push_back({std::llround(truth.Map(cue.start, cue.start)),
                      std::llround(truth.Map(cue.end, cue.start))});
  }
  std::vector<CueSpan> reference;
  for (size_t i = 0; i < mapped.size(); ++i) {
    CueSpan cue = mapped[i];
    if (chance(random) < recut.dropped) continue;
    // Only cues close together are merged, as a subtitler would: never across a break.
    if (i + 1 < mapped.size() && mapped[i + 1].start - cue.end < 2'000 &&
        chance(random) < recut.merged) {
      cue.end = mapped[++i].end;
    }
    cue.start += jitter(random);
    cue.end += jitter(random);
    if (chance(random) < recut.split && cue.end - cue.start > 1'000) {
      const int64_t middle = (cue.start + cue.end) / 2;
      reference.push_back({cue.start, middle - 100});
      cue.start = middle;
    }
    reference.push_back(cue);
    if (chance(random) < recut.added) {
      reference.push_back({cue.end + 50, cue.end + 1'500});
    }
  }
  return reference;
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_CUE_TIMINGS_H_
