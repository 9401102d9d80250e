// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the shift: the streaming pass alone, the whole-text helper, and the whole file
// shifted on disk next to a plain durable copy of the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/subtitle_generator.h"
#include "core/shift_subtitles.h"
#include "core/stamp_change.h"
#include "core/subtitle_stream.h"
#include "core/time_mapping.h"

namespace tarvex::bench {
namespace {

constexpr size_t kFileSize = size_t{64} << 20;
constexpr size_t kChunkSize = size_t{1} << 20;
constexpr char kOffset[] = "00:01:02,500";

const std::string& Subtitles() {
  static const std::string text = MakeSubtitles(kFileSize);
  return text;
}

// The pass as the file shift runs it: 1 MiB chunks in the pass's own reused buffer, where a
// read from the file puts them, the result given back in another. `copy_in` says whether the
// copy of each chunk into that buffer (what the read does) is timed too.
void StreamingPass(benchmark::State& state, bool copy_in,
                   const StampChange& change = StampChange(kOffset, Direction::kForward),
                   const std::string& text = Subtitles(), Reading reading = Reading::kWindowRule) {
  for (auto _ : state) {
    SubtitleStreamShifter shifter(change, kTextSampleLength, reading);
    for (size_t at = 0; at < text.size(); at += kChunkSize) {
      const std::string_view chunk = std::string_view(text).substr(at, kChunkSize);
      if (!copy_in) state.PauseTiming();
      const std::span<char> space = shifter.Space(chunk.size());
      std::memcpy(space.data(), chunk.data(), chunk.size());
      if (!copy_in) state.ResumeTiming();
      benchmark::DoNotOptimize(shifter.ShiftSpace(chunk.size()).data());
    }
    benchmark::DoNotOptimize(shifter.Finish().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_StreamingPass(benchmark::State& state) { StreamingPass(state, false); }
BENCHMARK(BM_StreamingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamingPassWithCopyIn(benchmark::State& state) { StreamingPass(state, true); }
BENCHMARK(BM_StreamingPassWithCopyIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pass mapping every time instead of shifting it: a film timed for 23.976 frames a
// second on one that runs at 25, whose every stamp changes by a multiplication and a division.
// (The other way round, 25:23.976, stretches the generated stamps, which run up to 99:59:59,
// past 100 hours: those grow a digit, and the rest of their chunk is copied out of place.)
void BM_StreamingPassMapped(benchmark::State& state) {
  StreamingPass(
      state, false,
      StampChange(TimeMapping::FrameRates(*ParseFrameRate("23.976"), *ParseFrameRate("25"))));
}
BENCHMARK(BM_StreamingPassMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

// tarvex-shift's pass of the other formats, each told from the text's start: the same cues as
// WebVTT (LF breaks, a timestamp in every other cue's text) and as an ASS script.
void BM_StreamingPassWebVtt(benchmark::State& state) {
  static const std::string text = MakeWebVtt(kFileSize);
  StreamingPass(state, false, StampChange(kOffset, Direction::kForward), text, Reading::kByContent);
}
BENCHMARK(BM_StreamingPassWebVtt)->Unit(benchmark::kMillisecond)->UseRealTime();

// The usual SRT file with a dot before every fraction, which the SRT variants' pass reads.
void BM_StreamingPassSrtWithDots(benchmark::State& state) {
  static const std::string text = [] {
    std::string dots = Subtitles();
    for (size_t i = 0; i + 1 < dots.size(); ++i) {
      if (dots[i] == ',' && dots[i + 1] >= '0' && dots[i + 1] <= '9') dots[i] = '.';
    }
    return dots;
  }();
  StreamingPass(state, false, StampChange(kOffset, Direction::kForward), text, Reading::kByContent);
}
BENCHMARK(BM_StreamingPassSrtWithDots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamingPassAss(benchmark::State& state) {
  static const std::string text = MakeAss(kFileSize);
  StreamingPass(state, false, StampChange(kOffset, Direction::kForward), text, Reading::kByContent);
}
BENCHMARK(BM_StreamingPassAss)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time of the first cue in the second half of the file.
int64_t HalfwayTime() {
  const std::string& text = Subtitles();
  const size_t arrow = text.find(" --> ", text.size() / 2);
  return MillisOf(
      ReadStampFields(std::string_view(text).substr(arrow - kStampWindow, kStampWindow)));
}

// From a time on: every line's first stamp is compared with it. The generated stamps wrap at
// 100 hours, so the lines from the time on are spread through the file.
void BM_StreamingPassFromHalfway(benchmark::State& state) {
  StreamingPass(state, false, StampChange(kOffset, Direction::kForward).From(HalfwayTime()));
}
BENCHMARK(BM_StreamingPassFromHalfway)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole text in, a fresh result string out.
void BM_ShiftText(benchmark::State& state) {
  const std::string& text = Subtitles();
  for (auto _ : state) {
    std::string shifted = ShiftText(text, kOffset, Direction::kForward);
    benchmark::DoNotOptimize(shifted.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ShiftText)->Unit(benchmark::kMillisecond)->UseRealTime();

class FileOnDisk : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    folder_ = std::filesystem::temp_directory_path() / "tarvex-bench";
    std::filesystem::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << Subtitles();
  }
  void TearDown(const benchmark::State&) override { std::filesystem::remove_all(folder_); }

  std::filesystem::path file() const { return folder_ / "film.srt"; }
  std::filesystem::path copy() const { return folder_ / "copy.srt"; }

 private:
  std::filesystem::path folder_;
};

// Read, shift, write a new copy durably and rename it over the original. Runs go alternately
// forward and back so the file stays the same from one iteration to the next.
BENCHMARK_DEFINE_F(FileOnDisk, ShiftSubtitleFile)(benchmark::State& state) {
  Direction direction = Direction::kForward;
  for (auto _ : state) {
    ShiftSubtitleFile(file(), kOffset, direction);
    direction = direction == Direction::kForward ? Direction::kBack : Direction::kForward;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK_REGISTER_F(FileOnDisk, ShiftSubtitleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for any durable rewrite: copy the same file in 1 MiB blocks and fsync it.
BENCHMARK_DEFINE_F(FileOnDisk, DdCopyWithFsync)(benchmark::State& state) {
  const std::string command =
      "dd if='" + file().string() + "' of='" + copy().string() + "' bs=1M conv=fsync status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK_REGISTER_F(FileOnDisk, DdCopyWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvex::bench

BENCHMARK_MAIN();
