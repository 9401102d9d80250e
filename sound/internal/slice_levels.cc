// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/slice_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>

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

// The power of the complex bins [from, to) of `spectrum`, summed in four lanes: in one running
// sum, each addition would wait for the one before, and this was a third of a slice's time.
double PowerOfBins(const float* spectrum, int from, int to) {
  std::array<double, 4> lanes{};
  int bin = from;
  const auto power = [spectrum](int at) {
    const double re = spectrum[2 * static_cast<size_t>(at)];
    const double im = spectrum[2 * static_cast<size_t>(at) + 1];
    return re * re + im * im;
  };
  for (; bin + 4 <= to; bin += 4) {
    for (int lane = 0; lane < 4; ++lane) lanes[static_cast<size_t>(lane)] += power(bin + lane);
  }
  for (; bin < to; ++bin) lanes[0] += power(bin);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

void LevelMeter::AlignedFree::operator()(float* floats) const { av_free(floats); }

std::unique_ptr<float[], LevelMeter::AlignedFree> LevelMeter::AlignedFloats(int count) {
  auto* const floats = static_cast<float*>(av_calloc(static_cast<size_t>(count), sizeof(float)));
  if (floats == nullptr) throw std::bad_alloc();
  return std::unique_ptr<float[], AlignedFree>(floats);
}

LevelMeter::LevelMeter(int sample_rate)
    : sample_rate_(sample_rate),
      size_(TransformSize(sample_rate)),
      input_(AlignedFloats(size_)),
      spectrum_(AlignedFloats(size_ + 2)) {
  const float scale = 1.0f;
  if (av_tx_init(&transform_, &run_, AV_TX_FLOAT_RDFT, 0, size_, &scale, 0) < 0) {
    throw std::bad_alloc();
  }
  const int nyquist = size_ / 2;
  for (size_t edge = 0; edge < band_edge_bins_.size(); ++edge) {
    band_edge_bins_[edge] = std::min(BinOf(kSpeechBandEdgesHz[edge], size_, sample_rate), nyquist);
  }
  lowest_bin_ = BinOf(kLowestHz, size_, sample_rate);
}

LevelMeter::~LevelMeter() { av_tx_uninit(&transform_); }

SliceLevels LevelMeter::Measure(std::span<const float> slice) {
  // A Hann window over the slice's own samples, the rest of the transform zero: slices are
  // measured apart, and the window keeps one slice's edges from smearing loud lows over the band.
  const size_t count = slice.size();
  if (window_.size() != count) {
    window_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      window_[i] = static_cast<float>(
          0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                               static_cast<double>(count)));
    }
  }
  for (size_t i = 0; i < count; ++i) input_[i] = slice[i] * window_[i];
  std::fill(input_.get() + count, input_.get() + size_, 0.0f);
  run_(transform_, spectrum_.get(), input_.get(), sizeof(float));

  const auto power_of_bins = [this](int from, int to) {
    return PowerOfBins(spectrum_.get(), from, to);
  };
  // Power per sample, so that levels compare across sample rates and slice lengths.
  const double norm = 1.0 / (static_cast<double>(count) * static_cast<double>(count));
  const auto decibels = [norm](double power) {
    const double normed = power * norm;
    return normed > 0 ? LevelOfDecibels(10 * std::log10(normed)) : kSilentLevel;
  };
  SliceLevels levels{};
  for (size_t band = 0; band < kSpeechBands; ++band) {
    levels.speech[band] = decibels(power_of_bins(band_edge_bins_[band], band_edge_bins_[band + 1]));
  }
  levels.whole = decibels(power_of_bins(lowest_bin_, size_ / 2 + 1));
  return levels;
}

}  // namespace tarvex::sound::internal
