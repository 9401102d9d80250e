// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
#define TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/assertion.h"
#include "core/internal/in_line.h"

namespace tarvex::internal {

// A stamp as the subtitle formats write one, [H...:]MM:SS<mark>F..., read as its time and the
// form to write its new time in: how many hour digits it had (none in WebVTT's MM:SS.mmm), its
// mark before the fraction, and how many fraction digits, which set its time unit (a tenth, a
// hundredth or a thousandth of a second).
//
// Its fields are kept as they were read, which a fixed shift changes one by one (ShiftClock). It
// is sixteen bytes, returned in registers, and "none" is a length of zero rather than an empty
// std::optional: a reader's result written to memory a field at a time and read back whole
// stalled the pass on every stamp, a quarter of its time.
struct FormStamp {
  uint32_t hours = 0;  // at most nine digits
  uint16_t fraction = 0;
  uint8_t minutes = 0, seconds = 0;  // two digits each, sixty or more as they may be written
  char16_t mark = u'.';
  uint8_t hour_digits = 0;
  uint8_t fraction_digits = 3;
  uint8_t length = 0;  // code units of text it takes; none read where zero

  explicit operator bool() const { return length != 0; }
  int64_t UnitMillis() const { return fraction_digits == 1 ? 100 : fraction_digits == 2 ? 10 : 1; }
  // Its time in its own time unit.
  int64_t Units() const {
    const int64_t per_second = fraction_digits == 1 ? 10 : fraction_digits == 2 ? 100 : 1000;
    return ((int64_t{hours} * 60 + minutes) * 60 + seconds) * per_second + fraction;
  }
  int64_t Millis() const { return Units() * UnitMillis(); }
};
static_assert(sizeof(FormStamp) == 16);

// How a stamp may be written in a format.
// A constant of each format, given to the readers as a template argument so that its choices
// are folded into the reading of every stamp rather than looked up there.
struct StampSyntax {
  bool comma_allowed;   // a comma may stand before the fraction, as a dot may (SRT)
  bool hours_optional;  // MM:SS.mmm with no hours (WebVTT)
  int max_fraction_digits;

