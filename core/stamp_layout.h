// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_STAMP_LAYOUT_H_
#define TARVEX_CORE_STAMP_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/integer_conversion.h"

namespace tarvex {

// Where the fields of a time stamp text HH:MM:SS,mmm stand, counted from 0. Fields are taken by
// position alone; the separators stand at 2, 5 and 8.
inline constexpr size_t kStampWindow = 12;  // the units looked at for one stamp
inline constexpr size_t kFieldWidth = 2;
inline constexpr size_t kHoursStart = 0;
inline constexpr size_t kMinutesStart = 3;
inline constexpr size_t kSecondsStart = 6;
inline constexpr size_t kFractionStart = 9;
inline constexpr size_t kFractionWidth = 3;

enum class StampField { kHours, kMinutes, kSeconds, kFraction };

// Whether `window` has the separators of a stamp: colons third and sixth, a comma ninth.
template <typename CodeUnit>
constexpr bool HasStampSeparators(std::basic_string_view<CodeUnit> window) {
  return window.size() > 8 && window[2] == CodeUnit{':'} && window[5] == CodeUnit{':'} &&
         window[8] == CodeUnit{','};
}

// The fraction's text from the units at positions 9-11 (those present): the first whatever it
// is, then each further one that is a decimal digit. "062" gives "062", "5 7" gives "57".
template <typename CodeUnit>
std::basic_string<CodeUnit> FractionText(std::basic_string_view<CodeUnit> fraction) {
  std::basic_string<CodeUnit> text(fraction.substr(0, 1));
  for (size_t i = 1; i < fraction.size() && i < kFractionWidth; ++i) {
    if (IsDecimalDigit(fraction[i])) text.push_back(fraction[i]);
  }
  return text;
}

// The units of a stamp window that the fraction takes: up to its last digit read, so that text
// right after a short fraction ("00:00:05,5 -->") is no part of the stamp.
template <typename CodeUnit>
size_t StampLength(std::basic_string_view<CodeUnit> window) {
  size_t length = window.size() < kFractionStart + 1 ? window.size() : kFractionStart + 1;
  for (size_t i = kFractionStart + 1; i < window.size() && i < kStampWindow; ++i) {
    if (IsDecimalDigit(window[i])) length = i + 1;
  }
  return length;
}

// The text of `field` in a stamp window: two units by position, or the fraction's text.
template <typename CodeUnit>
std::basic_string<CodeUnit> FieldText(std::basic_string_view<CodeUnit> window, StampField field) {
  const auto slice = [window](size_t start, size_t length) {
    return start < window.size() ? window.substr(start, length)
                                 : std::basic_string_view<CodeUnit>();
  };
  switch (field) {
    case StampField::kHours:
      return std::basic_string<CodeUnit>(slice(kHoursStart, kFieldWidth));
    case StampField::kMinutes:
      return std::basic_string<CodeUnit>(slice(kMinutesStart, kFieldWidth));
    case StampField::kSeconds:
      return std::basic_string<CodeUnit>(slice(kSecondsStart, kFieldWidth));
    case StampField::kFraction:
      break;
  }
  return FractionText(slice(kFractionStart, kFractionWidth));
}

// The longest decimal of a field: a sign and the digits of a 32-bit integer.
inline constexpr size_t kMaxFieldText = std::numeric_limits<int32_t>::digits10 + 2;
// The longest text a stamp can be written as: four fields and three separators.
inline constexpr size_t kMaxStampText = 4 * kMaxFieldText + 3;

}  // namespace tarvex

#endif  // TARVEX_CORE_STAMP_LAYOUT_H_
