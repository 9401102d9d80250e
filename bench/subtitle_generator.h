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

// The same cues as WebVTT: its header, LF breaks, MM:SS.mmm below an hour and HH:MM:SS.mmm
// from one on, the text of every other cue with a timestamp in it.
inline std::string MakeWebVtt(size_t bytes) {
  std::string text = "WEBVTT\n\n";
  text.reserve(bytes + 256);
  const std::string srt = MakeSubtitles(bytes);
  char stamp[32];
  const auto vtt_stamp = [&stamp](long long ms) {
    if (ms < 3600000) {
      std::snprintf(stamp, sizeof stamp, "%02lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60,
                    ms % 1000);
    } else {
      std::snprintf(stamp, sizeof stamp, "%02lld:%02lld:%02lld.%03lld", ms / 3600000 % 100,
                    ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    }
    return std::string(stamp);
  };
  for (long long cue = 0; text.size() < bytes; ++cue) {
    const long long start_ms = 1000LL + 2500LL * cue;
    text += vtt_stamp(start_ms) + " --> " + vtt_stamp(start_ms + 2000) + " align:start\n";
    text += cue % 2 == 0 ? "<" + vtt_stamp(start_ms + 1000) + ">" : std::string();
    text += "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0?\n\n";
  }
  return text;
}

// The same cues as an ASS script: its sections, CR LF breaks, a Dialogue line a cue.
inline std::string MakeAss(size_t bytes) {
  std::string text =
      "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
  text.reserve(bytes + 256);
  char line[160];
  for (long long cue = 0; text.size() < bytes; ++cue) {
    const long long start_cs = 100 + 250 * cue;
    const long long end_cs = start_cs + 200;
    std::snprintf(line, sizeof line,
                  "Dialogue: 0,%lld:%02lld:%02lld.%02lld,%lld:%02lld:%02lld.%02lld,Default,,0,0,0,,"
                  "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0?\r\n",
                  start_cs / 360000 % 10, start_cs / 6000 % 60, start_cs / 100 % 60, start_cs % 100,
                  end_cs / 360000 % 10, end_cs / 6000 % 60, end_cs / 100 % 60, end_cs % 100);
    text += line;
  }
  return text;
}

}  // namespace tarvex::bench

#endif  // TARVEX_BENCH_SUBTITLE_GENERATOR_H_
