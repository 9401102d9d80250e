// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/slice_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>
#include <utility>

#include "sound/internal/sound_track.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace tarvex::sound::internal {
namespace {

// Below this, sound is rumble and hum, left out of the whole too.
constexpr double kLowestHz = 80;

int TransformSize(int sample_rate) {
  const int longest = static_cast<int>(SliceBegin(1, sample_rate) + 1);
  int size = 64;
  while (size < longest) size *= 2;
  return size;
}

int BinOf(double hz, int size, int sample_rate) {
  return static_cast<int>(std::lround(hz * size / sample_rate));
}

// Windows `count` samples into `windowed` and gives their energy, summed as they are windowed,
// in vector lanes: the sum may be taken in any order (a sum of squares), which the compiler is
// told here alone.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline double
WindowedEnergyIn(const float* __restrict samples, const float* __restrict window,
                 float* __restrict windowed, size_t count) {
  double energy = 0;
#pragma omp simd reduction(+ : energy)
  for (size_t i = 0; i < count; ++i) {
    const float sample = samples[i] * window[i];
    windowed[i] = sample;
    energy += static_cast<double>(sample) * static_cast<double>(sample);
  }
  return energy;
}

using WindowedEnergyFunction = double (*)(const float*, const float*, float*, size_t);

double WindowedEnergyPlain(const float* samples, const float* window, float* windowed,
                           size_t count) {
  return WindowedEnergyIn(samples, window, windowed, count);
}

// The same, in AVX2's lanes, for the processors that have them: it is a fifth of a slice's time
// in SSE2's, half as wide. Chosen once, as the first slice is measured; not by the loader (an
// indirect function), which would run the choice before a sanitizer's runtime is up.
#if defined(__GNUC__) && defined(__x86_64__)
#define TARVEX_HAS_AVX2_BUILD 1
__attribute__((target("avx2"))) double WindowedEnergyAvx2(const float* samples, const float* window,
                                                          float* windowed, size_t count) {
  return WindowedEnergyIn(samples, window, windowed, count);
}
#endif

WindowedEnergyFunction WindowedEnergyForThisProcessor() {
#if defined(TARVEX_HAS_AVX2_BUILD)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return WindowedEnergyAvx2;
#endif
  return WindowedEnergyPlain;
}

double WindowedEnergy(const float* samples, const float* window, float* windowed, size_t count) {
  static const WindowedEnergyFunction kChosen = WindowedEnergyForThisProcessor();
  return kChosen(samples, window, windowed, count);
}

}  // namespace

void LevelMeter::AlignedFree::operator()(float* floats) const { av_free(floats); }

std::unique_ptr<float[], LevelMeter::AlignedFree> LevelMeter::AlignedFloats(int count) {
  auto* const floats = static_cast<float*>(av_calloc(static_cast<size_t>(count), sizeof(float)));
  if (floats == nullptr) throw std::bad_alloc();
  return std::unique_ptr<float[], AlignedFree>(floats);
}

LevelMeter::LevelMeter(int sample_rate)
    : size_(TransformSize(sample_rate)),
      input_(AlignedFloats(size_)),
      folded_(AlignedFloats(size_)) {
  const float scale = 1.0f;
  if (av_tx_init(&transform_, &run_, AV_TX_FLOAT_FFT, 0, size_ / 2, &scale, 0) < 0) {
    throw std::bad_alloc();
  }
  const int nyquist = size_ / 2;
  for (size_t edge = 0; edge < band_edge_bins_.size(); ++edge) {
    band_edge_bins_[edge] = std::min(BinOf(kSpeechBandEdgesHz[edge], size_, sample_rate), nyquist);
  }
  lowest_bin_ = std::min(BinOf(kLowestHz, size_, sample_rate), nyquist);
  const int unfolded = std::max(band_edge_bins_.back(), lowest_bin_);  // at most nyquist
  for (int bin = 0; bin < unfolded; ++bin) {
    const double angle = 2 * std::numbers::pi * bin / size_;
    cosines_.push_back(std::cos(angle));
    sines_.push_back(-std::sin(angle));
  }
  powers_.resize(static_cast<size_t>(unfolded));
}

