// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SLICE_LEVELS_H_
#define TARVEX_SOUND_INTERNAL_SLICE_LEVELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct AVTXContext;

namespace tarvex::sound::internal {

// The band that carries speech, as the telephone does, cut where its formants move: the first
// formant's, the second's low and high, and the third's.
inline constexpr std::array<double, 5> kSpeechBandEdgesHz{300, 700, 1'400, 2'400, 3'400};
inline constexpr size_t kSpeechBands = kSpeechBandEdgesHz.size() - 1;

// A level in half decibels below full scale: finer than anything speech detection tells apart
// (it looks for rises of several decibels), and a byte, since a three-hour film has a million
// slices to keep.
using Level = uint8_t;
inline constexpr double kLevelsPerDecibel = 2;
// The quietest level kept: digital silence, and anything below -127.5 dB.
inline constexpr Level kSilentLevel = 255;

constexpr Level LevelOfDecibels(double decibels) {
  const double below = -decibels * kLevelsPerDecibel + 0.5;
  if (below >= kSilentLevel) return kSilentLevel;
  if (below <= 0) return 0;  // full scale: no decoded sound is louder
  return static_cast<Level>(below);
}

constexpr float DecibelsOf(Level level) {
  return static_cast<float>(-static_cast<double>(level) / kLevelsPerDecibel);
}

// What speech detection keeps of a slice of sound: its level in each speech band and in all. A
// slice's levels come from its own samples alone, so the slices of a part decoded apart are
// those of the whole.
struct SliceLevels {
  std::array<Level, kSpeechBands> speech;
  Level whole;

  friend bool operator==(const SliceLevels&, const SliceLevels&) = default;
};

// Measures slices at one sample rate. One per thread: the transform keeps its scratch in its
// context.
//
// Only the speech band's bins are needed one by one, and it lies in the lowest seventh of the
// spectrum; the whole is the slice's energy less its lowest bins (Parseval). So the slice, real,
// is transformed as half as many complex values through FFmpeg's vector FFT, and only the
// bins of the speech band and those below the whole's are unfolded from it: the real transform
// of the full length unfolds every bin in plain C, and took two thirds of a slice's time.
class LevelMeter {
 public:
  explicit LevelMeter(int sample_rate);
  ~LevelMeter();
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

  SliceLevels Measure(std::span<const float> slice);

 private:
  // The powers of the bins [0, powers_.size()) of the slice's real transform, unfolded from the
  // half-length complex one in `folded_`; and of bin 0 or size_ / 2 alone.
  void UnfoldPowers();
  double PowerOfEdgeBin(int bin) const;
  double PowerOfBins(int from, int to) const;

  int size_;  // of the real transform: the least power of two that holds a slice
  AVTXContext* transform_ = nullptr;
  void (*run_)(AVTXContext*, void*, void*, ptrdiff_t) = nullptr;
  // The Hann window over a slice of `count` samples.
  const std::vector<float>& WindowOf(size_t count);
  std::array<std::vector<float>, 2> windows_;  // for the two lengths a slice may have
  size_t next_window_ = 0;                     // the one to be made over next
  // The transform's own buffers, aligned as its vector code needs: given buffers it cannot
  // assume aligned, FFmpeg runs its plain code, two and a half times as long.
  struct AlignedFree {
    void operator()(float* floats) const;
  };
  static std::unique_ptr<float[], AlignedFree> AlignedFloats(int count);
  std::unique_ptr<float[], AlignedFree> input_;   // size_ samples: size_ / 2 complex values
  std::unique_ptr<float[], AlignedFree> folded_;  // their transform, size_ / 2 complex values
  std::vector<double> cosines_, sines_;  // of e^(-2 pi i k / size_), for each bin k unfolded
  std::vector<double> powers_;           // of the bins unfolded
  std::array<int, kSpeechBands + 1> band_edge_bins_{};
  int lowest_bin_ = 0;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SLICE_LEVELS_H_
