// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMATS_WEBVTT_H_
#define TARVEX_CORE_INTERNAL_FORMATS_WEBVTT_H_

// WebVTT: "WEBVTT" first, then blocks parted by empty lines. A cue block has an identifier or
// not, then its timing line, then its text, whose timestamps <MM:SS.mmm> move too; the header
// block and NOTE, STYLE and REGION blocks are left as they are, as are its line breaks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cue_reader.h"
#include "core/internal/format_stamp.h"
#include "core/internal/format_text.h"
#include "core/internal/formats/format_home.h"
#include "core/internal/in_line.h"
#include "core/subtitle_format.h"

namespace tarvex::internal {

inline constexpr StampSyntax kWebVttSyntax{false, true, 3};

// The walk through a WebVTT text's blocks, a line at a time, which the locator and the cue
// reader both follow: Next() hands a cue's timing line, its stamps read, to `on_timing`, and a
// line of a cue's text to `on_cue_text`; it passes over the other lines. A block ends at an
// empty line only: a line of blanks is a line of the block, as the format has it. (Handed on
// rather than returned, what a line is is not told twice, in the walk and again by its caller,
// on every line of the pass.)
template <typename CodeUnit>
class WebVttBlocks {
 public:
  using View = std::basic_string_view<CodeUnit>;

  template <typename OnTiming, typename OnCueText>
  TARVEX_IN_LINE void Next(View line, OnTiming&& on_timing, OnCueText&& on_cue_text) {
    if (line.empty()) {
      block_ = Block::kStart;
      return;
    }
    switch (block_) {
      case Block::kHeader:
      case Block::kSkipped:
        return;
      case Block::kStart:
        if (StartsWithKeyword(line, "NOTE") || StartsWithKeyword(line, "STYLE") ||
            StartsWithKeyword(line, "REGION")) {
          block_ = Block::kSkipped;
          return;
        }
        [[fallthrough]];
      case Block::kIdentifier:
        // A cue's timing line: "STAMP --> STAMP", then the line's end or a blank and the cue
        // settings. Nearly every one is read by position, the rest by the general rule, which
        // reads those as they are read here.
        if (const TimingLine timing = ReadUsualTiming(line)) {
          block_ = Block::kCueText;
          on_timing(timing);
        } else if (const TimingLine timing =
                       ReadTimingLine<kWebVttSyntax, false, true, true>(line)) {
          block_ = Block::kCueText;
          on_timing(timing);
        } else {
          block_ = block_ == Block::kStart ? Block::kIdentifier : Block::kSkipped;
        }
        return;
      case Block::kCueText:
        on_cue_text();
        return;
    }
  }

 private:
  // "STAMP --> STAMP" with nothing or a blank after it, by position (its two stamps a word at
  // a time where both are MM:SS.mmm or HH:MM:SS.mmm); none for any other line.
  static TimingLine ReadUsualTiming(View line) {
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
    if (!timing.first || line.size() < arrow + 6 || line[arrow] != CodeUnit{' '} ||
        line[arrow + 1] != CodeUnit{'-'} || line[arrow + 2] != CodeUnit{'-'} ||
        line[arrow + 3] != CodeUnit{'>'} || line[arrow + 4] != CodeUnit{' '}) {
      return TimingLine{};
    }
    timing.second_at = arrow + 5;
    timing.second = ReadUsualFormStamp<kWebVttSyntax>(line.substr(timing.second_at));
    const size_t rest = timing.second_at + timing.second.length;
    if (!timing.second || (rest < line.size() && !IsBlank(line[rest]))) return TimingLine{};
    return timing;
  }

  // `line` starts with `word`, in capitals, alone or followed by a blank.
  TARVEX_IN_LINE static bool StartsWithKeyword(View line, std::string_view word) {
    return line.size() >= word.size() &&
           std::equal(word.begin(), word.end(), line.begin(),
                      [](char w, CodeUnit c) { return static_cast<CodeUnit>(w) == c; }) &&
           (line.size() == word.size() || IsBlank(line[word.size()]));
  }

  enum class Block : uint8_t { kHeader, kStart, kIdentifier, kCueText, kSkipped };

  Block block_ = Block::kHeader;
};

// WebVTT's stamps: each cue's timing line and the timestamps <MM:SS.mmm> of its text.
template <typename CodeUnit>
class WebVttLocator {
 public:
  using View = std::basic_string_view<CodeUnit>;
  static constexpr bool kBreaksBecomeCrLf = false;

  template <typename Change>
  void Locate(View line, Change&& change) {
    blocks_.Next(
        line, [&change](const TimingLine& timing) { HandTiming(timing, change); },
        [&] { CueTextTimestamps(line, change); });
  }

 private:
  template <typename Change>
  static void CueTextTimestamps(View line, Change& change) {
    for (size_t at = line.find(CodeUnit{'<'}); at != View::npos;
         at = line.find(CodeUnit{'<'}, at + 1)) {
      const FormStamp stamp = ReadFormStamp<kWebVttSyntax>(line.substr(at + 1));
      if (stamp && at + 1 + stamp.length < line.size() &&
          line[at + 1 + stamp.length] == CodeUnit{'>'}) {
        change(at + 1, stamp);
      }
    }
  }

  WebVttBlocks<CodeUnit> blocks_;
};

// WebVTT's cues: each cue block's timing and its text, timestamps and all.
template <typename CodeUnit>
class WebVttCueReader {
 public:
  using View = std::basic_string_view<CodeUnit>;

  void Read(View line, std::vector<SubtitleCue>& cues) {
    blocks_.Next(
        line, [&cues](const TimingLine& timing) { AddCue(cues, timing.first, timing.second); },
        [&] { AddCueLine(cues.back(), line); });
  }

 private:
  WebVttBlocks<CodeUnit> blocks_;
};

struct WebVttHome {
  static constexpr std::array kFormats = {SubtitleFormat::kWebVtt};
  static constexpr std::string_view kName = "WebVTT";
  static constexpr bool kFallback = false;

  // "WEBVTT", in capitals, alone on its line or followed by a blank and a description.
  template <typename CodeUnit>
  static std::optional<SubtitleFormat> Detect(std::basic_string_view<CodeUnit> sample) {
    constexpr std::string_view kWebVtt = "WEBVTT";
    if (sample.size() < kWebVtt.size() ||
        !std::equal(kWebVtt.begin(), kWebVtt.end(), sample.begin(),
                    [](char w, CodeUnit c) { return static_cast<CodeUnit>(w) == c; })) {
      return std::nullopt;
    }
    if (sample.size() == kWebVtt.size()) return SubtitleFormat::kWebVtt;
    const CodeUnit next = sample[kWebVtt.size()];
    if (IsBlank(next) || next == CodeUnit{'\r'} || next == CodeUnit{'\n'})
      return SubtitleFormat::kWebVtt;
    return std::nullopt;
  }

  template <typename CodeUnit>
  using Locator = WebVttLocator<CodeUnit>;
  template <typename CodeUnit>
  using CueReader = WebVttCueReader<CodeUnit>;
};
static_assert(SubtitleFormatHome<WebVttHome>);

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMATS_WEBVTT_H_
