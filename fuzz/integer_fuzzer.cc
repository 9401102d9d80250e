// SPDX-License-Identifier: GPL-3.0-or-later
// Differential fuzzing of the integer rules against a plain reading of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/integer_conversion.h"

namespace {

bool AllOf(const std::string& text, bool (*pred)(char)) {
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string WithoutLeadingZeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : digits.substr(first);
}

// Compares two digit strings without leading zeros as numbers.
bool NotAbove(const std::string& digits, const std::string& limit) {
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

std::optional<int32_t> Reference(std::string text) {
  text = text.substr(0, text.find('\0'));
  size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  text = text.substr(blanks);
  if (text.empty()) return std::nullopt;

  if (text[0] == '+' || text[0] == '-') {
    const std::string digits = text.substr(1);
    if (digits.empty() || !AllOf(digits, IsDecimal)) return std::nullopt;
    const std::string magnitude = WithoutLeadingZeros(digits);
    const bool negative = text[0] == '-';
    if (!NotAbove(magnitude, negative ? "2147483648" : "2147483647")) return std::nullopt;
    const long long value = magnitude.empty() ? 0 : std::stoll(magnitude);
    return static_cast<int32_t>(negative ? -value : value);
  }
  std::string hex;
  bool is_hex = false;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    hex = text.substr(1);
    is_hex = true;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = text.substr(2);
    is_hex = true;
  }
  if (is_hex) {
    if (hex.empty() || !AllOf(hex, IsHex)) return std::nullopt;
    const std::string significant = WithoutLeadingZeros(hex);
    if (significant.size() > 8) return std::nullopt;
    const unsigned long bits = significant.empty() ? 0 : std::stoul(significant, nullptr, 16);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
  }
  if (!AllOf(text, IsDecimal)) return std::nullopt;
  const std::string magnitude = WithoutLeadingZeros(text);
  if (!NotAbove(magnitude, "2147483647")) return std::nullopt;
  return static_cast<int32_t>(magnitude.empty() ? 0 : std::stoll(magnitude));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = Reference(text);
  int32_t value = 0;
  const bool read = tarvex::TryParseInteger(text, value);
  if (read != expected.has_value() || (read && value != *expected)) {
    std::fprintf(stderr, "TryParseInteger disagrees with the reference\n");
    std::abort();
  }
  try {
    const int32_t parsed = tarvex::ParseInteger(text);
    if (!expected || parsed != *expected) std::abort();
  } catch (const tarvex::ConversionError& error) {
    if (expected) std::abort();
    const std::string message =
        "'" + text.substr(0, text.find('\0')) + "' is not a valid integer value";
    if (message != error.what()) std::abort();
  }
  return 0;
}
