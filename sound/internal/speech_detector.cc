// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/speech_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/on_threads.h"
#include "sound/internal/sliding_least.h"
#include "sound/internal/sound_track.h"

namespace tarvex::sound::internal {
namespace {

// Levels are averaged over this many slices either side before they are compared: a syllable's
// level, not a single slice's.
constexpr int kSmoothing = 2;
// The background is the quietest quarter second within this many slices (Background).
constexpr int kBackgroundReach = 500;
constexpr int kBackgroundSmoothing = 12;
// How far above its background a band must stand, in decibels, and in how many bands at once:
// speech sounds in several formant bands together, a note of music mostly in one.
constexpr float kRise = 6.0f;
constexpr int kLeastBandsRisen = 2;
// Before speech is told, a slice whose level in any band stands this far above its background
// stirs: the onset of what follows (StartAtOnsets), in decibels, and how far back it reaches.
constexpr float kStir = 3.0f;
constexpr size_t kLongestOnset = 15;
// Sound more than this far below a band's loud level is silence to its listener, in decibels.
constexpr float kDynamicRange = 30.0f;
// How much of a slice's rise above the background must lie in the speech band.
constexpr double kSpeechShare = 0.5;
// Pauses shorter than this inside speech are closed; runs shorter than the least syllable
// dropped; phrases closer than the join gap are one.
constexpr int kLongestPause = 15;
constexpr int kShortestRun = 8;
constexpr int kJoinGap = 30;

constexpr int64_t kMillisPerSlice = 1000 / kSlicesPerSecond;

// Each value's mean over `radius` values either side, as far as there are: a running sum, so
// that a film's million slices need no second array of sums.
template <typename ValueAt>
std::vector<float> Smoothed(size_t count, int radius, ValueAt value_at) {
  std::vector<float> smoothed(count);
  const size_t reach = static_cast<size_t>(radius);
  double sum = 0;
  size_t from = 0;
  size_t to = 0;  // the sum is of values [from, to)
  for (size_t i = 0; i < count; ++i) {
    for (; to < std::min(count, i + reach + 1); ++to) sum += value_at(to);
    for (; from + reach < i; ++from) sum -= value_at(from);
    smoothed[i] = static_cast<float>(sum / static_cast<double>(to - from));
  }
  return smoothed;
}

// How many slices of a series stand at each level.
using LevelCounts = std::array<size_t, size_t{kSilentLevel} + 1>;
// The least part of the film whose levels a thread counts.
constexpr size_t kLeastPart = 50'000;

// The level that the loud stretches of a series reach: its 95th percentile, from the counts of
// its `count` slices' levels.
float LoudLevel(const LevelCounts& counts, size_t count) {
  const size_t quieter = count * 95 / 100;
  size_t seen = 0;
  for (size_t level = counts.size(); level-- > 0;) {  // from the quietest up
    seen += counts[level];
    if (seen > quieter) return DecibelsOf(static_cast<Level>(level));
  }
  return 0;
}

// The background under each slice: the quietest quarter second within a few seconds before it,
// or within as many after it, whichever is the louder. Speech pauses on both sides within
// seconds, so both find the background under it; where the background itself grows louder (the
// music comes in, a street scene starts), the seconds after the change find it at once, as the
// seconds before the change find it before it falls: neither edge is taken for speech. Within
// a few seconds of the film's start or end, the side that has its seconds alone.
// Never quieter than `quietest`, kDynamicRange below the series' loud level: a band that is all
// but empty between words (its sound cut away by the codec) flickers far below what anyone hears,
// and must not make that flicker stand out as speech. A stretch of the film's slices, [from, from +
// size), that is worked on at once, with the film's whole length for the rules at its ends.
struct Stretch {
  size_t from;
  size_t size;
  size_t film_slices;
};

template <typename ValueAt>
std::vector<float> Background(const Stretch& stretch, float quietest, ValueAt value_at) {
  std::vector<float> background;
  {
    const std::vector<float> smoothed = Smoothed(stretch.size, kBackgroundSmoothing, value_at);
    background = LeastReaching(smoothed, kBackgroundReach, +1);
    const std::vector<float> after = LeastReaching(smoothed, kBackgroundReach, -1);
    const size_t reach = kBackgroundReach;
    for (size_t i = 0; i < stretch.size; ++i) {
      const size_t slice = stretch.from + i;
      const bool before_whole = slice >= reach;
      const bool after_whole = slice + reach < stretch.film_slices;
      if (before_whole == after_whole) {
        background[i] =
            before_whole ? std::max(background[i], after[i]) : std::min(background[i], after[i]);
      } else if (after_whole) {
        background[i] = after[i];
      }
    }
  }
  for (float& level : background) level = std::max(level, quietest);
  return background;
}

// 10^(decibels / 10), as e^(decibels ln 10 / 10): a power of ten took the C library twice as
// long, and it is taken for every band of every slice.
double Power(float decibels) {
  constexpr double kNepersPerDecibel = std::numbers::ln10 / 10;
  return std::exp(decibels * kNepersPerDecibel);
}

// Whether each slice is so, a byte a slice: bytes, unlike the bits of a std::vector<bool>, are
// for threads to write side by side, and are read and copied a byte at a time, not a bit.
using Flags = std::vector<uint8_t>;

// Sets every run of `from` shorter than `shortest` slices to its opposite: a run of speech
// anywhere, a pause only between speech.
void FillShortRuns(Flags& slices, bool from, int shortest) {
  size_t i = 0;
  while (i < slices.size()) {
    if (static_cast<bool>(slices[i]) != from) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < slices.size() && static_cast<bool>(slices[end]) == from) ++end;
    const bool inside = i > 0 && end < slices.size();
    if (static_cast<int>(end - i) < shortest && (inside || from)) {
      for (size_t j = i; j < end; ++j) slices[j] = !from;
    }
    i = end;
  }
}

// Moves each run of speech's start back over the slices just before it that stir, up to
// kLongestOnset: a syllable swells, and is heard before its level has risen enough to be told
// for speech, where a subtitler starts its cue.
void StartAtOnsets(Flags& slices, const Flags& stirring) {
  for (size_t i = 1; i < slices.size(); ++i) {
    if (!slices[i] || slices[i - 1]) continue;
    for (size_t back = 1; back <= kLongestOnset && back <= i && stirring[i - back]; ++back) {
      slices[i - back] = 1;
    }
  }
}

// One of a slice's levels across the stretch: how loud it is around each slice, and how loud its
// background is there.
struct LevelAndBackground {
  std::vector<float> level;
  std::vector<float> background;
};

// The series of one level of `levels`, the slices of `stretch`.
template <typename LevelOf>
LevelAndBackground LevelAndBackgroundOf(std::span<const SliceLevels> levels, const Stretch& stretch,
                                        float quietest, LevelOf level_of) {
  const auto value_at = [&](size_t i) { return DecibelsOf(level_of(levels[stretch.from + i])); };
  return {Smoothed(stretch.size, kSmoothing, value_at), Background(stretch, quietest, value_at)};
}

// Speech more than kForegroundRange below the loudest speech within kForegroundReach slices of
// it is another's, behind the one speaking: a crowd, a radio, people at the next table, over
// whom a film's lines are spoken. A slice's level is its syllable's: the loudest of the slices
// within kSyllableReach of it, so that the dips between a word's sounds, far quieter than its
// vowels, keep with them.
constexpr float kForegroundRange = 9.0f;
constexpr size_t kEdgeSlices = 8;
constexpr size_t kForegroundReach = 300;
constexpr int kSyllableReach = 15;
constexpr int kForegroundSmoothing = 2;
constexpr size_t kForegroundMargin = kForegroundReach + kSyllableReach + kForegroundSmoothing;

constexpr size_t kStretchMargin =
    kBackgroundReach + kBackgroundSmoothing + kSmoothing + 1 + kForegroundMargin;

// The speech bands' levels, and the whole's, as the series that SpeechSlices reads.
constexpr size_t kSeries = kSpeechBands + 1;
Level LevelOfSeries(const SliceLevels& slice, size_t series) {
  return series < kSpeechBands ? slice.speech[series] : slice.whole;
}

// How loud the speech bands are together in each slice of [first, last), in decibels.
std::vector<float> SpeechLoudness(std::span<const SliceLevels> levels, size_t first, size_t last) {
  // A level's power from a table of its 256 values: a power for each band of each slice took a
  // third of the detector's time.
  static const std::array<double, size_t{kSilentLevel} + 1> kPowerOfLevel = [] {
    std::array<double, size_t{kSilentLevel} + 1> powers{};
    for (size_t level = 0; level < powers.size(); ++level) {
      powers[level] = Power(DecibelsOf(static_cast<Level>(level)));
    }
    return powers;
  }();
  std::vector<float> loudness(last - first);
  for (size_t i = 0; i < loudness.size(); ++i) {
    double power = 0;
    for (const Level level : levels[first + i].speech) power += kPowerOfLevel[level];
    loudness[i] = static_cast<float>(10 * std::log10(std::max(power, 1e-30)));
  }
  return Smoothed(loudness.size(), kForegroundSmoothing,
                  [&loudness](size_t i) { return loudness[i]; });
}

// `speech`, the slices of `loudness` judged speech, but for those far below the loudest speech
// near them (kForegroundRange).
Flags Foreground(const Flags& speech, const std::vector<float>& loudness) {
  // The loudest within reach, as a sliding least of the negated loudness.
  const auto loudest_within = [](const std::vector<float>& quietness, size_t reach) {
    const std::vector<float> before = LeastReaching(quietness, static_cast<int>(reach), +1);
    const std::vector<float> after = LeastReaching(quietness, static_cast<int>(reach), -1);
    std::vector<float> loudest(quietness.size());
    for (size_t i = 0; i < loudest.size(); ++i) loudest[i] = -std::min(before[i], after[i]);
    return loudest;
  };
  std::vector<float> quietness(loudness.size());
  for (size_t i = 0; i < loudness.size(); ++i) quietness[i] = -loudness[i];
  const std::vector<float> syllable = loudest_within(quietness, kSyllableReach);
  for (size_t i = 0; i < loudness.size(); ++i) quietness[i] = speech[i] ? -syllable[i] : HUGE_VALF;
  const std::vector<float> loudest = loudest_within(quietness, kForegroundReach);
  Flags kept(loudness.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    kept[i] = speech[i] != 0 && syllable[i] >= loudest[i] - kForegroundRange;
  }
  // A syllable's fading edge stays with it as far as the speech goes on, up to kEdgeSlices: where
  // the range cuts a fading edge, a decoder's noise moves the cut from slice to slice.
  Flags edged = kept;
  for (const int direction : {+1, -1}) {
    size_t since = kEdgeSlices + 1;
    for (size_t step = 0; step < kept.size(); ++step) {
      const size_t i = direction > 0 ? step : kept.size() - 1 - step;
      since = kept[i] ? 0 : speech[i] ? since + 1 : kEdgeSlices + 1;
      if (since <= kEdgeSlices) edged[i] = 1;
    }
  }
  return edged;
}

// What the film's slices were judged: whether each is speech, and whether each is stirring (a
// band at all above its background).
struct Judged {
  Flags speech, stirring;
};

// Judges the slices [first, last) of `levels`, whose series' floors are `quietest`, into those
// of `judged`. The slices within kForegroundMargin of them are judged as speech or not too, for
// the foreground.
void JudgeStretch(std::span<const SliceLevels> levels, size_t first, size_t last,
                  const std::array<float, kSeries>& quietest, Judged& judged) {
  const size_t from = first >= kStretchMargin ? first - kStretchMargin : 0;
  const Stretch stretch{from, std::min(levels.size(), last + kStretchMargin) - from, levels.size()};
  // The slices whose speech the judged ones' foreground needs: as many more either side.
  const size_t near_first = first >= kForegroundMargin ? first - kForegroundMargin : 0;
  const size_t near_last = std::min(levels.size(), last + kForegroundMargin);
  const size_t near = near_last - near_first;
  const size_t skipped = near_first - from;
  std::vector<uint8_t> bands_risen(near, 0);
  std::vector<float> speech_rise(near, 0);  // in power, from all the speech bands
  for (size_t band = 0; band < kSpeechBands; ++band) {
    const LevelAndBackground series =
        LevelAndBackgroundOf(levels, stretch, quietest[band],
                             [band](const SliceLevels& f) { return LevelOfSeries(f, band); });
    for (size_t i = 0; i < near; ++i) {
      const float level = series.level[skipped + i];
      const float background = series.background[skipped + i];
      if (level >= background + kRise) ++bands_risen[i];
      const size_t slice = near_first + i;
      if (slice >= first && slice < last &&
          DecibelsOf(levels[slice].speech[band]) >= background + kStir) {
        judged.stirring[slice] = 1;
      }
      speech_rise[i] += static_cast<float>(std::max(0.0, Power(level) - Power(background)));
    }
  }
  const LevelAndBackground whole =
      LevelAndBackgroundOf(levels, stretch, quietest[kSpeechBands],
                           [](const SliceLevels& f) { return LevelOfSeries(f, kSpeechBands); });
  Flags speech(near);
  for (size_t i = 0; i < near; ++i) {
    const double whole_rise =
        Power(whole.level[skipped + i]) - Power(whole.background[skipped + i]);
    speech[i] = bands_risen[i] >= kLeastBandsRisen && speech_rise[i] >= kSpeechShare * whole_rise;
  }
  const Flags kept = Foreground(speech, SpeechLoudness(levels, near_first, near_last));
  std::copy(kept.begin() + static_cast<ptrdiff_t>(first - near_first),
            kept.begin() + static_cast<ptrdiff_t>(last - near_first),
            judged.speech.begin() + static_cast<ptrdiff_t>(first));
}

}  // namespace

