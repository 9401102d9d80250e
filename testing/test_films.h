// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_TEST_FILMS_H_
#define TARVEX_TESTING_TEST_FILMS_H_

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cue_span.h"
#include "testing/cue_timings.h"

namespace tarvex::testing_support {

// The folder of films that testing/make-test-films made for this run, which CTest names in
// TARVEX_TEST_FILMS.
inline std::filesystem::path TestFilmsFolder() {
  const char* folder = std::getenv("TARVEX_TEST_FILMS");
  if (folder == nullptr) {
    ADD_FAILURE() << "TARVEX_TEST_FILMS is not set: run the film tests through ctest";
    return {};
  }
  return std::filesystem::path(folder).make_preferred();
}

inline std::filesystem::path TestFilm(const std::string& name) { return TestFilmsFolder() / name; }

// Where the film's lines are spoken: its true speech, as make-film placed it.
inline std::vector<CueSpan> TestFilmSpeech(const std::string& name) {
  std::ifstream in(TestFilmsFolder() / (name + ".truth"));
  std::vector<CueSpan> speech;
  int64_t start = 0;
  int64_t end = 0;
  while (in >> start >> end) speech.push_back({start, end});
  EXPECT_FALSE(speech.empty()) << name;
  return speech;
}

// Subtitles for a film whose speech is `speech`, timed wrongly as `truth` says: `truth` maps each
// cue of the file onto its speech. Lines that a break leaves out of the file are left out.
inline std::vector<CueSpan> SubtitlesTimedBy(const std::vector<CueSpan>& speech,
                                             const TrueTiming& truth) {
  std::vector<CueSpan> cues;
  for (const CueSpan& line : speech) {
    for (size_t piece = 0; piece < truth.offsets.size(); ++piece) {
      const auto back = [&](int64_t t) {
        return std::llround((static_cast<double>(t) - truth.offsets[piece]) / truth.scale);
      };
      const int64_t start = back(line.start);
      const bool after = piece == 0 || start >= truth.breaks[piece - 1];
      const bool before = piece == truth.breaks.size() || start < truth.breaks[piece];
      if (after && before) {
        cues.push_back({start, back(line.end)});
        break;
      }
    }
  }
  return cues;
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_TEST_FILMS_H_
