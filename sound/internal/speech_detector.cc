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

// A beat: music whose drums strike again and again at the same place in each bar, each stroke
// as loud as the one a bar before and after it. A snare or a clap is loud in every speech band
// at once, as a syllable is, and stands far above the quietest stretch between strokes (the
// background): taken stroke by stroke, it is speech. What tells it from speech is that it
// repeats, bar after bar, and speech does not: a line spoken at the same place in the next bars
// too would be the same line said three times over. So a band's background is no quieter than
// the beat in it: the quietest of that band's level at the same place in the kBeatBars bars
// before and after, each the loudest within a slice of that place (a tempo that is not a whole
// number of slices). A stroke of the beat then rises above nothing, while a line spoken over the
// beat rises above the strokes of the bars around it, in which it is not spoken; the quietest of
// six bars needs one of them free of speech, not all.
//
// The bar's length is found every kBeatBlock slices from the onsets of the speech bands in the
// kBeatWindow slices around the block (twenty seconds, in which a beat's strokes add up and a
// voice's syllables do not): the lag, from kShortestBeat to kLongestBeat, at which they
// correlate best with themselves, where that correlation reaches kBeatCorrelation. In the
// tests' films, a drum loop under speech 7 dB over it reaches 0.38 to 0.79, and alone 0.99;
// voices talking stay below 0.2, an even-paced synthetic voice reaches 0.5 and held chords 0.6
// at most: for them the bars around a line hold its pauses, and the background is as it was.
// Onsets rather than levels: a level that changes slowly (a chord held, a crowd swelling)
// correlates with itself a fraction of a second later and would be taken for a beat; its onsets
// do not. The onsets are read from the slices' levels themselves, the film's, whatever stretch
// is judged, so that each slice's period is the same in every stretch. Where no period is found
// the background is left alone, and sound without a beat is judged as before.
constexpr size_t kBeatBlock = 1'000;
constexpr size_t kBeatWindow = 2'000;
constexpr size_t kShortestBeat = 25;  // 0.25 s: 240 beats a minute
constexpr size_t kLongestBeat = 150;  // 1.5 s: a bar of two beats at 80 a minute
constexpr int kBeatBars = 3;
constexpr double kBeatCorrelation = 0.35;
// How far back an onset's rise is measured.
constexpr size_t kOnsetSlices = 3;
// The slices a judged one's foreground reaches are judged with their beat: the bars around them
// lie within the stretch's margin.
static_assert(kBeatBars * kLongestBeat + 1 + kSmoothing + 1 + kForegroundMargin <= kStretchMargin);

// The speech bands' levels in a slice, summed, each in half decibels below full scale: eight times
// their mean in decibels, a loudness that stays low unless every band is loud, as a stroke's is.
int BandsLevel(const SliceLevels& slice) {
  int sum = 0;
  for (const Level level : slice.speech) sum += level;
  return sum;
}

// How `values` correlate with themselves `lag` later, their mean taken away beforehand
// (Centred) and `energy` the sum of their squares: the sum of their products, over the energy
// of as many values as it takes in. In floats, in vector lanes (the order of a sum of products
// is free, which the compiler is told here alone): it is most of the beat's time.
double Correlation(const std::vector<float>& values, double energy, size_t lag) {
  const size_t count = values.size();
  const float* __restrict const x = values.data();
  float sum = 0;
#pragma omp simd reduction(+ : sum)
  for (size_t i = 0; i < count - lag; ++i) sum += x[i] * x[i + lag];
  return energy > 0 ? sum / energy * static_cast<double>(count) / static_cast<double>(count - lag)
                    : 0;
}

// Takes their mean from `values`, and gives the sum of their squares then.
double Centred(std::vector<float>& values) {
  float* __restrict const x = values.data();
  const size_t count = values.size();
  float sum = 0;
#pragma omp simd reduction(+ : sum)
  for (size_t i = 0; i < count; ++i) sum += x[i];
  const float mean = sum / static_cast<float>(count);
  float energy = 0;
#pragma omp simd reduction(+ : energy)
  for (size_t i = 0; i < count; ++i) {
    x[i] -= mean;
    energy += x[i] * x[i];
  }
  return energy;
}