std::vector<bool> SpeechSlices(std::span<const SliceLevels> levels, size_t stretch_slices,
                               int threads) {
  const size_t count = levels.size();
  const size_t workers = static_cast<size_t>(std::max(1, threads));
  // The series' loud levels, each from the counts of its levels in every part of the film,
  // counted on every thread at once.
  const size_t parts = std::min(workers, std::max<size_t>(1, count / kLeastPart));
  std::vector<std::array<LevelCounts, kSeries>> counts(parts);
  OnThreads(parts, workers, [&] {
    return [&](size_t part) {
      for (size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
        for (size_t series = 0; series < kSeries; ++series) {
          ++counts[part][series][LevelOfSeries(levels[i], series)];
        }
      }
    };
  });
  std::array<float, kSeries> quietest{};
  for (size_t series = 0; series < kSeries; ++series) {
    LevelCounts all{};
    for (const auto& part : counts) {
      for (size_t level = 0; level < all.size(); ++level) all[level] += part[series][level];
    }
    quietest[series] = LoudLevel(all, count) - kDynamicRange;
  }
  // The stretches are judged apart, on as many threads as asked, each into its own slices.
  Judged judged{Flags(count), Flags(count)};
  const size_t stretches = (count + stretch_slices - 1) / stretch_slices;
  OnThreads(stretches, workers, [&] {
    return [&](size_t s) {
      JudgeStretch(levels, s * stretch_slices, std::min(count, (s + 1) * stretch_slices), quietest,
                   judged);
    };
  });
  StartAtOnsets(judged.speech, judged.stirring);
  FillShortRuns(judged.speech, false, kLongestPause);
  FillShortRuns(judged.speech, true, kShortestRun);
  return std::vector<bool>(judged.speech.begin(), judged.speech.end());
}

size_t StretchSlicesFor(size_t count, int threads) {
  constexpr size_t kStretchesAThread = 3;
  constexpr size_t kLeastStretchSlices = 6'000;
  const size_t shared =
      (count + kStretchesAThread * static_cast<size_t>(std::max(1, threads)) - 1) /
      (kStretchesAThread * static_cast<size_t>(std::max(1, threads)));
  return std::clamp(shared, kLeastStretchSlices, kStretchSlices);
}

std::vector<CueSpan> SpeechSpans(const std::vector<bool>& speech) {
  std::vector<CueSpan> spans;
  size_t i = 0;
  while (i < speech.size()) {
    if (!speech[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < speech.size() && speech[end]) ++end;
    const int64_t start = static_cast<int64_t>(i) * kMillisPerSlice;
    const int64_t stop = static_cast<int64_t>(end) * kMillisPerSlice;
    if (!spans.empty() && start - spans.back().end < kJoinGap * kMillisPerSlice) {
      spans.back().end = stop;
    } else {
      spans.push_back({start, stop});
    }
    i = end;
  }
  return spans;
}

}  // namespace tarvex::sound::internal
