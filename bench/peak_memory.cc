// SPDX-License-Identifier: GPL-3.0-or-later
// Shifts a generated subtitle file of the given size (MiB) on disk and prints the process's
// peak resident memory, to show that it does not grow with the file. The file is written in
// chunks so that making it does not raise the peak either.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/subtitle_generator.h"
#include "core/shift_subtitles.h"

int main(int argc, char** argv) {
  const size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "tarvex-peak-memory.srt";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string chunk;
    int cue = 0;
    for (size_t written = 0; written < (mebibytes << 20); written += chunk.size()) {
      chunk.clear();
      tarvex::bench::AppendSubtitles(chunk, size_t{1} << 20, cue);
      out << chunk;
    }
  }
  tarvex::ShiftSubtitleFile(file, "00:01:02,500", tarvex::Direction::kForward);
  std::filesystem::remove(file);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("file %zu MiB: peak resident memory %.1f MiB\n", mebibytes,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
