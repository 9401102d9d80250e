// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_FILM_CUTS_H_
#define TARVEX_TESTING_FILM_CUTS_H_

// Files and references of two cuts of one film: scenes the film lacks, scenes it has and the file
// not, scenes in another order, short pieces between two breaks, stray lines at a break. Each
// file cue knows where it truly belongs, or that it belongs nowhere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "core/cue_span.h"
#include "testing/cue_timings.h"

namespace tarvex::testing_support {

// What becomes of one scene of the file in the film.
enum class SceneFate {
  kKept,      // in the film, in its place
  kRemoved,   // the film lacks it
  kInserted,  // kept, and the film has a scene of its own before it
  kSwapped,   // kept, and shown after the next scene rather than before it
  // Kept after a pause of the film's own (adverts of a recording), with one stray line of the
  // reference's in it just where the scene would start without the pause.
  kAfterStrayLine,
};

struct CutCase {
  std::vector<CueSpan> file;
  std::vector<CueSpan> reference;
  // Where each of the file's cues truly starts in the film; none for a cue of a scene the film
  // lacks.
  std::vector<std::optional<double>> truth;
};

// A file's scenes: `count` cues of a film with a pause of 5 to 20 seconds before each of
// `scene_starts`, which split it into scenes.
struct Scenes {
  std::vector<CueSpan> cues;
  std::vector<size_t> starts;  // the first cue of each scene, starts[0] == 0
};

inline Scenes ScenesOf(int count, uint32_t seed, std::vector<size_t> scene_starts) {
  std::sort(scene_starts.begin(), scene_starts.end());
  Scenes scenes{FilmCuesWithPauses(count, seed, scene_starts), {0}};
  for (const size_t s : scene_starts) {
    if (s > scenes.starts.back() && s < scenes.cues.size()) scenes.starts.push_back(s);
  }
  return scenes;
}

// The film cut from `scenes` by `fates` (one a scene; missing ones kept), its first scene at
// `film_offset` from the file's time, re-cut into a reference by `recut`; the film's own scenes
// are cues of another film, `inserted_length` long.
inline CutCase CutFilm(const Scenes& scenes, const std::vector<SceneFate>& fates,
                       double film_offset, const Recut& recut, uint32_t seed,
                       int64_t inserted_length = 120'000) {
  const size_t count = scenes.starts.size();
  const auto fate = [&](size_t s) { return s < fates.size() ? fates[s] : SceneFate::kKept; };
  const auto first = [&](size_t s) { return scenes.starts[s]; };
  const auto last = [&](size_t s) {  // one past
    return s + 1 < count ? scenes.starts[s + 1] : scenes.cues.size();
  };
  // The order the film shows the scenes in, an inserted one as count + s.
  std::vector<size_t> order;
  for (size_t s = 0; s < count; ++s) {
    if (fate(s) == SceneFate::kSwapped && s + 1 < count) {
      order.push_back(s + 1);
      order.push_back(s);
      ++s;
      continue;
    }
    if (fate(s) == SceneFate::kInserted || fate(s) == SceneFate::kAfterStrayLine) {
      order.push_back(count + s);
    }
    order.push_back(s);
  }
  CutCase c{scenes.cues, {}, std::vector<std::optional<double>>(scenes.cues.size())};
  std::vector<CueSpan> mapped;
  const std::vector<CueSpan> other = FilmCues(400, seed + 7);
  // Where the film has got to, and the pause before the next scene, as the file's own.
  double at = static_cast<double>(scenes.cues.front().start) + film_offset;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t s = order[k];
    const double pause =
        s < count && s > 0
            ? static_cast<double>(scenes.cues[first(s)].start - scenes.cues[first(s) - 1].end)
            : 3'000;
    if (k > 0) at += pause;
    if (s >= count && fate(s - count) == SceneFate::kAfterStrayLine) {
      const double next_pause = static_cast<double>(scenes.cues[first(s - count)].start -
                                                    scenes.cues[first(s - count) - 1].end);
      const auto stray = std::llround(at - pause + next_pause);
      mapped.push_back({stray, stray + 1'600});
      at += static_cast<double>(inserted_length) - pause;
      continue;
    }
    if (s >= count) {  // a scene of the film's own
      const double from = static_cast<double>(other.front().start);
      for (const CueSpan& cue : other) {
        if (static_cast<double>(cue.end) - from > static_cast<double>(inserted_length)) break;
        mapped.push_back({std::llround(at + static_cast<double>(cue.start) - from),
                          std::llround(at + static_cast<double>(cue.end) - from)});
      }
      at += static_cast<double>(inserted_length);
      continue;
    }
    if (fate(s) == SceneFate::kRemoved) {
      if (k > 0) at -= pause;
      continue;
    }
    const double offset = at - static_cast<double>(scenes.cues[first(s)].start);
    for (size_t i = first(s); i < last(s); ++i) {
      c.truth[i] = static_cast<double>(scenes.cues[i].start) + offset;
      mapped.push_back({std::llround(*c.truth[i]),
                        std::llround(static_cast<double>(scenes.cues[i].end) + offset)});
    }
    at = static_cast<double>(mapped.back().end);
  }
  c.reference = ReferenceFor(mapped, TrueTiming{}, recut, seed);
  return c;
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_FILM_CUTS_H_
