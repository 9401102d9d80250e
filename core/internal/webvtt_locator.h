// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_WEBVTT_LOCATOR_H_
#define TARVEX_CORE_INTERNAL_WEBVTT_LOCATOR_H_

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/internal/format_stamp.h"
#include "core/internal/format_text.h"
#include "core/internal/in_line.h"

namespace tarvex::internal {

// WebVTT: each cue's timing line and the timestamps <MM:SS.mmm> of its text; the header and
// NOTE, STYLE and REGION blocks are left as they are, as are its line breaks.
template <typename Unit>
class WebVttLocator {
 public:
  using View = std::basic_string_view<Unit>;
  static constexpr bool kBreaksBecomeCrLf = false;

  // WebVTT: blocks are parted by blank lines. A cue block has an identifier or not, then its
  // timing line, then its text, whose timestamps <MM:SS.mmm> move too; the header block and
  // NOTE, STYLE and REGION blocks are left as they are.
  template <typename Change>
  void Locate(View line, Change&& change) {
    if (line.empty()) {
      vtt_ = Vtt::kBlockStart;
      return;
    }
    switch (vtt_) {
      case Vtt::kHeader:
      case Vtt::kSkippedBlock:
        return;
      case Vtt::kBlockStart:
        if (StartsWithKeyword(line, "NOTE") || StartsWithKeyword(line, "STYLE") ||
            StartsWithKeyword(line, "REGION")) {
          vtt_ = Vtt::kSkippedBlock;
          return;
        }
        [[fallthrough]];
      case Vtt::kCueIdentifier:
        if (const auto timing = ReadUsualWebVttTiming(line)) {
          HandTiming(timing, change);
          vtt_ = Vtt::kCueText;
        } else if (const auto timing = ReadTimingLine<kWebVttSyntax, false, true, true>(line)) {
          HandTiming(timing, change);
          vtt_ = Vtt::kCueText;
        } else {
          vtt_ = vtt_ == Vtt::kBlockStart ? Vtt::kCueIdentifier : Vtt::kSkippedBlock;
        }
        return;
      case Vtt::kCueText:
        CueTextTimestamps(line, change);
        return;
    }
  }

 private:
  // Nearly every timing line is "STAMP --> STAMP", then the line's end or a blank and the cue
  // settings: such a line is read here, by position (its two stamps a word at a time where
  // both are MM:SS.mmm or HH:MM:SS.mmm); none for any other, which ReadTimingLine() reads by
  // the general rule, as it would this one.
  static TimingLine ReadUsualWebVttTiming(View line) {
    {
      const TimingLine timing = ByShape(
          line, [line] { return ReadShapedTiming<0, kWebVttSyntax>(line); },
          [] { return TimingLine{}; }, [line] { return ReadShapedTiming<2, kWebVttSyntax>(line); });
      const size_t rest = timing.second_at + timing.second.length;
      if (timing && (rest == line.size() || IsBlank(line[rest]))) return timing;
    }
    TimingLine timing;
    timing.first = ReadUsualFormStamp<kWebVttSyntax>(line);
    const size_t arrow = timing.first.length;
    if (!timing.first || line.size() < arrow + 6 || line[arrow] != Unit{' '} ||
        line[arrow + 1] != Unit{'-'} || line[arrow + 2] != Unit{'-'} ||
        line[arrow + 3] != Unit{'>'} || line[arrow + 4] != Unit{' '}) {
      return TimingLine{};
    }
    timing.second_at = arrow + 5;
    timing.second = ReadUsualFormStamp<kWebVttSyntax>(line.substr(timing.second_at));
    const size_t rest = timing.second_at + timing.second.length;
    if (!timing.second || (rest < line.size() && !IsBlank(line[rest]))) return TimingLine{};
    return timing;
  }

  TARVEX_IN_LINE static bool StartsWithKeyword(View line, std::string_view word) {
    return line.size() >= word.size() &&
           std::equal(word.begin(), word.end(), line.begin(),
                      [](char w, Unit c) { return static_cast<Unit>(w) == c; }) &&
           (line.size() == word.size() || IsBlank(line[word.size()]));
  }

  template <typename Change>
  static void CueTextTimestamps(View line, Change& change) {
    for (size_t at = line.find(Unit{'<'}); at != View::npos; at = line.find(Unit{'<'}, at + 1)) {
      const FormStamp stamp = ReadFormStamp<kWebVttSyntax>(line.substr(at + 1));
      if (stamp && at + 1 + stamp.length < line.size() &&
          line[at + 1 + stamp.length] == Unit{'>'}) {
        change(at + 1, stamp);
      }
    }
  }

  enum class Vtt { kHeader, kBlockStart, kCueIdentifier, kCueText, kSkippedBlock };

  Vtt vtt_ = Vtt::kHeader;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_WEBVTT_LOCATOR_H_
