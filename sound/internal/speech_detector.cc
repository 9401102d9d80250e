// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/speech_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>

#include "sound/internal/sound_track.h"

namespace tarvex::sound::internal {
namespace {

// Levels are averaged over this many frames either side before they are compared: a syllable's
// level, not a single frame's.
constexpr int kSmoothing = 2;
// The background is the quietest quarter second within this many frames (Background).
constexpr int kBackgroundReach = 500;
constexpr int kBackgroundSmoothing = 12;
// How far above its background a band must stand, in decibels, and in how many bands at once:
// speech sounds in several formant bands together, a note of music mostly in one.
constexpr float kRise = 6.0f;
constexpr int kLeastBandsRisen = 2;
// Before speech is told, a frame whose level in any band stands this far above its background
// stirs: the onset of what follows (StartAtOnsets), in decibels, and how far back it reaches.
constexpr float kStir = 3.0f;
constexpr size_t kLongestOnset = 15;
// Sound more than this far below a band's loud level is silence to its listener, in decibels.
constexpr float kDynamicRange = 30.0f;
// How much of a frame's rise above the background must lie in the speech band.
constexpr double kSpeechShare = 0.5;
// Pauses shorter than this inside speech are closed; runs shorter than the least syllable
// dropped; phrases closer than the join gap are one.
constexpr int kLongestPause = 15;
constexpr int kShortestRun = 8;
constexpr int kJoinGap = 30;

constexpr int64_t kMillisPerFrame = 1000 / kFramesPerSecond;

// Each value's mean over `radius` values either side, as far as there are: a running sum, so
// that a film's million frames need no second array of sums.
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

size_t Index(size_t step, size_t count, int direction) {
  return direction > 0 ? step : count - 1 - step;
}

// Each value's least among itself and the `reach` values before it (`direction` +1), or after
// it (-1): a sliding minimum, in linear time.
std::vector<float> LeastReaching(const std::vector<float>& values, int reach, int direction) {
  const size_t count = values.size();
  std::vector<float> least(count);
  std::deque<size_t> candidates;  // steps taken, whose values rise from front to back
  for (size_t step = 0; step < count; ++step) {
    const size_t i = Index(step, count, direction);
    while (!candidates.empty() && values[Index(candidates.back(), count, direction)] >= values[i]) {
      candidates.pop_back();
    }
    candidates.push_back(step);
    while (candidates.front() + static_cast<size_t>(reach) < step) candidates.pop_front();
    least[i] = values[Index(candidates.front(), count, direction)];
  }
  return least;
}

// The level that the loud stretches of a series reach: its 95th percentile, counted level by
// level without a copy of the series.
template <typename LevelAt>
float LoudLevel(size_t count, LevelAt level_at) {
  std::array<size_t, size_t{kSilentLevel} + 1> counts{};
  for (size_t i = 0; i < count; ++i) ++counts[level_at(i)];
  const size_t quieter = count * 95 / 100;
  size_t seen = 0;
  for (size_t level = counts.size(); level-- > 0;) {  // from the quietest up
    seen += counts[level];
    if (seen > quieter) return DecibelsOf(static_cast<Level>(level));
  }
  return 0;
}

// The background under each frame: the quietest quarter second within a few seconds before it,
// or within as many after it, whichever is the louder. Speech pauses on both sides within
// seconds, so both find the background under it; where the background itself grows louder (the
// music comes in, a street scene starts), the seconds after the change find it at once, as the
// seconds before the change find it before it falls: neither edge is taken for speech. Within
// a few seconds of the film's start or end, the side that has its seconds alone.
// Never quieter than `quietest`, kDynamicRange below the series' loud level: a band that is all
// but empty between words (its sound cut away by the codec) flickers far below what anyone hears,
// and must not make that flicker stand out as speech. A stretch of the film's frames, [from, from +
// size), that is worked on at once, with the film's whole length for the rules at its ends.
struct Stretch {
  size_t from;
  size_t size;
  size_t film_frames;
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
      const size_t frame = stretch.from + i;
      const bool before_whole = frame >= reach;
      const bool after_whole = frame + reach < stretch.film_frames;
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

double Power(float decibels) { return std::pow(10.0, decibels / 10.0); }

// Sets every run of `from` shorter than `shortest` frames to its opposite: a run of speech
// anywhere, a pause only between speech.
void FillShortRuns(std::vector<bool>& frames, bool from, int shortest) {
  size_t i = 0;
  while (i < frames.size()) {
    if (frames[i] != from) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < frames.size() && frames[end] == from) ++end;
    const bool inside = i > 0 && end < frames.size();
    if (static_cast<int>(end - i) < shortest && (inside || from)) {
      for (size_t j = i; j < end; ++j) frames[j] = !from;
    }
    i = end;
  }
}

// Moves each run of speech's start back over the frames just before it that stir, up to
// kLongestOnset: a syllable swells, and is heard before its level has risen enough to be told
// for speech, where a subtitler starts its cue.
void StartAtOnsets(std::vector<bool>& frames, const std::vector<bool>& stirring) {
  for (size_t i = 1; i < frames.size(); ++i) {
    if (!frames[i] || frames[i - 1]) continue;
    for (size_t back = 1; back <= kLongestOnset && back <= i && stirring[i - back]; ++back) {
      frames[i - back] = true;
    }
  }
}

// A series of levels: how loud it is around each frame, and how loud its background is there.
struct Series {
  std::vector<float> level;
  std::vector<float> background;
};

// The series of one level of `levels`, the frames of `stretch`.
template <typename LevelOf>
Series SeriesOf(std::span<const FrameLevels> levels, const Stretch& stretch, float quietest,
                LevelOf level_of) {
  const auto value_at = [&](size_t i) { return DecibelsOf(level_of(levels[stretch.from + i])); };
  return {Smoothed(stretch.size, kSmoothing, value_at), Background(stretch, quietest, value_at)};
}

constexpr size_t kStretchMargin = kBackgroundReach + kBackgroundSmoothing + kSmoothing + 1;

// The speech bands' levels, and the whole's, as the series that SpeechFrames reads.
constexpr size_t kSeries = kSpeechBands + 1;
Level LevelOfSeries(const FrameLevels& frame, size_t series) {
  return series < kSpeechBands ? frame.speech[series] : frame.whole;
}

// Judges the frames [first, last) of `levels`, whose series' floors are `quietest`: whether
// each is speech, and whether each is stirring (a band at all above its background).
void JudgeStretch(std::span<const FrameLevels> levels, size_t first, size_t last,
                  const std::array<float, kSeries>& quietest, std::vector<bool>& frames,
                  std::vector<bool>& stirring) {
  const size_t from = first >= kStretchMargin ? first - kStretchMargin : 0;
  const Stretch stretch{from, std::min(levels.size(), last + kStretchMargin) - from, levels.size()};
  const size_t judged = last - first;
  const size_t skipped = first - from;
  std::vector<uint8_t> bands_risen(judged, 0);
  std::vector<float> speech_rise(judged, 0);  // in power, from all the speech bands
  for (size_t band = 0; band < kSpeechBands; ++band) {
    const Series series = SeriesOf(levels, stretch, quietest[band],
                                   [band](const FrameLevels& f) { return LevelOfSeries(f, band); });
    for (size_t i = 0; i < judged; ++i) {
      const float level = series.level[skipped + i];
      const float background = series.background[skipped + i];
      if (level >= background + kRise) ++bands_risen[i];
      if (DecibelsOf(levels[first + i].speech[band]) >= background + kStir) {
        stirring[first + i] = true;
      }
      speech_rise[i] += static_cast<float>(std::max(0.0, Power(level) - Power(background)));
    }
  }
  const Series whole = SeriesOf(levels, stretch, quietest[kSpeechBands], [](const FrameLevels& f) {
    return LevelOfSeries(f, kSpeechBands);
  });
  for (size_t i = 0; i < judged; ++i) {
    const double whole_rise =
        Power(whole.level[skipped + i]) - Power(whole.background[skipped + i]);
    frames[first + i] =
        bands_risen[i] >= kLeastBandsRisen && speech_rise[i] >= kSpeechShare * whole_rise;
  }
}

}  // namespace

std::vector<bool> SpeechFrames(std::span<const FrameLevels> levels, size_t stretch_frames) {
  const size_t count = levels.size();
  std::array<float, kSeries> quietest{};
  for (size_t series = 0; series < kSeries; ++series) {
    quietest[series] =
        LoudLevel(count, [&](size_t i) { return LevelOfSeries(levels[i], series); }) -
        kDynamicRange;
  }
  std::vector<bool> frames(count);
  std::vector<bool> stirring(count);
  for (size_t first = 0; first < count; first += stretch_frames) {
    JudgeStretch(levels, first, std::min(count, first + stretch_frames), quietest, frames,
                 stirring);
  }
  StartAtOnsets(frames, stirring);
  FillShortRuns(frames, false, kLongestPause);
  FillShortRuns(frames, true, kShortestRun);
  return frames;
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
    const int64_t start = static_cast<int64_t>(i) * kMillisPerFrame;
    const int64_t stop = static_cast<int64_t>(end) * kMillisPerFrame;
    if (!spans.empty() && start - spans.back().end < kJoinGap * kMillisPerFrame) {
      spans.back().end = stop;
    } else {
      spans.push_back({start, stop});
    }
    i = end;
  }
  return spans;
}

}  // namespace tarvex::sound::internal
