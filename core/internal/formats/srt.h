// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMATS_SRT_H_
#define TARVEX_CORE_INTERNAL_FORMATS_SRT_H_

// SRT: numbered cues, each a timing line "STAMP --> STAMP" and its text, parted by blank lines.
// Its usual form, HH:MM:SS,mmm, is kSrt, which the stream reads by the two-window rule as the
// window does; any other (other hours, a dot, a shorter fraction, blanks before the timing) is
// kSrtVariant, read here. The fallback: a text that no other format claims is SRT.

#include <array>
#include <cstddef>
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

inline constexpr StampSyntax kSrtSyntax{true, false, 3};

// SRT in any of its forms: the timing line alone, blanks allowed before it and coordinates after.
template <typename CodeUnit>
TimingLine ReadSrtTimingLine(std::basic_string_view<CodeUnit> line) {
  return ReadTimingLine<kSrtSyntax, true, false, false>(line);
}

// Whether an SRT timing line is in the usual form that the two-window rule reads exactly:
// two-digit hours, a comma and three digits of fraction, from the line's start.
inline bool IsUsualSrtTiming(const FormStamp& first, size_t first_at, const FormStamp& second) {
  const auto usual = [](const FormStamp& s) {
    return s.hour_digits == 2 && s.mark == u',' && s.fraction_digits == 3;
  };
  return first_at == 0 && usual(first) && usual(second);
}

// SRT in any of its forms: each timing line's two stamps, read by position where the line has a
// usual shape and by the general rule where it has not. Its every line break becomes CR LF, as
// the window writes it.
template <typename CodeUnit>
class SrtLocator {
 public:
  using View = std::basic_string_view<CodeUnit>;
  static constexpr bool kBreaksBecomeCrLf = true;

  template <typename Change>
  void Locate(View line, Change&& change) {
    if (!MayBeSrtTiming(line)) return;
    if (const auto timing = ReadShapedSrtTiming(line)) {
      HandTiming(timing, change);
    } else if (const auto timing = ReadSrtTimingLine(line)) {
      HandTiming(timing, change);
    }
  }

 private:
  // Whether `line` can be an SRT timing line at all: its first unit past any blanks is a digit,
  // and from there it is as long as the shortest, "0:00:00.0-->0:00:00.0". The other lines of a
  // file, its numbers, its text and its blank lines, are three in four, told here at once.
  TARVEX_IN_LINE static bool MayBeSrtTiming(View line) {
    constexpr size_t kShortestTiming = 21;
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    return line.size() - at >= kShortestTiming && IsDigitCodeUnit(line[at]);
  }

  // An SRT timing line of one of the usual shapes with nothing but blanks or coordinates after
  // it, which the general rule reads as it does here; none for any other line.
  static TimingLine ReadShapedSrtTiming(View line) {
    const TimingLine timing = ByShape(
        line, [] { return TimingLine{}; }, [line] { return ReadShapedTiming<1, kSrtSyntax>(line); },
        [line] { return ReadShapedTiming<2, kSrtSyntax>(line); });
    const size_t rest = timing.second_at + timing.second.length;
    if (!timing || (rest < line.size() && IsDigitCodeUnit(line[rest]))) return TimingLine{};
    return timing;
  }
};

// SRT's cues: a timing line begins one, and its text is the lines under it up to a blank line
// (one of blanks alone included); a timing line within a cue's text is its text.
template <typename CodeUnit>
class SrtCueReader {
 public:
  using View = std::basic_string_view<CodeUnit>;

  void Read(View line, std::vector<SubtitleCue>& cues) {
    if (in_text_) {
      if (Trimmed(line).empty()) {
        in_text_ = false;
      } else {
        AddCueLine(cues.back(), line);
      }
      return;
    }
    if (const TimingLine timing = ReadSrtTimingLine(line)) {
      AddCue(cues, timing.first, timing.second);
      in_text_ = true;
    }
  }

 private:
  bool in_text_ = false;
};

struct SrtHome {
  static constexpr std::array kFormats = {SubtitleFormat::kSrtVariant, SubtitleFormat::kSrt};
  static constexpr std::string_view kName = "SRT";
  static constexpr bool kFallback = true;

  // The first timing line says whether the two-window rule reads it exactly; a start with none
  // yet is the usual form.
  template <typename CodeUnit>
  static std::optional<SubtitleFormat> Detect(std::basic_string_view<CodeUnit> sample) {
    SubtitleFormat format = SubtitleFormat::kSrt;
    ForEachLine(sample, [&format](std::basic_string_view<CodeUnit> line) {
      const TimingLine timing = ReadSrtTimingLine(line);
      if (!timing) return false;
      if (!IsUsualSrtTiming(timing.first, timing.first_at, timing.second)) {
        format = SubtitleFormat::kSrtVariant;
      }
      return true;
    });
    return format;
  }

  template <typename CodeUnit>
  using Locator = SrtLocator<CodeUnit>;
  template <typename CodeUnit>
  using CueReader = SrtCueReader<CodeUnit>;
};
static_assert(SubtitleFormatHome<SrtHome>);

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMATS_SRT_H_
