// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_TIME_MAPPING_H_
#define TARVEX_CORE_TIME_MAPPING_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/assertion.h"
#include "core/time_stamp.h"

namespace tarvex {

// A stamp's time in milliseconds: hours * 3,600,000 + minutes * 60,000 + seconds * 1,000 +
// milliseconds, its fields as read by the integer rules, so 00:75:00,000 is 75 minutes.
constexpr int64_t MillisOf(const StampFields& fields) {
  return int64_t{fields.hours} * 3'600'000 + int64_t{fields.minutes} * 60'000 +
         int64_t{fields.seconds} * 1'000 + fields.millis;
}

// The latest time a mapping writes, 9999:59:59,999: far past any film, and within what every
// program that reads the file takes for a stamp. A mapped time past it fails the file
// (TimeTooLateError) rather than being written.
inline constexpr int64_t kLatestStampMillis = int64_t{9999} * 3'600'000 + 3'599'999;

// The fields of a time from 0 to kLatestStampMillis, each in its clock's range. In line, as the
// pass calls it for every mapped stamp.
inline StampFields FieldsOfMillis(int64_t millis) {
  TARVEX_ASSERT(millis >= 0 && millis <= kLatestStampMillis,
                "a mapped time is within a stamp's range");
  // Below 2^32 ms (some 1,193 hours, every film) the divisions by constants are done in 32 bits,
  // where each is a shorter multiplication.
  StampFields fields;
  uint32_t seconds_and_millis;
  if (millis <= int64_t{UINT32_MAX}) {
    const auto ms = static_cast<uint32_t>(millis);
    const uint32_t minutes = ms / 60'000;
    seconds_and_millis = ms - minutes * 60'000;
    fields.hours = static_cast<int32_t>(minutes / 60);
    fields.minutes = static_cast<int32_t>(minutes % 60);
  } else {
    const uint64_t minutes = static_cast<uint64_t>(millis) / 60'000;
    seconds_and_millis = static_cast<uint32_t>(static_cast<uint64_t>(millis) - minutes * 60'000);
    fields.hours = static_cast<int32_t>(minutes / 60);
    fields.minutes = static_cast<int32_t>(minutes % 60);
  }
  fields.seconds = static_cast<int32_t>(seconds_and_millis / 1'000);
  fields.millis = static_cast<int32_t>(seconds_and_millis % 1'000);
  return fields;
}

// A frame rate as written, 23.976 being 23976/1000: numerator and denominator both positive.
struct FrameRate {
  int64_t numerator;
  int64_t denominator;
};

// Reads a frame rate above 0 and at most 1000, with up to three decimals ("25", "23.976",
// "29.97"); none for any other text.
std::optional<FrameRate> ParseFrameRate(std::string_view text);

// A linear mapping of stamp times, t' = round(scale * t + offset), computed exactly: the scale
// and the offset are fractions of integers, so that a half is a half, and it is rounded to the
// nearest millisecond, halves away from zero. A time below zero becomes 0.
class TimeMapping {
 public:
  // t' = round((numerator * t + addend) / denominator). Throws std::invalid_argument unless
  // 0 < numerator, denominator <= 2^31 and |addend| <= 2^60, the bounds within which the
  // arithmetic below is exact for every stamp's time.
  TimeMapping(int64_t numerator, int64_t addend, int64_t denominator);

  // Every time moved by `millis`, later or, below zero, earlier.
  static TimeMapping Offset(int64_t millis);

  // Subtitles timed for `from` frames a second on a film that runs at `to`: every time is
  // multiplied by from / to.
  static TimeMapping FrameRates(FrameRate from, FrameRate to);

  // The mapping that takes `old_1` to `new_1` and `old_2` to `new_2`, all times of at most
  // 100 hours. Throws std::invalid_argument unless the old times differ and the new ones keep
  // their order.
  static TimeMapping TwoPoints(int64_t old_1, int64_t new_1, int64_t old_2, int64_t new_2);

  // The time `millis` maps to. In line, as the pass calls it for every stamp.
  int64_t Map(int64_t millis) const {
    uint64_t pinned = 0;
    return Map(millis, pinned);
  }

  // The same, a time that falls before the start (and becomes 0) counted in `pinned`: the pass
  // counts them for its report, on a branch that nearly no stamp takes.
  int64_t Map(int64_t millis, uint64_t& pinned) const {
    // The times it is exact for: every stamp's (its fields have two or three characters, so it
    // lies within about 100 hours either way), and every time a user can write.
    TARVEX_ASSERT(millis >= -(int64_t{1} << 30) && millis <= int64_t{1} << 30,
                  "the time is within the bounds the mapping is exact for");
    // Within the bounds the constructor keeps, n * t + a stays below 2^61 + 2^60 in size: one
    // exact division. round(x) for x = (n * t + a) / d is floor(x + 1/2), which rounds halves
    // away from zero for every x >= 0; an x below zero gives at most 0, which it becomes anyway.
    const int64_t scaled = numerator_ * millis + addend_;
    // A 64-bit division takes some forty cycles, and there is one a stamp: the quotient is
    // estimated by multiplying with the denominator's reciprocal instead, and corrected exactly;
    // a negative time, which becomes 0 anyway, takes the division.
    int64_t whole;
    int64_t remainder;
    if (scaled >= 0) [[likely]] {
      whole = EstimateQuotient(static_cast<uint64_t>(scaled));
      remainder = scaled - whole * denominator_;
      // The estimate is floor(x / d) or, where x / d's fraction is below x / 2^64 < 1/2, one
      // less: then the remainder is d or more, and the rounding below adds the one that is
      // missing, as the fraction does not reach a half.
      TARVEX_ASSERT(remainder < denominator_ || 2 * (remainder - denominator_) < denominator_,
                    "the estimated quotient is short by at most one, below a half");
    } else {
      whole = scaled / denominator_;
      remainder = scaled % denominator_;
      if (remainder < 0) --whole, remainder += denominator_;  // towards minus infinity
    }
    const int64_t mapped = whole + (2 * remainder >= denominator_ ? 1 : 0);
    if (mapped < 0) [[unlikely]] {
      ++pinned;
      return 0;
    }
    return mapped;
  }

  // The terms, in lowest terms.
  int64_t numerator() const { return numerator_; }
  int64_t addend() const { return addend_; }
  int64_t denominator() const { return denominator_; }

 private:
  // floor(x / d) or one less, for 0 <= x < 2^63: x times floor(2^64 / d), the high half.
  int64_t EstimateQuotient(uint64_t x) const {
#if defined(__SIZEOF_INT128__)
    __extension__ using Uint128 = unsigned __int128;  // GCC's and Clang's, as they name it
    return static_cast<int64_t>((static_cast<Uint128>(x) * reciprocal_) >> 64);
#else
    return static_cast<int64_t>(x / static_cast<uint64_t>(denominator_));
#endif
  }

  int64_t numerator_;
  int64_t addend_;
  int64_t denominator_;
  uint64_t reciprocal_;  // floor(2^64 / denominator), or 2^64 - 1 for 1
};

}  // namespace tarvex

#endif  // TARVEX_CORE_TIME_MAPPING_H_
