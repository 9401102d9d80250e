// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
#define TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/internal/assertion.h"
#include "core/internal/in_line.h"
#include "core/internal/line_mapping.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"

namespace tarvex::internal {

// A stamp as the subtitle formats write one, [H...:]MM:SS<mark>F..., read as its time and the
// form to write its new time in: how many hour digits it had (none in WebVTT's MM:SS.mmm), its
// mark before the fraction, and how many fraction digits, which set its unit (a tenth, a
// hundredth or a thousandth of a second).
//
// Its fields are kept as they were read, which a fixed shift changes one by one (ShiftClock). It
// is sixteen bytes, returned in registers, and "none" is a length of zero rather than an empty
// std::optional: a reader's result written to memory a field at a time and read back whole
// stalled the pass on every stamp, a quarter of its time.
struct FormStamp {
  uint32_t hours = 0;  // at most nine digits
  uint16_t fraction = 0;
  uint8_t minutes = 0, seconds = 0;  // two digits each, sixty or more as they may be written
  char16_t mark = u'.';
  uint8_t hour_digits = 0;
  uint8_t fraction_digits = 3;
  uint8_t length = 0;  // units of text it takes; none read where zero

  explicit operator bool() const { return length != 0; }
  int64_t UnitMillis() const { return fraction_digits == 1 ? 100 : fraction_digits == 2 ? 10 : 1; }
  // Its time in its own unit.
  int64_t Units() const {
    const int64_t per_second = fraction_digits == 1 ? 10 : fraction_digits == 2 ? 100 : 1000;
    return ((int64_t{hours} * 60 + minutes) * 60 + seconds) * per_second + fraction;
  }
  int64_t Millis() const { return Units() * UnitMillis(); }
};
static_assert(sizeof(FormStamp) == 16);

// How a stamp may be written in a format.
// A constant of each format, given to the readers as a template argument so that its choices
// are folded into the reading of every stamp rather than looked up there.
struct StampSyntax {
  bool comma_allowed;   // a comma may stand before the fraction, as a dot may (SRT)
  bool hours_optional;  // MM:SS.mmm with no hours (WebVTT)
  int max_fraction_digits;