LevelMeter::~LevelMeter() { av_tx_uninit(&transform_); }

// With z the slice's samples taken in pairs as complex values and Z their transform of half the
// length M, the real transform's bin k is E + W^k O, where E = (Z[k] + conj Z[M - k]) / 2 and
// O = (Z[k] - conj Z[M - k]) / 2i are the transforms of the even and the odd samples. Bins 0
// and M are real: Z[0]'s parts summed and taken apart.
double LevelMeter::PowerOfEdgeBin(int bin) const {
  const float* const z = folded_.get();
  const double real = bin == 0 ? double{z[0]} + z[1] : double{z[0]} - z[1];
  return real * real;
}

void LevelMeter::UnfoldPowers() {
  const int half = size_ / 2;
  const float* __restrict const z = folded_.get();
  const double* __restrict const cosines = cosines_.data();
  const double* __restrict const sines = sines_.data();
  double* __restrict const powers = powers_.data();
  const int unfolded = static_cast<int>(powers_.size());
  powers[0] = PowerOfEdgeBin(0);
  for (int bin = 1; bin < unfolded; ++bin) {
    const double a_re = z[2 * bin];
    const double a_im = z[2 * bin + 1];
    const double b_re = z[2 * (half - bin)];
    const double b_im = -double{z[2 * (half - bin) + 1]};
    const double even_re = 0.5 * (a_re + b_re);
    const double even_im = 0.5 * (a_im + b_im);
    const double odd_re = 0.5 * (a_im - b_im);
    const double odd_im = -0.5 * (a_re - b_re);
    const double re = even_re + cosines[bin] * odd_re - sines[bin] * odd_im;
    const double im = even_im + cosines[bin] * odd_im + sines[bin] * odd_re;
    powers[bin] = re * re + im * im;
  }
}

double LevelMeter::PowerOfBins(int from, int to) const {
  double power = 0;
  for (int bin = from; bin < to; ++bin) power += powers_[static_cast<size_t>(bin)];
  return power;
}

// A rate that is not a whole hundred hertz gives slices of two lengths, in turn (22,050 Hz: 220
// and 221 samples): a window is kept for each, not made anew for every slice.
const std::vector<float>& LevelMeter::WindowOf(size_t count) {
  for (const std::vector<float>& window : windows_) {
    if (window.size() == count) return window;
  }
  std::vector<float>& window = windows_[next_window_];
  next_window_ = (next_window_ + 1) % windows_.size();
  window.resize(count);
  for (size_t i = 0; i < count; ++i) {
    window[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                             static_cast<double>(count)));
  }
  return window;
}

SliceLevels LevelMeter::Measure(std::span<const float> slice) {
  // A Hann window over the slice's own samples, the rest of the transform zero: slices are
  // measured apart, and the window keeps one slice's edges from smearing loud lows over the band.
  const size_t count = slice.size();
  const std::vector<float>& window = WindowOf(count);
  float* const windowed = input_.get();
  const double energy = WindowedEnergy(slice.data(), window.data(), windowed, count);
  std::fill(windowed + count, windowed + size_, 0.0f);
  run_(transform_, folded_.get(), input_.get(), 2 * sizeof(float));
  UnfoldPowers();

  // Power per sample, so that levels compare across sample rates and slice lengths.
  const double norm = 1.0 / (static_cast<double>(count) * static_cast<double>(count));
  const auto decibels = [norm](double power) {
    const double normed = power * norm;
    return normed > 0 ? LevelOfDecibels(10 * std::log10(normed)) : kSilentLevel;
  };
  SliceLevels levels{};
  for (size_t band = 0; band < kSpeechBands; ++band) {
    levels.speech[band] = decibels(PowerOfBins(band_edge_bins_[band], band_edge_bins_[band + 1]));
  }
  // Bins 0 and size_ / 2 stand once in the sum of the bins [0, size_ / 2], the others twice in
  // size_ times the energy.
  const int half = size_ / 2;
  const double all_bins =
      0.5 * (static_cast<double>(size_) * energy + powers_[0] + PowerOfEdgeBin(half));
  levels.whole = decibels(all_bins - PowerOfBins(0, lowest_bin_));
  return levels;
}

}  // namespace tarvex::sound::internal
