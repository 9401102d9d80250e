// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/integer_conversion.h"

#include <algorithm>

#include "core/errors.h"

namespace tarvex {
namespace {

constexpr int64_t kMaxPositive = 2147483647;
// One more than kMaxPositive, as -2147483648 has no positive counterpart in 32 bits.
constexpr int64_t kMaxNegativeMagnitude = 2147483648;
constexpr int kMaxHexDigits = 8;

int HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One or more decimal digits and nothing else, with a magnitude of at most `limit`.
bool ParseDecimalMagnitude(std::string_view digits, int64_t limit, int64_t& magnitude) {
  if (digits.empty()) return false;
  magnitude = 0;
  for (char c : digits) {
    if (!IsDecimalDigit(c)) return false;
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so the magnitude is at most `limit` before the next multiplication
    // and cannot overflow 64 bits, however long the text.
    if (magnitude > limit) return false;
  }
  return true;
}

// One or more hexadecimal digits, at most eight of them after the leading zeros.
bool ParseHex(std::string_view digits, int32_t& value) {
  if (digits.empty()) return false;
  uint32_t bits = 0;
  int significant = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    // Leading zeros are not counted: "000000001F" has ten digits but two significant ones.
    if (significant > 0 || digit != 0) ++significant;
    if (significant > kMaxHexDigits) return false;
    bits = (bits << 4) | static_cast<uint32_t>(digit);
  }
  // "FFFFFFFF" becomes -1 and "80000000" becomes -2147483648.
  value = static_cast<int32_t>(bits);
  return true;
}

// `text` must not be empty, as its first character is read unchecked. `digits` may come back
// empty, as for "0x", which ParseHex() then refuses.
bool StartsHex(std::string_view text, std::string_view& digits) {
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    digits = text.substr(1);
    return true;
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits = text.substr(2);
    return true;
  }
  return false;
}

}  // namespace

bool TryParseInteger(std::string_view text, int32_t& value) {
  // Two plain digits is what nearly every stamp field holds; answer it without the general walk.
  if (text.size() == 2 && IsDecimalDigit(text[0]) && IsDecimalDigit(text[1])) {
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return true;
  }
  text = text.substr(0, text.find('\0'));
  // For a text of blanks alone, find_first_not_of() gives npos; min() cuts that to the size,
  // leaving an empty text.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty()) return false;

  int64_t magnitude = 0;
  if (text[0] == '-' || text[0] == '+') {
    const bool negative = text[0] == '-';
    // The limit depends on the sign: "-2147483648" is taken, "+2147483648" is not.
    if (!ParseDecimalMagnitude(text.substr(1), negative ? kMaxNegativeMagnitude : kMaxPositive,
                               magnitude)) {
      return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
  }
  std::string_view hex_digits;
  // Tried before the decimal reading, which would stop at the "x" of "0x1F" and fail.
  if (StartsHex(text, hex_digits)) return ParseHex(hex_digits, value);
  if (!ParseDecimalMagnitude(text, kMaxPositive, magnitude)) return false;
  value = static_cast<int32_t>(magnitude);
  return true;
}

int32_t ParseInteger(std::string_view text) {
  int32_t value = 0;
  // TryParseInteger() trims its own copy of the view, so `text` is still whole for the message.
  if (!TryParseInteger(text, value)) throw ConversionError(text);
  return value;
}

}  // namespace tarvex
