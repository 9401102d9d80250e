// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/frame_levels.h"

#include <algorithm>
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
  const int longest = static_cast<int>(FrameBegin(1, sample_rate) + 1);
  int size = 64;
  while (size < longest) size *= 2;
  return size;
}

int BinOf(double hz, int size, int sample_rate) {
  return static_cast<int>(std::lround(hz * size / sample_rate));
}

}  // namespace

LevelMeter::LevelMeter(int sample_rate)
    : sample_rate_(sample_rate), size_(TransformSize(sample_rate)) {
  const float scale = 1.0f;
  if (av_tx_init(&transform_, &run_, AV_TX_FLOAT_RDFT, 0, size_, &scale, AV_TX_UNALIGNED) < 0) {
    throw std::bad_alloc();
  }
  input_.resize(static_cast<size_t>(size_));
  spectrum_.resize(static_cast<size_t>(size_ + 2));
  const int nyquist = size_ / 2;
  for (size_t edge = 0; edge < band_edge_bins_.size(); ++edge) {
    band_edge_bins_[edge] = std::min(BinOf(kSpeechBandEdgesHz[edge], size_, sample_rate), nyquist);
  }
  lowest_bin_ = BinOf(kLowestHz, size_, sample_rate);
}

LevelMeter::~LevelMeter() { av_tx_uninit(&transform_); }

FrameLevels LevelMeter::Measure(std::span<const float> frame) {
  // A Hann window over the frame's own samples, the rest of the transform zero: frames are
  // measured apart, and the window keeps one frame's edges from smearing loud lows over the band.
  const size_t count = frame.size();
  if (window_.size() != count) {
    window_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      window_[i] = static_cast<float>(
          0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                               static_cast<double>(count)));
    }
  }
  for (size_t i = 0; i < count; ++i) input_[i] = frame[i] * window_[i];
  std::fill(input_.begin() + static_cast<ptrdiff_t>(count), input_.end(), 0.0f);
  run_(transform_, spectrum_.data(), input_.data(), sizeof(float));

  const auto power_of_bins = [this](int from, int to) {
    double power = 0;
    for (int bin = from; bin < to; ++bin) {
      const double re = spectrum_[2 * static_cast<size_t>(bin)];
      const double im = spectrum_[2 * static_cast<size_t>(bin) + 1];
      power += re * re + im * im;
    }
    return power;
  };
  // Power per sample, so that levels compare across sample rates and frame lengths.
  const double norm = 1.0 / (static_cast<double>(count) * static_cast<double>(count));
  const auto decibels = [norm](double power) {
    const double normed = power * norm;
    return normed > 0 ? LevelOfDecibels(10 * std::log10(normed)) : kSilentLevel;
  };
  FrameLevels levels{};
  for (size_t band = 0; band < kSpeechBands; ++band) {
    levels.speech[band] = decibels(power_of_bins(band_edge_bins_[band], band_edge_bins_[band + 1]));
  }
  levels.whole = decibels(power_of_bins(lowest_bin_, size_ / 2 + 1));
  return levels;
}

}  // namespace tarvex::sound::internal