  template <typename CodeUnit>
  constexpr bool IsMark(CodeUnit c) const {
    return c == CodeUnit{'.'} || (comma_allowed && c == CodeUnit{','});
  }
};

template <typename CodeUnit>
int DigitsAt(std::basic_string_view<CodeUnit> text, size_t at, int most, int64_t& value) {
  int count = 0;
  value = 0;
  while (at + count < text.size() && count <= most && text[at + count] >= CodeUnit{'0'} &&
         text[at + count] <= CodeUnit{'9'}) {
    value = value * 10 + (text[at + count] - CodeUnit{'0'});
    ++count;
  }
  return count;
}

template <typename CodeUnit>
constexpr bool IsDigitCodeUnit(CodeUnit c) {
  return c >= CodeUnit{'0'} && c <= CodeUnit{'9'};
}

// The value of the two digits at `at`, which are digits.
template <typename CodeUnit>
constexpr int64_t TwoDigitsAt(std::basic_string_view<CodeUnit> text, size_t at) {
  return (text[at] - CodeUnit{'0'}) * 10 + (text[at + 1] - CodeUnit{'0'});
}

// Nearly every stamp has one or two hour digits, or none, and two or three fraction digits:
// those are read here by position, with no loop; none for any other text, which
// ReadFormStamp reads by the general rule. It gives what the general rule gives.
template <StampSyntax syntax, typename CodeUnit>
FormStamp ReadUsualFormStamp(std::basic_string_view<CodeUnit> text) {
  // The hour digits before the first colon: one or two, or none where "MM:SS" comes first.
  size_t hour_digits;
  if (text.size() >= 2 && text[1] == CodeUnit{':'}) {
    hour_digits = 1;
  } else if (text.size() >= 6 && text[2] == CodeUnit{':'} && text[5] == CodeUnit{':'}) {
    hour_digits = 2;
  } else if (text.size() >= 3 && text[2] == CodeUnit{':'} && syntax.hours_optional) {
    hour_digits = 0;
  } else {
    return FormStamp{};
  }
  const size_t minutes_at = hour_digits == 0 ? 0 : hour_digits + 1;
  const size_t mark_at = minutes_at + 5;
  if (text.size() < mark_at + 2 || (hour_digits > 0 && text[minutes_at + 2] != CodeUnit{':'})) {
    return FormStamp{};
  }
  for (size_t i = 0; i < hour_digits; ++i) {
    if (!IsDigitCodeUnit(text[i])) return FormStamp{};
  }
  if (!IsDigitCodeUnit(text[minutes_at]) || !IsDigitCodeUnit(text[minutes_at + 1]) ||
      !IsDigitCodeUnit(text[minutes_at + 3]) || !IsDigitCodeUnit(text[minutes_at + 4]) ||
      !syntax.IsMark(text[mark_at])) {
    return FormStamp{};
  }
  size_t digits = 0;
  while (digits < 4 && mark_at + 1 + digits < text.size() &&
         IsDigitCodeUnit(text[mark_at + 1 + digits])) {
    ++digits;
  }
  if (digits < 2 || digits > 3 || static_cast<int>(digits) > syntax.max_fraction_digits) {
    return FormStamp{};
  }
  FormStamp stamp;
  stamp.hour_digits = static_cast<uint8_t>(hour_digits);
  stamp.mark = static_cast<char16_t>(text[mark_at]);
  stamp.fraction_digits = static_cast<uint8_t>(digits);
  stamp.length = static_cast<uint8_t>(mark_at + 1 + digits);
  stamp.hours = static_cast<uint32_t>(hour_digits == 0   ? 0
                                      : hour_digits == 1 ? text[0] - CodeUnit{'0'}
                                                         : TwoDigitsAt(text, 0));
  stamp.fraction = static_cast<uint16_t>(digits == 2 ? TwoDigitsAt(text, mark_at + 1)
                                                     : (text[mark_at + 1] - CodeUnit{'0'}) * 100 +
                                                           TwoDigitsAt(text, mark_at + 2));
  stamp.minutes = static_cast<uint8_t>(TwoDigitsAt(text, minutes_at));
  stamp.seconds = static_cast<uint8_t>(TwoDigitsAt(text, minutes_at + 3));
  return stamp;
}

// A stamp of one fixed shape: kHours hour digits (none: MM:SS), two digits of minutes and of
// seconds, a mark and kFraction digits. A file writes nearly all its stamps in one shape, which
// the formats' usual lines read by position (the formats' locators).
template <int kHours, int kFraction>
struct StampShape {
  static constexpr size_t kMinutesAt = kHours == 0 ? 0 : kHours + 1;
  static constexpr size_t kMarkAt = kMinutesAt + 5;
  static constexpr size_t kLength = kMarkAt + 1 + kFraction;
};

// Reads the stamp of the shape <kHours, kFraction> whose kLength bytes start at `text`; none
// where a digit, a colon or the mark is not in its place. For a text in which no digit follows
// those bytes, it gives what ReadUsualFormStamp gives. The bytes are read as two words and all
// the digits checked and taken out of them at once, as ReadPlainStamp reads the window rule's
// stamps: a byte at a time, the reading of a line's stamps was most of its cost.
template <int kHours, int kFraction, StampSyntax syntax>
TARVEX_IN_LINE FormStamp ReadShapedStamp(const char* text) {
  using Shape = StampShape<kHours, kFraction>;
  static_assert(Shape::kLength > 8 && Shape::kLength <= 16,
                "a stamp takes one word and part of another");
  static_assert(kHours <= 2 && (kFraction == 2 || kFraction == 3));
  static_assert(kHours > 0 || syntax.hours_optional, "only WebVTT writes a stamp without hours");
  static_assert(kFraction <= syntax.max_fraction_digits);
  static_assert(std::endian::native == std::endian::little);
  // Which of the sixteen bytes are digits and which colons, a byte of ones each.
  struct Masks {
    uint64_t digits[2], colons[2];
  };
  static constexpr Masks kMasks = [] {
    Masks masks{};
    const auto mark = [](uint64_t* words, size_t at) {
      words[at / 8] |= uint64_t{0xFF} << (at % 8 * 8);
    };
    for (size_t i = 0; i < kHours; ++i) mark(masks.digits, i);
    if (kHours > 0) mark(masks.colons, kHours);
    for (const size_t i : {0, 1, 3, 4}) mark(masks.digits, Shape::kMinutesAt + i);
    mark(masks.colons, Shape::kMinutesAt + 2);
    for (size_t i = 0; i < kFraction; ++i) mark(masks.digits, Shape::kMarkAt + 1 + i);
    return masks;
  }();
  constexpr uint64_t kZeros = 0x3030'3030'3030'3030;
  constexpr uint64_t kColons = 0x3A3A'3A3A'3A3A'3A3A;
  constexpr uint64_t kTopBits = 0x8080'8080'8080'8080;
  uint64_t words[2] = {0, 0};
  std::memcpy(&words[0], text, 8);
  std::memcpy(&words[1], text + 8, Shape::kLength - 8);
  uint64_t values[2];
  uint64_t wrong = 0;
  for (int w = 0; w < 2; ++w) {
    // As in ReadPlainStamp: a digit's byte becomes its value, and a byte is a digit's value
    // when adding 0x76 leaves its top bit clear; no byte below 0x80 carries into the next.
    values[w] = (words[w] ^ kZeros) & kMasks.digits[w];
    wrong |= ((values[w] + 0x7676'7676'7676'7676) | values[w]) & kTopBits;
    wrong |= (words[w] ^ kColons) & kMasks.colons[w];
  }
  if (wrong != 0 || !syntax.IsMark(text[Shape::kMarkAt])) return FormStamp{};
  const auto digit = [&values](size_t at) {
    return static_cast<uint32_t>(values[at / 8] >> (at % 8 * 8)) & 0xFF;
  };
  const auto pair = [&digit](size_t at) { return digit(at) * 10 + digit(at + 1); };
  FormStamp stamp;
  stamp.hours = kHours == 0 ? 0 : kHours == 1 ? digit(0) : pair(0);
  stamp.minutes = static_cast<uint8_t>(pair(Shape::kMinutesAt));
  stamp.seconds = static_cast<uint8_t>(pair(Shape::kMinutesAt + 3));
  constexpr size_t kFractionAt = Shape::kMarkAt + 1;
  stamp.fraction = static_cast<uint16_t>(
      kFraction == 2 ? pair(kFractionAt) : digit(kFractionAt) * 100 + pair(kFractionAt + 1));
  stamp.mark = static_cast<char16_t>(text[Shape::kMarkAt]);
  stamp.hour_digits = kHours;
  stamp.fraction_digits = kFraction;
  stamp.length = Shape::kLength;
  return stamp;
}

// Reads a stamp at the start of `text`; none when none stands there, or when a digit follows it.
template <StampSyntax syntax, typename CodeUnit>
FormStamp ReadFormStamp(std::basic_string_view<CodeUnit> text) {
  if (const FormStamp usual = ReadUsualFormStamp<syntax>(text)) return usual;
  constexpr int kMostHourDigits = 9;  // far past any film, far from overflow
  int64_t first = 0;
  int64_t minutes = 0;
  int64_t seconds = 0;
  int64_t fraction = 0;
  const int first_digits = DigitsAt(text, 0, kMostHourDigits, first);
  if (first_digits == 0 || first_digits > kMostHourDigits || first_digits >= int(text.size()) ||
      text[first_digits] != CodeUnit{':'}) {
    return FormStamp{};
  }
  size_t at = first_digits + 1;
  if (DigitsAt(text, at, 2, minutes) != 2) return FormStamp{};
  at += 2;
  FormStamp stamp;
  int64_t hours = 0;
  if (at < text.size() && text[at] == CodeUnit{':'}) {
    if (DigitsAt(text, at + 1, 2, seconds) != 2) return FormStamp{};
    at += 3;
    hours = first;
    stamp.hour_digits = static_cast<uint8_t>(first_digits);
  } else {
    if (!syntax.hours_optional || first_digits != 2) return FormStamp{};
    seconds = minutes;
    minutes = first;
  }
  if (at >= text.size() || !syntax.IsMark(text[at])) {
    return FormStamp{};
  }
  stamp.mark = static_cast<char16_t>(text[at]);
  const int digits = DigitsAt(text, at + 1, syntax.max_fraction_digits, fraction);
  if (digits == 0 || digits > syntax.max_fraction_digits) return FormStamp{};
  stamp.fraction_digits = static_cast<uint8_t>(digits);
  stamp.length = static_cast<uint8_t>(at + 1 + digits);
  stamp.hours = static_cast<uint32_t>(hours);
  stamp.minutes = static_cast<uint8_t>(minutes);
  stamp.seconds = static_cast<uint8_t>(seconds);
  stamp.fraction = static_cast<uint16_t>(fraction);
  return stamp;
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
