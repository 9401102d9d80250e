// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/speech_detector.h"

#include <algorithm>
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

// Each value's mean over `radius` values either side, as far as there are.
std::vector<float> Smoothed(const std::vector<float>& values, int radius) {
  const size_t count = values.size();
  std::vector<double> sums(count + 1, 0);
  for (size_t i = 0; i < count; ++i) sums[i + 1] = sums[i] + values[i];
  std::vector<float> smoothed(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t from = i >= static_cast<size_t>(radius) ? i - radius : 0;
    const size_t to = std::min(count, i + radius + 1);
    smoothed[i] = static_cast<float>((sums[to] - sums[from]) / static_cast<double>(to - from));
  }
  return smoothed;
}

size_t Index(size_t step, size_t count, int direction) {
  return direction > 0 ? step : count - 1 - step;
}

// Each value's least among itself and the `reach` values before it (`Direction` +1), or after
// it (-1): a sliding minimum, in linear time.
std::vector<float> LeastReaching(const std::vector<float>& values, int reach, int direction) {
  const size_t count = values.size();
  std::vector<float> least(count);
  std::deque<size_t> candidates;  // steps taken, whose values rise from front to back
  for (size_t step = 0; step < count; ++step) {
    const size_t i = direction > 0 ? step : count - 1 - step;
    while (!candidates.empty() && values[Index(candidates.back(), count, direction)] >= values[i]) {
      candidates.pop_back();
    }
    candidates.push_back(step);
    while (candidates.front() + static_cast<size_t>(reach) < step) candidates.pop_front();
    least[i] = values[Index(candidates.front(), count, direction)];
  }
  return least;
}

// The level that the loud stretches of a series reach: what it is at its 95th percentile.
float LoudLevel(std::vector<float> levels) {
  if (levels.empty()) return 0;
  const auto at = levels.begin() + static_cast<ptrdiff_t>(levels.size() * 95 / 100);
  std::nth_element(levels.begin(), at, levels.end());
  return *at;
}

// The background under each frame: the quietest quarter second within a few seconds before it,
// or within as many after it, whichever is the louder. Speech pauses on both sides within
// seconds, so both find the background under it; where the background itself grows louder (the
// music comes in, a street scene starts), the seconds after the change find it at once, as the
// seconds before the change find it before it falls: neither edge is taken for speech. Within
// a few seconds of the film's start or end, the side that has its seconds alone.
// Never quieter than kDynamicRange below the series' loud level: a band that is all but empty
// between words (its sound cut away by the codec) flickers far below what anyone hears, and
// must not make that flicker stand out as speech.
std::vector<float> Background(const std::vector<float>& levels) {
  const std::vector<float> smoothed = Smoothed(levels, kBackgroundSmoothing);
  std::vector<float> background = LeastReaching(smoothed, kBackgroundReach, +1);
  const std::vector<float> after = LeastReaching(smoothed, kBackgroundReach, -1);
  const float quietest = LoudLevel(levels) - kDynamicRange;
  const size_t count = background.size();
  const size_t reach = kBackgroundReach;
  for (size_t i = 0; i < count; ++i) {
    // Near an end of the film, only the side that has its few seconds says.
    const bool before_whole = i >= reach;
    const bool after_whole = i + reach < count;
    const float heard =
        before_whole == after_whole
            ? (before_whole ? std::max(background[i], after[i]) : std::min(background[i], after[i]))
        : before_whole ? background[i]
                       : after[i];
    background[i] = std::max(heard, quietest);
  }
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

// A series of levels: how loud it is around each frame, and how loud its background is there.
struct Series {
  std::vector<float> level;
  std::vector<float> background;
};

template <typename Level>
Series SeriesOf(std::span<const FrameLevels> levels, Level level_of) {
  std::vector<float> levels_in(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) levels_in[i] = level_of(levels[i]);
  return {Smoothed(levels_in, kSmoothing), Background(levels_in)};
}

}  // namespace

std::vector<bool> SpeechFrames(std::span<const FrameLevels> levels) {
  std::vector<int> bands_risen(levels.size(), 0);
  std::vector<double> speech_rise(levels.size(), 0);
  for (size_t band = 0; band < kSpeechBands; ++band) {
    const Series series =
        SeriesOf(levels, [band](const FrameLevels& frame) { return frame.speech[band]; });
    for (size_t i = 0; i < levels.size(); ++i) {
      if (series.level[i] >= series.background[i] + kRise) ++bands_risen[i];
      speech_rise[i] += std::max(0.0, Power(series.level[i]) - Power(series.background[i]));
    }
  }
  const Series whole = SeriesOf(levels, [](const FrameLevels& frame) { return frame.whole; });
  std::vector<bool> frames(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    const double whole_rise = Power(whole.level[i]) - Power(whole.background[i]);
    frames[i] = bands_risen[i] >= kLeastBandsRisen && speech_rise[i] >= kSpeechShare * whole_rise;
  }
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
