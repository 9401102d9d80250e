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
// carry or borrow, and a stamp that would fall before zero becomes all zeros, counted in
// `pinned` (the pass's report).
inline StampFields ShiftFields(StampFields t, StampFields o, Direction direction,
                               uint64_t& pinned) {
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
  if (t.hours < 0) {
    t = StampFields{};
    ++pinned;
  }
  return t;
}

// The same for a stamp on its own (ShiftStamp), whose pinning nobody counts.
inline StampFields ShiftFields(StampFields t, StampFields o, Direction direction) {
  uint64_t pinned = 0;
  return ShiftFields(t, o, direction, pinned);
}

// Nearly every stamp is twelve digits and separators: the forms below read and write those
// without the general rules, which give the same values for them. They are here, in line, for
// the pass, which meets one in every few lines; ReadStampFields and RenderStamp try them first.

// Reads a stamp of twelve digits and separators; false for any other text. The separators are
// not looked at (the rules read fields by position alone); the nine digits are checked and read
// as two words, eight bytes and four, rather than one byte at a time.
inline bool ReadPlainStamp(std::string_view s, StampFields& fields) {
  if (s.size() != kStampWindow) return false;
  static_assert(std::endian::native == std::endian::little);
  static_assert(kHoursStart == 0 && kMinutesStart == 3 && kSecondsStart == 6 &&
                kFractionStart == 9 && kStampWindow == 12);
  uint64_t head;  // "HH:MM:SS", its first character in the lowest byte
  uint32_t tail;  // ",mmm"
  std::memcpy(&head, s.data(), sizeof head);
  std::memcpy(&tail, s.data() + sizeof head, sizeof tail);
  // Each digit's byte becomes its value (XOR with '0' takes 0x30-0x39 to 0-9, anything else
  // elsewhere); the separators' bytes become 0, whatever they were.
  const uint64_t head_values = (head ^ 0x3030'3030'3030'3030) & 0xFFFF'00FF'FF00'FFFF;
  const uint32_t tail_values = (tail ^ 0x3030'3030) & 0xFFFF'FF00;
  // A byte is a digit's value when it is below 10: adding 0x76 leaves its top bit clear. A byte
  // with its top bit set already is caught by the OR; no byte below 0x80 carries into the next.
  constexpr uint64_t kTopBits = 0x8080'8080'8080'8080;
  if ((((head_values + 0x7676'7676'7676'7676) | head_values) & kTopBits) != 0 ||
      (((tail_values + 0x7676'7676) | tail_values) & static_cast<uint32_t>(kTopBits)) != 0) {
    return false;
  }
  // Each byte times ten plus the next: a two-digit field's value in its first byte (at most 99,
  // so no byte carries into another).
  const uint64_t pairs = head_values * 10 + (head_values >> 8);
  fields.hours = static_cast<int32_t>(pairs & 0xFF);
  fields.minutes = static_cast<int32_t>((pairs >> 24) & 0xFF);
  fields.seconds = static_cast<int32_t>((pairs >> 48) & 0xFF);
  fields.millis = static_cast<int32_t>(((tail_values >> 8) & 0xFF) * 100 +
                                       ((tail_values >> 16) & 0xFF) * 10 + (tail_values >> 24));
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
