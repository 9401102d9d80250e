// SPDX-License-Identifier: GPL-3.0-or-later
// The level meter against the levels of each slice worked out plainly: a Hann-windowed slice's
// discrete Fourier transform, bin by bin in doubles, summed over each band.
#include "sound/internal/slice_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sound/internal/slices.h"

namespace tarvex::sound::internal {
namespace {

constexpr double kPi = std::numbers::pi;

// The levels of `slice` as the meter means them, by the definition: the power of the bins from
// each band's lower edge up to the next, and of every bin from 80 Hz up to the highest, per
// sample squared, in half decibels below full scale.
SliceLevels PlainLevels(std::span<const float> slice, int sample_rate) {
  const size_t count = slice.size();
  size_t size = 64;
  while (size < count) size *= 2;
  std::vector<double> windowed(count);
  for (size_t n = 0; n < count; ++n) {
    const double hann =
        std::pow(std::sin(kPi * (static_cast<double>(n) + 0.5) / static_cast<double>(count)), 2);
    windowed[n] = static_cast<double>(slice[n]) * hann;
  }
  const auto power_of_bin = [&](size_t bin) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < count; ++n) {
      sum += windowed[n] * std::polar(1.0, -2 * kPi * static_cast<double>(bin * n % size) /
                                               static_cast<double>(size));
    }
    return std::norm(sum);
  };
  const auto bin_of = [&](double hz) {
    return std::min(static_cast<size_t>(std::lround(hz * static_cast<double>(size) / sample_rate)),
                    size / 2);
  };
  const auto level_of_bins = [&](size_t from, size_t to) {
    double power = 0;
    for (size_t bin = from; bin < to; ++bin) power += power_of_bin(bin);
    power /= static_cast<double>(count) * static_cast<double>(count);
    return power > 0 ? LevelOfDecibels(10 * std::log10(power)) : kSilentLevel;
  };
  SliceLevels levels{};
  for (size_t band = 0; band < kSpeechBands; ++band) {
    levels.speech[band] =
        level_of_bins(bin_of(kSpeechBandEdgesHz[band]), bin_of(kSpeechBandEdgesHz[band + 1]));
  }
  levels.whole = level_of_bins(bin_of(80), size / 2 + 1);
  return levels;
}

std::string Shown(const SliceLevels& levels) {
  std::string shown;
  for (const Level level : levels.speech) shown += std::to_string(level) + ' ';
  return shown + "| " + std::to_string(levels.whole);
}

// Within one level (half a decibel) of the plain levels: the two round differently, so a level
// on the edge between two may fall either side.
void ExpectNear(const SliceLevels& measured, const SliceLevels& plain) {
  const auto near = [](Level a, Level b) { return std::abs(int{a} - int{b}) <= 1; };
  bool all_near = near(measured.whole, plain.whole);
  for (size_t band = 0; band < kSpeechBands; ++band) {
    all_near = all_near && near(measured.speech[band], plain.speech[band]);
  }
  EXPECT_TRUE(all_near) << "measured " << Shown(measured) << ", plainly " << Shown(plain);
}

struct Sound {
  const char* name;
  double (*sample)(double seconds, double noise);
};

double Tone(double seconds, double hz) { return std::sin(2 * kPi * hz * seconds); }

// What the meter must tell apart: the bands one by one, a whole that is loud below the speech
// band, and lows that lie partly under the 80 Hz the whole leaves out, far louder than the rest
// (a film's rumble, a recording's offset), which the whole must not lose the rest under.
const Sound kSounds[] = {
    {"noise", [](double, double noise) { return 0.1 * noise; }},
    {"a vowel's formants",
     [](double t, double) {
       return 0.3 * Tone(t, 500) + 0.2 * Tone(t, 1'100) + 0.1 * Tone(t, 2'600);
     }},
    {"each band's middle",
     [](double t, double) {
       return 0.2 * Tone(t, 480) + 0.02 * Tone(t, 1'000) + 0.002 * Tone(t, 1'900) +
              0.0002 * Tone(t, 2'900);
     }},
    {"high above the speech band", [](double t, double) { return 0.5 * Tone(t, 9'000); }},
    {"an offset under faint speech",
     [](double t, double noise) { return 0.4 + 0.001 * Tone(t, 1'000) + 1e-4 * noise; }},
    {"a rumble under faint hiss",
     [](double t, double noise) { return 0.5 * Tone(t, 40) + 1e-4 * noise; }},
    {"faint", [](double t, double) { return 2e-6 * Tone(t, 700); }},
};

TEST(LevelMeter, MeasuresEachBandAsItsBinsSay) {
  for (const int sample_rate : {8'000, 11'025, 13'600, 44'100, 48'000, 96'000}) {
    LevelMeter meter(sample_rate);
    for (const Sound& sound : kSounds) {
      SCOPED_TRACE(std::string(sound.name) + " at " + std::to_string(sample_rate) + " Hz");
      std::mt19937 random(5);
      std::normal_distribution<double> noise(0, 1);
      // Slices in a row, each starting elsewhere in its tones, each as long as the film's slice
      // there: at 11,025 Hz the fourth is a sample longer than the others.
      for (int64_t slice = 0; slice < 5; ++slice) {
        const int64_t first = SliceBegin(slice, sample_rate);
        std::vector<float> samples(static_cast<size_t>(SliceBegin(slice + 1, sample_rate) - first));
        for (size_t n = 0; n < samples.size(); ++n) {
          const double seconds = static_cast<double>(first + static_cast<int64_t>(n)) / sample_rate;
          samples[n] = static_cast<float>(sound.sample(seconds, noise(random)));
        }
        ExpectNear(meter.Measure(samples), PlainLevels(samples, sample_rate));
      }
    }
  }
}

TEST(LevelMeter, TellsSilenceAsSilence) {
  LevelMeter meter(48'000);
  const std::vector<float> silence(480, 0.0f);
  const SliceLevels levels = meter.Measure(silence);
  for (const Level level : levels.speech) EXPECT_EQ(level, kSilentLevel);
  EXPECT_EQ(levels.whole, kSilentLevel);
}

}  // namespace
}  // namespace tarvex::sound::internal
