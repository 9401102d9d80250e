// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a generated subtitle file of the given size, the one the benchmarks shift:
//   tarvex_make_subtitles FILE MIB
// It is written in chunks, so that making a large file takes little memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/subtitle_generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarvex_make_subtitles FILE MIB\n");
    return 2;
  }
  const size_t bytes = std::strtoul(argv[2], nullptr, 10) << 20;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  std::string chunk;
  int cue = 0;
  for (size_t written = 0; written < bytes; written += chunk.size()) {
    chunk.clear();
    tarvex::bench::AppendSubtitles(chunk, std::min(size_t{1} << 20, bytes - written), cue);
    out << chunk;
  }
  return out ? 0 : 1;
}
