// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_PLAIN_INTEGER_H_
#define TARVEX_TESTING_PLAIN_INTEGER_H_

// The integer rules of a stamp's field read as plainly as they are stated, one rule after the
// other on whole strings, with no care for speed: the yardstick of the core's reader, in the
// tests and the fuzzers. Generic over the unit, so that a UTF-16 field is judged unit by unit,
// a unit beyond ASCII being no digit, sign, blank or letter of a number.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvex::plain {

template <typename Unit>
bool IsDecimal(Unit c) {
  return c >= Unit{'0'} && c <= Unit{'9'};
}

template <typename Unit>
bool IsHex(Unit c) {
  return IsDecimal(c) || (c >= Unit{'a'} && c <= Unit{'f'}) || (c >= Unit{'A'} && c <= Unit{'F'});
}

template <typename Unit>
bool AllOf(const std::basic_string<Unit>& text, bool (*pred)(Unit)) {
  for (Unit c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

// The value of digits in `base`, checked already; none past 64 bits' worth of digits.
template <typename Unit>
std::optional<uint64_t> ValueOf(const std::basic_string<Unit>& digits, int base) {
  uint64_t value = 0;
  for (Unit c : digits) {
    const int digit = IsDecimal(c)     ? c - Unit{'0'}
                      : c >= Unit{'a'} ? c - Unit{'a'} + 10
                                       : c - Unit{'A'} + 10;
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

// `text` read by the integer rules: up to its first NUL, past leading blanks; a sign and decimal
// digits within 32 bits; "$", "x", "X", "0x" or "0X" and at most eight significant hexadecimal
// digits, their 32 bits signed; or decimal digits up to 2147483647. None when it breaks a rule.
template <typename Unit>
std::optional<int32_t> ParseInteger(std::basic_string<Unit> text) {
  using Text = std::basic_string<Unit>;
  const size_t nul = text.find(Unit{0});
  if (nul != Text::npos) text.resize(nul);
  const size_t first = text.find_first_not_of(Unit{' '});
  if (first == Text::npos) return std::nullopt;
  text.erase(0, first);

  if (text[0] == Unit{'+'} || text[0] == Unit{'-'}) {
    const Text digits = text.substr(1);
    if (digits.empty() || !AllOf<Unit>(digits, IsDecimal)) return std::nullopt;
    const std::optional<uint64_t> magnitude = ValueOf(digits, 10);
    const bool negative = text[0] == Unit{'-'};
    if (!magnitude || *magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude)
                                         : static_cast<int64_t>(*magnitude));
  }
  size_t hex_from = 0;
  if (text[0] == Unit{'$'} || text[0] == Unit{'x'} || text[0] == Unit{'X'}) {
    hex_from = 1;
  } else if (text.size() >= 2 && text[0] == Unit{'0'} &&
             (text[1] == Unit{'x'} || text[1] == Unit{'X'})) {
    hex_from = 2;
  }
  if (hex_from != 0) {
    const Text hex = text.substr(hex_from);
    if (hex.empty() || !AllOf<Unit>(hex, IsHex)) return std::nullopt;
    const size_t significant_from = hex.find_first_not_of(Unit{'0'});
    if (significant_from != Text::npos && hex.size() - significant_from > 8) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*ValueOf(hex, 16)));
  }
  if (!AllOf<Unit>(text, IsDecimal)) return std::nullopt;
  const std::optional<uint64_t> value = ValueOf(text, 10);
  if (!value || *value > 2147483647u) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace tarvex::plain

#endif  // TARVEX_TESTING_PLAIN_INTEGER_H_
