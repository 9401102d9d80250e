// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time_mapping.h"

#include <numeric>
#include <stdexcept>

#include "core/integer_conversion.h"

namespace tarvex {
namespace {

constexpr int64_t kMostScaleTerm = int64_t{1} << 31;
constexpr int64_t kMostAddend = int64_t{1} << 60;
constexpr int64_t kMostSyncTime = int64_t{100} * 3'600'000;

constexpr int64_t kMostFrameRate = 1000;
constexpr size_t kMostRateDecimals = 3;

}  // namespace

std::optional<FrameRate> ParseFrameRate(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() > 4) return std::nullopt;
  if (point != std::string_view::npos && (decimals.empty() || decimals.size() > kMostRateDecimals))
    return std::nullopt;
  FrameRate rate{0, 1};
  for (std::string_view digits : {whole, decimals}) {
    for (char c : digits) {
      if (!IsDecimalDigit(c)) return std::nullopt;
      rate.numerator = rate.numerator * 10 + (c - '0');
    }
  }
  for (size_t i = 0; i < decimals.size(); ++i) rate.denominator *= 10;
  if (rate.numerator == 0 || rate.numerator > kMostFrameRate * rate.denominator) {
    return std::nullopt;
  }
  return rate;
}

TimeMapping::TimeMapping(int64_t numerator, int64_t addend, int64_t denominator) {
  if (numerator <= 0 || denominator <= 0 || numerator > kMostScaleTerm ||
      denominator > kMostScaleTerm || addend > kMostAddend || addend < -kMostAddend) {
    throw std::invalid_argument("a time mapping beyond the bounds of its arithmetic");
  }
  const int64_t common = std::gcd(std::gcd(numerator, denominator), addend);
  numerator_ = numerator / common;
  addend_ = addend / common;
  denominator_ = denominator / common;
  // floor(2^64 / d) = floor((2^64 - 1) / d) unless d divides 2^64, that is, is a power of two;
  // then it is one more, which only 1 cannot hold. One less than exact still leaves the estimate
  // at most one below floor(x / d) for x < 2^63, which is all that is asked of it.
  reciprocal_ = UINT64_MAX / static_cast<uint64_t>(denominator_);
}

TimeMapping TimeMapping::Offset(int64_t millis) { return TimeMapping(1, millis, 1); }

TimeMapping TimeMapping::FrameRates(FrameRate from, FrameRate to) {
  // (from.n / from.d) / (to.n / to.d); each term is at most 1000 * 1000 by ParseFrameRate.
  const int64_t numerator = from.numerator * to.denominator;
  const int64_t denominator = from.denominator * to.numerator;
  const int64_t common = std::gcd(numerator, denominator);
  return TimeMapping(numerator / common, 0, denominator / common);
}

TimeMapping TimeMapping::TwoPoints(int64_t old_1, int64_t new_1, int64_t old_2, int64_t new_2) {
  for (int64_t time : {old_1, new_1, old_2, new_2}) {
    if (time < 0 || time > kMostSyncTime) {
      throw std::invalid_argument("a synchronisation time beyond 100 hours");
    }
  }
  if (old_2 < old_1) {
    std::swap(old_1, old_2);
    std::swap(new_1, new_2);
  }
  if (old_1 == old_2 || new_2 <= new_1) {
    throw std::invalid_argument("two synchronisation points that do not keep their order");
  }
  // t' = new_1 + (t - old_1) * (new_2 - new_1) / (old_2 - old_1)
  const int64_t numerator = new_2 - new_1;
  const int64_t denominator = old_2 - old_1;
  return TimeMapping(numerator, new_1 * denominator - numerator * old_1, denominator);
}

}  // namespace tarvex
