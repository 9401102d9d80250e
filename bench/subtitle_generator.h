// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_BENCH_SUBTITLE_GENERATOR_H_
#define TARVEX_BENCH_SUBTITLE_GENERATOR_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvex::bench {

// Appends SRT cues to `text` until it holds at least `bytes`: CR LF breaks, one or two lines of
// Cyrillic text in Windows-1251 a cue, stamps 2.5 s apart from the start (hours stay below 100).
inline void AppendSubtitles(std::string& text, size_t bytes, int& cue) {
  static const char* const kLines[] = {
      "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0?",
      "\xd1\xf3\xe1\xf2\xe8\xf2\xf0\xfb \xf1\xe4\xe2\xe8\xe3\xe0\xfe\xf2\xf1\xff "
      "\xed\xe0 \xe4\xe2\xe5 \xf1\xe5\xea\xf3\xed\xe4\xfb.",
      "- \xcd\xe5\xf2, \xe2\xf1\xb8 \xe2 \xef\xee\xf0\xff\xe4\xea\xe5.",
  };
  char timing[64];
  while (text.size() < bytes) {
    const long long start_ms = 1000LL + 2500LL * cue;
    const long long end_ms = start_ms + 2000;
    auto stamp = [](long long ms, char* out) {
      std::snprintf(out, 24, "%02lld:%02lld:%02lld,%03lld", ms / 3600000 % 100, ms / 60000 % 60,
                    ms / 1000 % 60, ms % 1000);
    };
    char from[24];
    char to[24];
    stamp(start_ms, from);
    stamp(end_ms, to);
    std::snprintf(timing, sizeof timing, "%s --> %s", from, to);
    ++cue;
    text += std::to_string(cue);
    text += "\r\n";
    text += timing;
    text += "\r\n";
    text += kLines[cue % 3];
    text += "\r\n";
    if (cue % 2 == 0) {
      text += kLines[(cue + 1) % 3];
      text += "\r\n";
    }
    text += "\r\n";
  }
}

inline std::string MakeSubtitles(size_t bytes) {
  std::string text;
  text.reserve(bytes + 256);
  int cue = 0;
  AppendSubtitles(text, bytes, cue);
  return text;
}

}  // namespace tarvex::bench

#endif  // TARVEX_BENCH_SUBTITLE_GENERATOR_H_
