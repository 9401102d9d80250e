#ifndef TARVEX_CORE_TIME_MAPPING_H_
#define TARVEX_CORE_TIME_MAPPING_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/time_stamp.h"

namespace tarvex {

// A stamp's time in milliseconds: hours * 3,600,000 + minutes * 60,000 + seconds * 1,000 +
// milliseconds, its fields as read by the integer rules, so 00:75:00,000 is 75 minutes.
constexpr int64_t MillisOf(const StampFields& fields) {
  return int64_t{fields.hours} * 3'600'000 + int64_t{fields.minutes} * 60'000 +
         int64_t{fields.seconds} * 1'000 + fields.millis;
}

// The latest time a mapping gives: a stamp's hours are a 32-bit integer.
inline constexpr int64_t kLatestMappedMillis = int64_t{INT32_MAX} * 3'600'000 + 3'599'999;

// The fields of a time from 0 to kLatestMappedMillis, each in its clock's range.
StampFields FieldsOfMillis(int64_t millis);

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
// nearest millisecond, halves away from zero. A time below zero becomes 0; one past
// kLatestMappedMillis becomes that.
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

  // The time `millis` maps to.
  int64_t Map(int64_t millis) const;

  bool operator==(const TimeMapping&) const = default;

  // The terms, in lowest terms.
  int64_t numerator() const { return numerator_; }
  int64_t addend() const { return addend_; }
  int64_t denominator() const { return denominator_; }

 private:
  int64_t numerator_;
  int64_t addend_;
  int64_t denominator_;
};

}  // namespace tarvex

#endif  // TARVEX_CORE_TIME_MAPPING_H_