  template <typename Unit>
  constexpr bool IsMark(Unit c) const {
    return c == Unit{'.'} || (comma_allowed && c == Unit{','});
  }
};

template <typename Unit>
int DigitsAt(std::basic_string_view<Unit> text, size_t at, int most, int64_t& value) {
  int count = 0;
  value = 0;
  while (at + count < text.size() && count <= most && text[at + count] >= Unit{'0'} &&
         text[at + count] <= Unit{'9'}) {
    value = value * 10 + (text[at + count] - Unit{'0'});
    ++count;
  }
  return count;
}

template <typename Unit>
constexpr bool IsDigitUnit(Unit c) {
  return c >= Unit{'0'} && c <= Unit{'9'};
}

// The value of the two digits at `at`, which are digits.
template <typename Unit>
constexpr int64_t TwoDigitsAt(std::basic_string_view<Unit> text, size_t at) {
  return (text[at] - Unit{'0'}) * 10 + (text[at + 1] - Unit{'0'});
}

// Nearly every stamp has one or two hour digits, or none, and two or three fraction digits:
// those are read here by position, with no loop; none for any other text, which
// ReadFormStamp reads by the general rule. It gives what the general rule gives.
template <StampSyntax syntax, typename Unit>
FormStamp ReadUsualFormStamp(std::basic_string_view<Unit> text) {
  // The hour digits before the first colon: one or two, or none where "MM:SS" comes first.
  size_t hour_digits;
  if (text.size() >= 2 && text[1] == Unit{':'}) {
    hour_digits = 1;
  } else if (text.size() >= 6 && text[2] == Unit{':'} && text[5] == Unit{':'}) {
    hour_digits = 2;
  } else if (text.size() >= 3 && text[2] == Unit{':'} && syntax.hours_optional) {
    hour_digits = 0;
  } else {
    return FormStamp{};
  }
  const size_t minutes_at = hour_digits == 0 ? 0 : hour_digits + 1;
  const size_t mark_at = minutes_at + 5;
  if (text.size() < mark_at + 2 || (hour_digits > 0 && text[minutes_at + 2] != Unit{':'})) {
    return FormStamp{};
  }
  for (size_t i = 0; i < hour_digits; ++i) {
    if (!IsDigitUnit(text[i])) return FormStamp{};
  }
  if (!IsDigitUnit(text[minutes_at]) || !IsDigitUnit(text[minutes_at + 1]) ||
      !IsDigitUnit(text[minutes_at + 3]) || !IsDigitUnit(text[minutes_at + 4]) ||
      !syntax.IsMark(text[mark_at])) {
    return FormStamp{};
  }
  size_t digits = 0;
  while (digits < 4 && mark_at + 1 + digits < text.size() &&
         IsDigitUnit(text[mark_at + 1 + digits])) {
    ++digits;
  }
  if (digits < 2 || digits > 3 || static_cast<int>(digits) > syntax.max_fraction_digits) {
    return FormStamp{};
  }
  FormStamp stamp;
  stamp.hour_digits = static_cast<uint8_t>(hour_digits);
  stamp.mark = static_cast<char16_t>(text[mark_at]);
  stamp.fraction_digits = static_cast<uint8_t>(digits);
  stamp.length = static_cast<uint8_t>(mark_at + 1 + digits);
  stamp.hours = static_cast<uint32_t>(hour_digits == 0   ? 0
                                      : hour_digits == 1 ? text[0] - Unit{'0'}
                                                         : TwoDigitsAt(text, 0));
  stamp.fraction = static_cast<uint16_t>(digits == 2 ? TwoDigitsAt(text, mark_at + 1)
                                                     : (text[mark_at + 1] - Unit{'0'}) * 100 +
                                                           TwoDigitsAt(text, mark_at + 2));
  stamp.minutes = static_cast<uint8_t>(TwoDigitsAt(text, minutes_at));
  stamp.seconds = static_cast<uint8_t>(TwoDigitsAt(text, minutes_at + 3));
  return stamp;
}

// A stamp of one fixed shape: kHours hour digits (none: MM:SS), two digits of minutes and of
// seconds, a mark and kFraction digits. A file writes nearly all its stamps in one shape, which
// the formats' usual lines read by position (StampLocator).
template <int kHours, int kFraction>
struct StampShape {
  static constexpr size_t kMinutesAt = kHours == 0 ? 0 : kHours + 1;
  static constexpr size_t kMarkAt = kMinutesAt + 5;
  static constexpr size_t kLength = kMarkAt + 1 + kFraction;
};

// Reads the stamp of the shape <kHours, kFraction> whose kLength bytes start at `text`; none
// where a digit, a colon or the mark is not in its place. For a text in which no digit follows
// those bytes, it gives what ReadUsualFormStamp gives. The bytes are read as two words and all
// the digits checked and taken out of them at once, as ReadPlainStamp reads the window rule's
// stamps: a byte at a time, the reading of a line's stamps was most of its cost.
template <int kHours, int kFraction, StampSyntax syntax>
TARVEX_IN_LINE FormStamp ReadShapedStamp(const char* text) {
  using Shape = StampShape<kHours, kFraction>;
  static_assert(Shape::kLength > 8 && Shape::kLength <= 16,
                "a stamp takes one word and part of another");
  static_assert(kHours <= 2 && (kFraction == 2 || kFraction == 3));
  static_assert(kHours > 0 || syntax.hours_optional, "only WebVTT writes a stamp without hours");
  static_assert(kFraction <= syntax.max_fraction_digits);
  static_assert(std::endian::native == std::endian::little);
  // Which of the sixteen bytes are digits and which colons, a byte of ones each.
  struct Masks {
    uint64_t digits[2], colons[2];
  };
  static constexpr Masks kMasks = [] {
    Masks masks{};
    const auto mark = [](uint64_t* words, size_t at) {
      words[at / 8] |= uint64_t{0xFF} << (at % 8 * 8);
    };
    for (size_t i = 0; i < kHours; ++i) mark(masks.digits, i);
    if (kHours > 0) mark(masks.colons, kHours);
    for (const size_t i : {0, 1, 3, 4}) mark(masks.digits, Shape::kMinutesAt + i);
    mark(masks.colons, Shape::kMinutesAt + 2);
    for (size_t i = 0; i < kFraction; ++i) mark(masks.digits, Shape::kMarkAt + 1 + i);
    return masks;
  }();
  constexpr uint64_t kZeros = 0x3030'3030'3030'3030;
  constexpr uint64_t kColons = 0x3A3A'3A3A'3A3A'3A3A;
  constexpr uint64_t kTopBits = 0x8080'8080'8080'8080;
  uint64_t words[2] = {0, 0};
  std::memcpy(&words[0], text, 8);
  std::memcpy(&words[1], text + 8, Shape::kLength - 8);
  uint64_t values[2];
  uint64_t wrong = 0;
  for (int w = 0; w < 2; ++w) {
    // As in ReadPlainStamp: a digit's byte becomes its value, and a byte is a digit's value
    // when adding 0x76 leaves its top bit clear; no byte below 0x80 carries into the next.
    values[w] = (words[w] ^ kZeros) & kMasks.digits[w];
    wrong |= ((values[w] + 0x7676'7676'7676'7676) | values[w]) & kTopBits;
    wrong |= (words[w] ^ kColons) & kMasks.colons[w];
  }
  if (wrong != 0 || !syntax.IsMark(text[Shape::kMarkAt])) return FormStamp{};
  const auto digit = [&values](size_t at) {
    return static_cast<uint32_t>(values[at / 8] >> (at % 8 * 8)) & 0xFF;
  };
  const auto pair = [&digit](size_t at) { return digit(at) * 10 + digit(at + 1); };
  FormStamp stamp;
  stamp.hours = kHours == 0 ? 0 : kHours == 1 ? digit(0) : pair(0);
  stamp.minutes = static_cast<uint8_t>(pair(Shape::kMinutesAt));
  stamp.seconds = static_cast<uint8_t>(pair(Shape::kMinutesAt + 3));
  constexpr size_t kFractionAt = Shape::kMarkAt + 1;
  stamp.fraction = static_cast<uint16_t>(
      kFraction == 2 ? pair(kFractionAt) : digit(kFractionAt) * 100 + pair(kFractionAt + 1));
  stamp.mark = static_cast<char16_t>(text[Shape::kMarkAt]);
  stamp.hour_digits = kHours;
  stamp.fraction_digits = kFraction;
  stamp.length = Shape::kLength;
  return stamp;
}

// Reads a stamp at the start of `text`; none when none stands there, or when a digit follows it.
template <StampSyntax syntax, typename Unit>
FormStamp ReadFormStamp(std::basic_string_view<Unit> text) {
  if (const FormStamp usual = ReadUsualFormStamp<syntax>(text)) return usual;
  constexpr int kMostHourDigits = 9;  // far past any film, far from overflow
  int64_t first = 0;
  int64_t minutes = 0;
  int64_t seconds = 0;
  int64_t fraction = 0;
  const int first_digits = DigitsAt(text, 0, kMostHourDigits, first);
  if (first_digits == 0 || first_digits > kMostHourDigits || first_digits >= int(text.size()) ||
      text[first_digits] != Unit{':'}) {
    return FormStamp{};
  }
  size_t at = first_digits + 1;
  if (DigitsAt(text, at, 2, minutes) != 2) return FormStamp{};
  at += 2;
  FormStamp stamp;
  int64_t hours = 0;
  if (at < text.size() && text[at] == Unit{':'}) {
    if (DigitsAt(text, at + 1, 2, seconds) != 2) return FormStamp{};
    at += 3;
    hours = first;
    stamp.hour_digits = static_cast<uint8_t>(first_digits);
  } else {
    if (!syntax.hours_optional || first_digits != 2) return FormStamp{};
    seconds = minutes;
    minutes = first;
  }
  if (at >= text.size() || !syntax.IsMark(text[at])) {
    return FormStamp{};
  }
  stamp.mark = static_cast<char16_t>(text[at]);
  const int digits = DigitsAt(text, at + 1, syntax.max_fraction_digits, fraction);
  if (digits == 0 || digits > syntax.max_fraction_digits) return FormStamp{};
  stamp.fraction_digits = static_cast<uint8_t>(digits);
  stamp.length = static_cast<uint8_t>(at + 1 + digits);
  stamp.hours = static_cast<uint32_t>(hours);
  stamp.minutes = static_cast<uint8_t>(minutes);
  stamp.seconds = static_cast<uint8_t>(seconds);
  stamp.fraction = static_cast<uint16_t>(fraction);
  return stamp;
}

// A new time laid out in a stamp's form: its clock's fields, how many hour digits it is written
// with (none for WebVTT's hourless stamp below an hour), and how many units that takes.
struct FormFields {
  uint64_t hours;
  uint32_t minutes, seconds, fraction;
  int hour_width;
  size_t length;
};

// `units` of `form`'s unit in its form: its mark, its fraction digits, two digits of minutes and
// seconds, and at least its number of hour digits (WebVTT's hourless stamp gains two once the
// time reaches an hour). Each field comes from one division by a constant, so that the digits
// do not wait on one another.
inline FormFields FieldsInForm(const FormStamp& form, int64_t units) {
  TARVEX_ASSERT(units >= 0, "a stamp's new time is at or after zero");
  const auto all = static_cast<uint64_t>(units);
  uint64_t whole_seconds;
  FormFields fields{};
  switch (form.fraction_digits) {
    case 1:
      whole_seconds = all / 10, fields.fraction = static_cast<uint32_t>(all % 10);
      break;
    case 2:
      whole_seconds = all / 100, fields.fraction = static_cast<uint32_t>(all % 100);
      break;
    default:
      whole_seconds = all / 1000, fields.fraction = static_cast<uint32_t>(all % 1000);
  }
  const uint64_t whole_minutes = whole_seconds / 60;
  fields.seconds = static_cast<uint32_t>(whole_seconds % 60);
  fields.minutes = static_cast<uint32_t>(whole_minutes % 60);
  fields.hours = whole_minutes / 60;
  if (form.hour_digits > 0 || fields.hours > 0) {
    int needed = 1;
    for (uint64_t rest = fields.hours / 10; rest > 0; rest /= 10) ++needed;
    fields.hour_width = std::max(needed, form.hour_digits > 0 ? form.hour_digits : 2);
  }
  // "MM:SS", the mark and the fraction; the hours and their colon.
  fields.length = 5 + 1 + static_cast<size_t>(form.fraction_digits) +
                  (fields.hour_width > 0 ? static_cast<size_t>(fields.hour_width) + 1 : 0);
  return fields;
}

// Writes the two digits of `n`, 0 to 99, at `at`: from a table, since the two divisions by ten
// that give them were most of the cost of writing a stamp.
template <typename Unit>
TARVEX_IN_LINE void PutDigitPair(Unit* at, uint32_t n) {
  static constexpr auto kPairs = [] {
    std::array<std::array<Unit, 2>, 100> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[i] = {static_cast<Unit>('0' + i / 10), static_cast<Unit>('0' + i % 10)};
    }
    return pairs;
  }();
  TARVEX_ASSERT(n < 100, "a pair of digits is below a hundred");
  std::memcpy(at, kPairs[n].data(), sizeof kPairs[n]);
}

// Writes `fields` in `form` at `out`, fields.length units: straight-line code for each usual
// shape, two digits at a time, since a loop a digit over fields of varying widths costs the
// pass more than reading and changing the stamp together.
template <typename Unit>
void WriteFormFields(const FormStamp& form, const FormFields& fields, Unit* out) {
  const auto pair = [](Unit* at, uint32_t n) { PutDigitPair(at, n); };
  Unit* at = out;
  if (fields.hour_width > 0) {
    if (fields.hour_width == 1) {
      *at++ = static_cast<Unit>('0' + fields.hours);
    } else if (fields.hour_width == 2) {
      pair(at, static_cast<uint32_t>(fields.hours));
      at += 2;
    } else {
      uint64_t hours = fields.hours;
      for (int i = fields.hour_width - 1; i >= 0; --i, hours /= 10) {
        at[i] = static_cast<Unit>('0' + hours % 10);
      }
      at += fields.hour_width;
    }
    *at++ = Unit{':'};
  }
  pair(at, fields.minutes);
  at[2] = Unit{':'};
  pair(at + 3, fields.seconds);
  at[5] = static_cast<Unit>(form.mark);
  at += 6;
  switch (form.fraction_digits) {
    case 1:
      *at++ = static_cast<Unit>('0' + fields.fraction);
      break;
    case 2:
      pair(at, fields.fraction);
      at += 2;
      break;
    default:
      *at = static_cast<Unit>('0' + fields.fraction / 100);
      pair(at + 1, fields.fraction % 100);
      at += 3;
  }
  TARVEX_ASSERT(at == out + fields.length, "a stamp takes the units its fields say");
}

// The most units a stamp is written in: ten hour digits, two colons, minutes, seconds, the mark,
// three fraction digits, with room to spare.
inline constexpr size_t kMostFormStampUnits = 32;

// The clock of a stamp in one of the usual shapes: at most two hour digits, minutes and seconds
// below sixty, two or three fraction digits. A fixed shift changes such a stamp field by field,
// with a carry or a borrow, and writes it back over its own digits: the pass's most common case,
// done without a division.
struct UsualClock {
  int32_t hours, minutes, seconds, fraction;
};

// Where a stamp has its minutes: after its hours and their colon.
inline size_t MinutesAt(const FormStamp& stamp) {
  return stamp.hour_digits == 0 ? 0 : size_t{stamp.hour_digits} + 1;
}

// Writes `clock` over the digits of the stamp it was read from; its colons and mark stay.
template <typename Unit>
void WriteUsualClock(const FormStamp& stamp, const UsualClock& clock, Unit* text) {
  const auto pair = [](Unit* at, int32_t n) { PutDigitPair(at, static_cast<uint32_t>(n)); };
  if (stamp.hour_digits == 1) {
    text[0] = static_cast<Unit>('0' + clock.hours);
  } else if (stamp.hour_digits == 2) {
    pair(text, clock.hours);
  }
  Unit* const minutes = text + MinutesAt(stamp);
  pair(minutes, clock.minutes);
  pair(minutes + 3, clock.seconds);
  if (stamp.fraction_digits == 2) {
    pair(minutes + 6, clock.fraction);
  } else {
    minutes[6] = static_cast<Unit>('0' + clock.fraction / 100);
    pair(minutes + 7, clock.fraction % 100);
  }
}

// What StampChange does to a time, for the formats' stamps: the new time is computed exactly and
// rounded once, to the stamp's own unit, halves away from zero; below zero it is zero, and past
// 9999:59:59,999 the text fails. The fixed shift moves every time by its offset stamp's time.
class TimeChange {
 public:
  explicit TimeChange(const StampChange& change) : lines_(change) {
    if (!lines_.mapping()) {
      const int64_t offset = MillisOf(ReadStampFields(change.offset_stamp()));
      offset_millis_ = change.direction() == Direction::kForward ? offset : -offset;
      // The same offset by fields, each of the offset's sign. ShiftClock() needs its hours
      // within a field's range; an offset past some hundred hours moves no usual stamp anyway.
      const int64_t hours = std::min<int64_t>(offset / 3'600'000, 1000);
      const auto field = [this](int64_t value) {
        return static_cast<int32_t>(offset_millis_ < 0 ? -value : value);
      };
      offset_ = UsualClock{field(hours), field(offset / 60'000 % 60), field(offset / 1000 % 60),
                           field(offset % 1000)};
    }
  }

  // The clock of `form` moved by the fixed shift, each field corrected by one carry or borrow,
  // rounded to the stamp's unit as NewUnits() rounds, for a stamp of a usual shape whose new
  // hours fit its hour digits; false, with `clock` left undefined, for any other, and for a
  // mapping, which only NewUnits() computes.
  bool ShiftClock(const FormStamp& form, UsualClock& clock) const {
    if (lines_.mapping() || form.hour_digits > 2 || form.fraction_digits == 1 ||
        form.minutes >= 60 || form.seconds >= 60) {
      return false;
    }
    clock = UsualClock{static_cast<int32_t>(form.hours), form.minutes, form.seconds, form.fraction};
    // The fraction in milliseconds, moved; a hundredth rounds halves up, which is away from
    // zero for every time it keeps, and a time below zero becomes zero whatever its fraction.
    const bool hundredths = form.fraction_digits == 2;
    int32_t fraction = (hundredths ? clock.fraction * 10 + 5 : clock.fraction) + offset_.fraction;
    // A field plus another of the same range, plus a carry, needs one correction at most. It is
    // made without a branch, since whether a field carries depends on the stamp alone.
    const auto settle = [](int32_t& field, int32_t base) {
      const int32_t carry = static_cast<int32_t>(field >= base) - static_cast<int32_t>(field < 0);
      field -= carry * base;
      return carry;
    };
    int32_t carry = settle(fraction, 1000);
    clock.fraction = hundredths ? fraction / 10 : fraction;
    clock.seconds += offset_.seconds + carry;
    carry = settle(clock.seconds, 60);
    clock.minutes += offset_.minutes + carry;
    carry = settle(clock.minutes, 60);
    clock.hours += offset_.hours + carry;
    if (clock.hours < 0) {
      clock = UsualClock{0, 0, 0, 0};
      return true;
    }
    const int32_t hour_limit = form.hour_digits == 0 ? 1 : form.hour_digits == 1 ? 10 : 100;
    return clock.hours < hour_limit;
  }

  // Whether a line whose first stamp is `first` is changed; NewUnits() then maps by its
  // segment.
  bool ChangesLine(const FormStamp& first) {
    // The time is worked out only where a start or segments decide the line.
    return !lines_.decides_lines() || lines_.ChangesLine(first.Millis());
  }

  // The new time of `stamp`, in its unit.
  int64_t NewUnits(const FormStamp& stamp) const {
    const int64_t unit = stamp.UnitMillis();
    const int64_t millis = stamp.Millis();
    int64_t units;
    const std::optional<TimeMapping>& mapping = lines_.mapping();
    if (!mapping) {
      // Divisions by constants, which are multiplications: the usual unit is a millisecond.
      const int64_t x = millis + offset_millis_;
      units = x <= 0 ? 0 : unit == 1 ? x : unit == 10 ? (x + 5) / 10 : (x + 50) / 100;
    } else if (unit == 1 && millis <= (int64_t{1} << 30)) {
      units = mapping->Map(millis);  // the pass's own exact mapping, without a division
    } else if (millis < (int64_t{1} << 31)) {
      // Every film's times: the numerator and the denominator below 2^31, the addend below
      // 2^60, so the exact fraction stays within 64 bits, and a 128-bit division, a call of
      // some hundred cycles, is spared.
      units = RoundedQuotient(mapping->numerator() * millis + mapping->addend(),
                              mapping->denominator() * unit);
    } else {
      __extension__ using Int128 = __int128;  // GCC's and Clang's, as they name it
      const Int128 numerator = Int128{mapping->numerator()} * millis + mapping->addend();
      const Int128 denominator = Int128{mapping->denominator()} * unit;
      units = numerator <= 0
                  ? 0
                  : static_cast<int64_t>((2 * numerator + denominator) / (2 * denominator));
    }
    if (units > kLatestStampMillis / 100 && units * unit > kLatestStampMillis) {
      throw TimeTooLateError();
    }
    return units;
  }

 private:
  // x / d rounded, halves away from zero, for d > 0; 0 for x at or below zero.
  static int64_t RoundedQuotient(int64_t x, int64_t d) {
    if (x <= 0) return 0;
    return x / d + (2 * (x % d) >= d ? 1 : 0);
  }

  LineMapping lines_;
  int64_t offset_millis_ = 0;
  UsualClock offset_{};
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
