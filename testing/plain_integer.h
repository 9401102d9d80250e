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

template <typename CodeUnit>
bool IsDecimal(CodeUnit c) {
  return c >= CodeUnit{'0'} && c <= CodeUnit{'9'};
}

template <typename CodeUnit>
bool IsHex(CodeUnit c) {
  return IsDecimal(c) || (c >= CodeUnit{'a'} && c <= CodeUnit{'f'}) ||
         (c >= CodeUnit{'A'} && c <= CodeUnit{'F'});
}

template <typename CodeUnit>
bool AllOf(const std::basic_string<CodeUnit>& text, bool (*pred)(CodeUnit)) {
  for (CodeUnit c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

// The value of digits in `base`, checked already; none past 64 bits' worth of digits.
template <typename CodeUnit>
std::optional<uint64_t> ValueOf(const std::basic_string<CodeUnit>& digits, int base) {
  uint64_t value = 0;
  for (CodeUnit c : digits) {
    const int digit = IsDecimal(c)         ? c - CodeUnit{'0'}
                      : c >= CodeUnit{'a'} ? c - CodeUnit{'a'} + 10
                                           : c - CodeUnit{'A'} + 10;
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
template <typename CodeUnit>
std::optional<int32_t> ParseInteger(std::basic_string<CodeUnit> text) {
  using Text = std::basic_string<CodeUnit>;
  const size_t nul = text.find(CodeUnit{0});
  if (nul != Text::npos) text.resize(nul);
  const size_t first = text.find_first_not_of(CodeUnit{' '});
  if (first == Text::npos) return std::nullopt;
  text.erase(0, first);

  if (text[0] == CodeUnit{'+'} || text[0] == CodeUnit{'-'}) {
    const Text digits = text.substr(1);
    if (digits.empty() || !AllOf<CodeUnit>(digits, IsDecimal)) return std::nullopt;
    const std::optional<uint64_t> magnitude = ValueOf(digits, 10);
    const bool negative = text[0] == CodeUnit{'-'};
    if (!magnitude || *magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude)
                                         : static_cast<int64_t>(*magnitude));
  }
  size_t hex_from = 0;
  if (text[0] == CodeUnit{'$'} || text[0] == CodeUnit{'x'} || text[0] == CodeUnit{'X'}) {
    hex_from = 1;
  } else if (text.size() >= 2 && text[0] == CodeUnit{'0'} &&
             (text[1] == CodeUnit{'x'} || text[1] == CodeUnit{'X'})) {
    hex_from = 2;
  }
  if (hex_from != 0) {
    const Text hex = text.substr(hex_from);
    if (hex.empty() || !AllOf<CodeUnit>(hex, IsHex)) return std::nullopt;
    const size_t significant_from = hex.find_first_not_of(CodeUnit{'0'});
    if (significant_from != Text::npos && hex.size() - significant_from > 8) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*ValueOf(hex, 16)));
  }
  if (!AllOf<CodeUnit>(text, IsDecimal)) return std::nullopt;
  const std::optional<uint64_t> value = ValueOf(text, 10);
  if (!value || *value > 2147483647u) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace tarvex::plain

#endif  // TARVEX_TESTING_PLAIN_INTEGER_H_
