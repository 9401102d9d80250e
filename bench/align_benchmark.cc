// SPDX-License-Identifier: GPL-3.0-or-later
// The aligner on what --match is given: a feature film's cues against a reference cut otherwise,
// in the worst case it looks for (a frame-rate change and two breaks), and how it grows with the
// number of cues; and on what no subtitler writes but a file may hold, cues by the hundred
// thousand, piled at one time, crowded into minutes, or a million of them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "align/aligner.h"
#include "testing/cue_timings.h"

namespace tarvex::bench {
namespace {

using testing_support::FilmCues;
using testing_support::ReferenceFor;
using testing_support::TrueTiming;
using testing_support::WithoutFolds;

void BM_Align(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const std::vector<CueSpan> film = FilmCues(count, 7);
  // Timed for 25 frames on a film at 23.976, with breaks a third and two thirds of the way in.
  const TrueTiming truth{
      25.0 / 23.976,
      {-1'500, 95'000, -30'000},
      {film[static_cast<size_t>(count / 3)].start, film[static_cast<size_t>(2 * count / 3)].start}};
  const std::vector<CueSpan> cues = WithoutFolds(film, truth);
  const std::vector<CueSpan> reference = ReferenceFor(cues, truth, {100, 0.1, 0.1, 0.1, 0.05}, 11);
  for (auto _ : state) benchmark::DoNotOptimize(align::Align(cues, reference));
  state.SetComplexityN(count);
}
BENCHMARK(BM_Align)->Arg(375)->Arg(750)->Arg(1'500)->Arg(3'000)->Unit(benchmark::kMillisecond);

// Align, whether it matches or refuses.
void AlignOrRefuse(const std::vector<CueSpan>& cues, const std::vector<CueSpan>& reference) {
  try {
    benchmark::DoNotOptimize(align::Align(cues, reference));
  } catch (const align::NoMatchError&) {
  }
}

// Every cue at one time: refused as too few, however many.
void BM_AlignPiled(benchmark::State& state) {
  const std::vector<CueSpan> cues(static_cast<size_t>(state.range(0)), CueSpan{600'000, 602'000});
  const std::vector<CueSpan> reference = FilmCues(1'500, 3);
  for (auto _ : state) AlignOrRefuse(cues, reference);
}
BENCHMARK(BM_AlignPiled)->Arg(30'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Cues crowded into 24 minutes, against the same cues 7.3 s later.
void BM_AlignCrowded(benchmark::State& state) {
  std::vector<CueSpan> cues;
  std::mt19937 random(5);
  for (int64_t i = 0; i < state.range(0); ++i) {
    const int64_t at = std::uniform_int_distribution<int64_t>(0, 24 * 60'000)(random);
    cues.push_back({at, at + 2'000});
  }
  const std::vector<CueSpan> reference = ReferenceFor(cues, {1, {7'300}, {}}, {}, 5);
  for (auto _ : state) AlignOrRefuse(cues, reference);
}
BENCHMARK(BM_AlignCrowded)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A million cues a film's distance apart (some 1,400 hours), against the same 7.3 s later.
void BM_AlignMillion(benchmark::State& state) {
  const std::vector<CueSpan> cues = FilmCues(1'000'000, 9);
  const std::vector<CueSpan> reference = ReferenceFor(cues, {1, {7'300}, {}}, {}, 9);
  for (auto _ : state) AlignOrRefuse(cues, reference);
}
BENCHMARK(BM_AlignMillion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex::bench
