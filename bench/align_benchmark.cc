// SPDX-License-Identifier: GPL-3.0-or-later
// The aligner on what --match is given: a feature film's cues against a reference cut otherwise,
// in the worst case it looks for (a frame-rate change and two breaks), and how it grows with the
// number of cues.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/aligner.h"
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
  for (auto _ : state) benchmark::DoNotOptimize(Align(cues, reference));
  state.SetComplexityN(count);
}
BENCHMARK(BM_Align)->Arg(375)->Arg(750)->Arg(1'500)->Arg(3'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex::bench
