// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_SRT_LOCATOR_H_
#define TARVEX_CORE_INTERNAL_SRT_LOCATOR_H_

#include <cstddef>
#include <string_view>

#include "core/internal/format_stamp.h"
#include "core/internal/format_text.h"
#include "core/internal/in_line.h"

namespace tarvex::internal {

// SRT in any of its forms: each timing line's two stamps, read by position where the line has a
// usual shape and by the general rule where it has not. Its every line break becomes CR LF, as
// the window writes it.
template <typename Unit>
class SrtLocator {
 public:
  using View = std::basic_string_view<Unit>;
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
    return line.size() - at >= kShortestTiming && IsDigitUnit(line[at]);
  }

  // An SRT timing line of one of the usual shapes with nothing but blanks or coordinates after
  // it, which the general rule reads as it does here; none for any other line.
  static TimingLine ReadShapedSrtTiming(View line) {
    const TimingLine timing = ByShape(
        line, [] { return TimingLine{}; }, [line] { return ReadShapedTiming<1, kSrtSyntax>(line); },
        [line] { return ReadShapedTiming<2, kSrtSyntax>(line); });
    const size_t rest = timing.second_at + timing.second.length;
    if (!timing || (rest < line.size() && IsDigitUnit(line[rest]))) return TimingLine{};
    return timing;
  }
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_SRT_LOCATOR_H_
