// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_TIME_STAMP_H_
#define TARVEX_CORE_TIME_STAMP_H_

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/direction.h"
#include "core/errors.h"
#include "core/stamp_layout.h"

namespace tarvex {

// A time stamp text is HH:MM:SS,mmm, its fields taken by position alone (stamp_layout.h); the
// positions past the end of a short text are absent. The fraction is a whole number of
// milliseconds however many digits it has: "06" is 6 ms, not 60.

// "0" before a single-digit n, otherwise the decimal of n.
std::string TwoDigits(int n);

// The shift amount written as a stamp text: "00:" MM ":" SS "," then the thousandths with no
// leading zeros, so minutes 1, seconds 30, thousandths 50 give "00:01:30,50".
std::string MakeOffsetStamp(int minutes, int seconds, int thousandths);

// `stamp` moved later (Direction::kForward) or earlier by `offset_stamp`. Each field is corrected
// by at most one carry or borrow; a stamp that would fall before zero becomes 00:00:00,000. Throws
// ConversionError for the first field, in the stamp and then the offset, that is not an integer.
std::string ShiftStamp(std::string_view stamp, std::string_view offset_stamp, Direction direction);

// The four integer fields of a stamp text, read in the order hours, minutes, seconds, fraction.
struct StampFields {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t millis = 0;
};

// The conversion error of a stamp's field, saying which field it was.
class StampFieldError : public ConversionError {
 public:
  StampFieldError(std::string_view field_text, StampField field)
      : ConversionError(field_text), field_(field) {}
  StampField field() const { return field_; }

 private:
  StampField field_;
};

// The arithmetic of ShiftStamp on fields already read: each field is corrected by at most one
// carry or borrow, and a stamp that would fall before zero becomes all zeros.
inline StampFields ShiftFields(StampFields t, StampFields o, Direction direction) {
  if (direction == Direction::kForward) {
    t.millis += o.millis;
    if (t.millis > 999) t.millis -= 1000, ++o.seconds;
    t.seconds += o.seconds;
    if (t.seconds > 59) t.seconds -= 60, ++o.minutes;
    t.minutes += o.minutes;
    if (t.minutes > 59) t.minutes -= 60, ++o.hours;
    t.hours += o.hours;
    return t;
  }
  t.millis -= o.millis;
  if (t.millis < 0) t.millis += 1000, ++o.seconds;
  t.seconds -= o.seconds;
  if (t.seconds < 0) t.seconds += 60, ++o.minutes;
  t.minutes -= o.minutes;
  if (t.minutes < 0) t.minutes += 60, ++o.hours;
  t.hours -= o.hours;
  // A subtitle cannot show before the film starts; one that stays at or after zero is kept.
  if (t.hours < 0) t = StampFields{};
  return t;
}

// Nearly every stamp is twelve digits and separators: the forms below read and write those
// without the general rules, which give the same values for them. They are here, in line, for
// the pass, which meets one in every few lines; ReadStampFields and RenderStamp try them first.

// Reads a stamp of twelve digits and separators; false for any other text.
inline bool ReadPlainStamp(std::string_view s, StampFields& fields) {
  if (s.size() != kStampWindow) return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
    if (!IsDecimalDigit(s[i])) return false;
  }
  const auto two = [&s](size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  fields.hours = two(kHoursStart);
  fields.minutes = two(kMinutesStart);
  fields.seconds = two(kSecondsStart);
  fields.millis = two(kFractionStart) * 10 + (s[kFractionStart + 2] - '0');
  return true;
}

// Writes fields that take two digits each (three for the milliseconds) as twelve characters;
// false, writing nothing, for any others.
inline bool RenderPlainStamp(const StampFields& f, char* out) {
  const bool plain = f.hours >= 0 && f.hours < 100 && f.minutes >= 0 && f.minutes < 100 &&
                     f.seconds >= 0 && f.seconds < 100 && f.millis >= 0 && f.millis < 1000;
  if (!plain) return false;
  // Two decimal digits of 0-99 as the value of two bytes read in memory order.
  static constexpr auto kPairs = [] {
    std::array<uint16_t, 100> pairs{};
    for (int n = 0; n < 100; ++n) {
      pairs[n] = static_cast<uint16_t>(('0' + n / 10) | ('0' + n % 10) << 8);
    }
    return pairs;
  }();
  const auto pair = [](int n) { return uint64_t{kPairs[n]}; };
  // Built as two words and stored as such: a stamp read back right after being written twelve
  // single bytes at a time would wait for the bytes to reach the cache. The words hold the
  // characters in memory order on the little-endian processors the program is built for.
  static_assert(std::endian::native == std::endian::little);
  const uint64_t first = pair(f.hours) | uint64_t{':'} << 16 | pair(f.minutes) << 24 |
                         uint64_t{':'} << 40 | pair(f.seconds) << 48;
  const auto last = static_cast<uint32_t>(uint64_t{','} | uint64_t('0' + f.millis / 100) << 8 |
                                          pair(f.millis % 100) << 16);
  std::memcpy(out, &first, sizeof first);
  std::memcpy(out + sizeof first, &last, sizeof last);
  return true;
}

namespace internal {
StampFields ReadStampFieldsByTheRules(std::string_view stamp);
size_t RenderStampInFull(const StampFields& fields, char* out);
}  // namespace internal

// Reads the fields of `stamp`; throws StampFieldError for the first that is not an integer.
inline StampFields ReadStampFields(std::string_view stamp) {
  StampFields fields;
  if (ReadPlainStamp(stamp, fields)) return fields;
  return internal::ReadStampFieldsByTheRules(stamp);
}

// Writes `fields` as a stamp text to `out`, which has room for kMaxStampText characters, and
// returns its length: at least twelve characters, one more for each hour digit past two.
inline size_t RenderStamp(const StampFields& fields, char* out) {
  if (RenderPlainStamp(fields, out)) return kStampWindow;
  return internal::RenderStampInFull(fields, out);
}

}  // namespace tarvex

#endif  // TARVEX_CORE_TIME_STAMP_H_
