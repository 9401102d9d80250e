// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_TEXT_H_
#define TARVEX_CORE_INTERNAL_FORMAT_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/internal/format_stamp.h"
#include "core/internal/in_line.h"

namespace tarvex::internal {

// How the formats' lines are read: blanks, words, timing lines "STAMP --> STAMP", and their
// stamps by position where they have a usual shape. Shared by the formats' homes
// (core/internal/formats/), each of which tells its start, locates its stamps and reads its
// cues with them.

template <typename CodeUnit>
bool IsBlank(CodeUnit c) {
  return c == CodeUnit{' '} || c == CodeUnit{'\t'};
}

// `line` starts with the ASCII `word`, letters compared without case.
template <typename CodeUnit>
bool StartsWithWord(std::basic_string_view<CodeUnit> line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    CodeUnit c = line[i];
    if (c >= CodeUnit{'A'} && c <= CodeUnit{'Z'})
      c = static_cast<CodeUnit>(c - CodeUnit{'A'} + CodeUnit{'a'});
    char w = word[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != static_cast<CodeUnit>(w)) return false;
  }
  return true;
}

template <typename CodeUnit>
std::basic_string_view<CodeUnit> Trimmed(std::basic_string_view<CodeUnit> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `each(line)` for the lines of `text`, their breaks left out, until it returns true; CR
// and LF each end a line, so a CR LF break is followed by an empty line. For telling a text's
// format by its first lines.
template <typename CodeUnit, typename Each>
void ForEachLine(std::basic_string_view<CodeUnit> text, Each&& each) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != CodeUnit{'\n'} && text[end] != CodeUnit{'\r'}) ++end;
    if (each(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

// The two stamps of a timing line and where they start.
struct TimingLine {
  FormStamp first, second;  // none read where empty
  size_t first_at = 0, second_at = 0;

  explicit operator bool() const { return static_cast<bool>(second); }
};

// A timing line: STAMP, blanks (`blanks_needed`: at least one), "-->", blanks, STAMP, then
// anything (`rest_needs_blank`: a blank or nothing); blanks before it where `leading_blanks`.
// None for any other line.
template <StampSyntax syntax, bool leading_blanks, bool blanks_needed, bool rest_needs_blank,
          typename CodeUnit>
TimingLine ReadTimingLine(std::basic_string_view<CodeUnit> line) {
  TimingLine timing;
  size_t at = 0;
  if (leading_blanks) {
    while (at < line.size() && IsBlank(line[at])) ++at;
  }
  const FormStamp first = ReadFormStamp<syntax>(line.substr(at));
  if (!first) return TimingLine{};
  timing.first = first;
  timing.first_at = at;
  at += first.length;
  const size_t before_arrow = at;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (blanks_needed && at == before_arrow) return TimingLine{};
  if (line.size() < at + 3 || line[at] != CodeUnit{'-'} || line[at + 1] != CodeUnit{'-'} ||
      line[at + 2] != CodeUnit{'>'}) {
    return TimingLine{};
  }
  at += 3;
  const size_t after_arrow = at;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (blanks_needed && at == after_arrow) return TimingLine{};
  const FormStamp second = ReadFormStamp<syntax>(line.substr(at));
  if (!second) return TimingLine{};
  timing.second = second;
  timing.second_at = at;
  at += second.length;
  if (rest_needs_blank && at < line.size() && !IsBlank(line[at])) return TimingLine{};
  return timing;
}

// A timing line whose two stamps are of the shape <kHours, 3>: "STAMP --> STAMP" from the
// line's start, by position; none for any other (the rest of the line is the caller's to
// judge). Single bytes only: in UTF-16 the general rule reads every line.
template <int kHours, StampSyntax syntax, typename CodeUnit>
TARVEX_IN_LINE TimingLine ReadShapedTiming(std::basic_string_view<CodeUnit> line) {
  using Shape = StampShape<kHours, 3>;
  constexpr size_t kSecondAt = Shape::kLength + 5;
  if constexpr (sizeof(CodeUnit) == 1) {
    if (line.size() < kSecondAt + Shape::kLength) return TimingLine{};
    const char* const text = line.data();
    uint32_t arrow;
    std::memcpy(&arrow, text + Shape::kLength, sizeof arrow);
    constexpr uint32_t kArrow = ' ' | '-' << 8 | '-' << 16 | '>' << 24;
    if (arrow != kArrow || text[Shape::kLength + 4] != ' ') return TimingLine{};
    TimingLine timing;
    timing.first = ReadShapedStamp<kHours, 3, syntax>(text);
    timing.second = ReadShapedStamp<kHours, 3, syntax>(text + kSecondAt);
    if (!timing.first || !timing.second) return TimingLine{};
    timing.second_at = kSecondAt;
    return timing;
  } else {
    return TimingLine{};
  }
}

// The shape of a line's first stamp, told by where its first colons stand: hours of one digit
// or two, or none, in which case the shaped readers find no stamp there.
template <typename CodeUnit, typename Read0, typename Read1, typename Read2>
TARVEX_IN_LINE TimingLine ByShape(std::basic_string_view<CodeUnit> line, Read0 none, Read1 one,
                                  Read2 two) {
  if (line.size() < 6) return TimingLine{};
  if (line[1] == CodeUnit{':'}) return one();
  if (line[2] == CodeUnit{':'}) return line[5] == CodeUnit{':'} ? two() : none();
  return TimingLine{};
}

// Hands both stamps of a timing line to `change`.
template <typename Change>
void HandTiming(const TimingLine& timing, Change& change) {
  change(timing.first_at, timing.first);
  change(timing.second_at, timing.second);
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_TEXT_H_