// The beat's period at each slice of [first, last) of `levels`, in slices, or 0 where there is
// none. The lag is looked for first among the onsets summed in pairs, at half the lags and half
// the length, then at the slice around the best: a quarter of the work of every lag at every
// slice, and a stroke's onset spreads over a slice or two anyway.
std::vector<uint16_t> BeatPeriods(std::span<const SliceLevels> levels, size_t first, size_t last) {
  std::vector<uint16_t> periods(last - first, 0);
  std::vector<float> onsets, paired;
  for (size_t block = first / kBeatBlock; block * kBeatBlock < last; ++block) {
    const size_t centre = block * kBeatBlock + kBeatBlock / 2;
    const size_t from = std::max(centre, kBeatWindow / 2 + kOnsetSlices) - kBeatWindow / 2;
    const size_t to = std::min(levels.size(), centre + kBeatWindow / 2);
    if (to <= from + 2 * kLongestBeat) continue;
    onsets.clear();
    for (size_t i = from; i < to; ++i) {
      onsets.push_back(static_cast<float>(
          std::max(0, BandsLevel(levels[i - kOnsetSlices]) - BandsLevel(levels[i]))));
    }
    paired.clear();
    for (size_t i = 0; i + 1 < onsets.size(); i += 2) paired.push_back(onsets[i] + onsets[i + 1]);
    const double energy = Centred(onsets);
    const double paired_energy = Centred(paired);
    double best = -1;
    size_t coarse = 0;
    for (size_t lag = (kShortestBeat + 1) / 2; lag <= kLongestBeat / 2; ++lag) {
      const double correlation = Correlation(paired, paired_energy, lag);
      if (correlation > best) best = correlation, coarse = lag;
    }
    best = kBeatCorrelation;
    size_t period = 0;
    for (size_t lag = std::max(2 * coarse, kShortestBeat + 1) - 1;
         lag <= std::min(2 * coarse + 1, kLongestBeat); ++lag) {
      const double correlation = Correlation(onsets, energy, lag);
      if (correlation >= best) best = correlation, period = lag;
    }
    const size_t begin = std::max(first, block * kBeatBlock);
    const size_t end = std::min(last, (block + 1) * kBeatBlock);
    for (size_t i = begin; i < end; ++i) periods[i - first] = static_cast<uint16_t>(period);
  }
  return periods;
}

// Raises the background of the slices [first, first + periods.size()) of `series` to the beat's
// level at the same place in the bars around them, where there is a beat (BeatPeriods).
void RaiseToTheBeat(LevelAndBackground& series, const Stretch& stretch, size_t first,
                    const std::vector<uint16_t>& periods) {
  const auto level_near = [&](ptrdiff_t at) {
    float loudest = -HUGE_VALF;
    for (ptrdiff_t d = -1; d <= 1; ++d) {
      const ptrdiff_t j = at + d - static_cast<ptrdiff_t>(stretch.from);
      if (j >= 0 && j < static_cast<ptrdiff_t>(stretch.size)) {
        loudest = std::max(loudest, series.level[static_cast<size_t>(j)]);
      }
    }
    return loudest;
  };
  for (size_t i = 0; i < periods.size(); ++i) {
    if (periods[i] == 0) continue;
    const auto slice = static_cast<ptrdiff_t>(first + i);
    float beat = HUGE_VALF;
    for (int bar = -kBeatBars; bar <= kBeatBars; ++bar) {
      const ptrdiff_t at = slice + bar * static_cast<ptrdiff_t>(periods[i]);
      if (bar == 0 || at < 0 || at >= static_cast<ptrdiff_t>(stretch.film_slices)) continue;
      beat = std::min(beat, level_near(at));
    }
    if (beat == HUGE_VALF) continue;
    float& background = series.background[first + i - stretch.from];
    background = std::max(background, beat);
  }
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
  const std::vector<uint16_t> periods = BeatPeriods(levels, near_first, near_last);
  std::vector<uint8_t> bands_risen(near, 0);
  std::vector<float> speech_rise(near, 0);  // in power, from all the speech bands
  for (size_t band = 0; band < kSpeechBands; ++band) {
    LevelAndBackground series =
        LevelAndBackgroundOf(levels, stretch, quietest[band],
                             [band](const SliceLevels& f) { return LevelOfSeries(f, band); });
    RaiseToTheBeat(series, stretch, near_first, periods);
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
  LevelAndBackground whole =
      LevelAndBackgroundOf(levels, stretch, quietest[kSpeechBands],
                           [](const SliceLevels& f) { return LevelOfSeries(f, kSpeechBands); });
  RaiseToTheBeat(whole, stretch, near_first, periods);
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
