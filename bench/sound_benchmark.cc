// SPDX-License-Identifier: GPL-3.0-or-later
// The per-slice work of --match FILM after decoding: the level meter on one slice, and speech
// found in a two-hour film's levels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sound/internal/slice_levels.h"
#include "sound/internal/speech_detector.h"

namespace tarvex::sound::internal {
namespace {

// A slice at 48 kHz (480 samples, a transform of 512) of noise, as loud as speech.
void BM_LevelMeter(benchmark::State& state) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> slice(480);
  for (float& sample : slice) sample = noise(random);
  LevelMeter meter(48'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(meter.Measure(slice));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelMeter);

// Two hours of levels: phrases of speech over a background that drifts.
void BM_SpeechSlices(benchmark::State& state) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> jitter(0, 6);
  std::vector<SliceLevels> levels(2 * 3600 * 100);
  for (size_t i = 0; i < levels.size(); ++i) {
    const bool speaking = (i / 150) % 3 == 1;
    const int floor = 110 + static_cast<int>(i / 9000 % 20);
    const auto level = [&](int rise) { return static_cast<Level>(floor - rise + jitter(random)); };
    for (Level& band : levels[i].speech) band = level(speaking ? 40 : 0);
    levels[i].whole = level(speaking ? 30 : 0);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        SpeechSlices(levels, StretchSlicesFor(levels.size(), static_cast<int>(state.range(0))),
                     static_cast<int>(state.range(0))));
  }
}
BENCHMARK(BM_SpeechSlices)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvex::sound::internal
BENCHMARK_MAIN();
