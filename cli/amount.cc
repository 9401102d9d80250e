// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/amount.h"

#include <cstdint>
#include <vector>

#include "core/integer_conversion.h"

namespace tarvex::cli {
namespace {

// Turns an amount typed by a person into milliseconds, or into nullopt when part of it is
// malformed. The fraction is cut off at the first dot or comma and read on its own; the rest is
// split at colons and folded, largest unit first, into whole seconds. Nothing here throws, so the
// wording of an error is left to the caller.
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kMinutesPerHour = 60;
constexpr int64_t kHourLimit = 100;  // an offset's hours take two digits
constexpr size_t kMaxFractionDigits = 3;
constexpr size_t kMaxUnitDigits = 9;  // far beyond any amount below 100 hours, far below overflow

std::optional<int64_t> ReadDigits(std::string_view text) {
  if (text.empty() || text.size() > kMaxUnitDigits) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!IsDecimalDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Empty parts are kept, so "1::30" or a trailing colon yields a part that ReadDigits refuses.
std::vector<std::string_view> SplitAtColons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t colon; (colon = text.find(':')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  parts.push_back(text);
  return parts;
}

// The fraction's digits as milliseconds: "5" is 500, "05" is 50, "005" is 5.
std::optional<int64_t> FractionMillis(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxFractionDigits) return std::nullopt;
  const std::optional<int64_t> value = ReadDigits(digits);
  if (!value) return std::nullopt;
  int64_t millis = *value;
  for (size_t i = digits.size(); i < kMaxFractionDigits; ++i) millis *= 10;
  return millis;
}

}  // namespace

std::optional<int64_t> MillisOfAmount(std::string_view amount) {
  int64_t fraction_millis = 0;
  // A second mark ends up inside the fraction, where it is refused as no digit.
  const size_t mark = amount.find_first_of(".,");
  if (mark != std::string_view::npos) {
    const std::optional<int64_t> millis = FractionMillis(amount.substr(mark + 1));
    if (!millis) return std::nullopt;
    fraction_millis = *millis;
    amount = amount.substr(0, mark);
  }
  const std::vector<std::string_view> units = SplitAtColons(amount);
  if (units.size() > 3) return std::nullopt;
  int64_t seconds = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const std::optional<int64_t> value = ReadDigits(units[i]);
    if (!value) return std::nullopt;
    // Below the largest unit given, minutes and seconds are those of a clock.
    if (i > 0 && *value >= kSecondsPerMinute) return std::nullopt;
    // "1:01:30" goes 1, 61, 3690.
    seconds = seconds * kSecondsPerMinute + *value;
  }
  // The limit holds for the total, not for the hours alone: "5999:59" passes and "6000:00" does
  // not.
  if (seconds >= kHourLimit * kMinutesPerHour * kSecondsPerMinute) return std::nullopt;
  return seconds * 1000 + fraction_millis;
}

}  // namespace tarvex::cli
