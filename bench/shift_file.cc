// SPDX-License-Identifier: GPL-3.0-or-later
// Shifts the subtitle file named on the command line by 1 min 2.5 s, forward or, with --back,
// back: the whole program's work on one file, for timing as a whole process beside dd.
//   tarvex_shift_file FILE [--back]
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/shift_subtitles.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarvex_shift_file FILE [--back]\n");
    return 2;
  }
  const bool back = argc > 2 && std::strcmp(argv[2], "--back") == 0;
  try {
    tarvex::ShiftSubtitleFile(argv[1], "00:01:02,500",
                              back ? tarvex::Direction::kBack : tarvex::Direction::kForward);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvex_shift_file: %s\n", error.what());
    return 1;
  }
  return 0;
}
