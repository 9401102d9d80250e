// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
#define TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/internal/assertion.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"

namespace tarvex::internal {

// A stamp as the subtitle formats write one, [H...:]MM:SS<mark>F..., read as its time and the
// form to write its new time in: how many hour digits it had (none in WebVTT's MM:SS.mmm), its
// mark before the fraction, and how many fraction digits, which set its unit (a tenth, a
// hundredth or a thousandth of a second).
struct FormStamp {
  size_t length = 0;  // units of text it takes
  int hour_digits = 0;
  char16_t mark = u'.';
  int fraction_digits = 3;
  int64_t units = 0;  // its time, in its own unit

  int64_t UnitMillis() const { return fraction_digits == 1 ? 100 : fraction_digits == 2 ? 10 : 1; }
  int64_t Millis() const { return units * UnitMillis(); }
};

// How a stamp may be written in a format.
struct StampSyntax {
  std::u16string_view marks;  // what may stand before the fraction
  bool hours_optional;        // MM:SS.mmm with no hours (WebVTT)
  int max_fraction_digits;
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
template <typename Unit>
std::optional<FormStamp> ReadUsualFormStamp(std::basic_string_view<Unit> text,
                                            const StampSyntax& syntax) {
  // The hour digits before the first colon: one or two, or none where "MM:SS" comes first.
  size_t hour_digits;
  if (text.size() >= 2 && text[1] == Unit{':'}) {
    hour_digits = 1;
  } else if (text.size() >= 6 && text[2] == Unit{':'} && text[5] == Unit{':'}) {
    hour_digits = 2;
  } else if (text.size() >= 3 && text[2] == Unit{':'} && syntax.hours_optional) {
    hour_digits = 0;
  } else {
    return std::nullopt;
  }
  const size_t minutes_at = hour_digits == 0 ? 0 : hour_digits + 1;
  const size_t mark_at = minutes_at + 5;
  if (text.size() < mark_at + 2 || (hour_digits > 0 && text[minutes_at + 2] != Unit{':'})) {
    return std::nullopt;
  }
  for (size_t i = 0; i < hour_digits; ++i) {
    if (!IsDigitUnit(text[i])) return std::nullopt;
  }
  if (!IsDigitUnit(text[minutes_at]) || !IsDigitUnit(text[minutes_at + 1]) ||
      !IsDigitUnit(text[minutes_at + 3]) || !IsDigitUnit(text[minutes_at + 4]) ||
      syntax.marks.find(static_cast<char16_t>(text[mark_at])) == std::u16string_view::npos) {
    return std::nullopt;
  }
  size_t digits = 0;
  while (digits < 4 && mark_at + 1 + digits < text.size() &&
         IsDigitUnit(text[mark_at + 1 + digits])) {
    ++digits;
  }
  if (digits < 2 || digits > 3 || static_cast<int>(digits) > syntax.max_fraction_digits) {
    return std::nullopt;
  }
  FormStamp stamp;
  stamp.hour_digits = static_cast<int>(hour_digits);
  stamp.mark = static_cast<char16_t>(text[mark_at]);
  stamp.fraction_digits = static_cast<int>(digits);
  stamp.length = mark_at + 1 + digits;
  const int64_t hours = hour_digits == 0   ? 0
                        : hour_digits == 1 ? text[0] - Unit{'0'}
                                           : TwoDigitsAt(text, 0);
  const int64_t fraction =
      digits == 2 ? TwoDigitsAt(text, mark_at + 1)
                  : (text[mark_at + 1] - Unit{'0'}) * 100 + TwoDigitsAt(text, mark_at + 2);
  const int64_t clock =
      (hours * 60 + TwoDigitsAt(text, minutes_at)) * 60 + TwoDigitsAt(text, minutes_at + 3);
  stamp.units = clock * (digits == 2 ? 100 : 1000) + fraction;
  return stamp;
}

// Reads a stamp at the start of `text`; none when none stands there, or when a digit follows it.
template <typename Unit>
std::optional<FormStamp> ReadFormStamp(std::basic_string_view<Unit> text,
                                       const StampSyntax& syntax) {
  if (const std::optional<FormStamp> usual = ReadUsualFormStamp(text, syntax)) return usual;
  constexpr int kMostHourDigits = 9;  // far past any film, far from overflow
  int64_t first = 0;
  int64_t minutes = 0;
  int64_t seconds = 0;
  int64_t fraction = 0;
  const int first_digits = DigitsAt(text, 0, kMostHourDigits, first);
  if (first_digits == 0 || first_digits > kMostHourDigits || first_digits >= int(text.size()) ||
      text[first_digits] != Unit{':'}) {
    return std::nullopt;
  }
  size_t at = first_digits + 1;
  if (DigitsAt(text, at, 2, minutes) != 2) return std::nullopt;
  at += 2;
  FormStamp stamp;
  int64_t hours = 0;
  if (at < text.size() && text[at] == Unit{':'}) {
    if (DigitsAt(text, at + 1, 2, seconds) != 2) return std::nullopt;
    at += 3;
    hours = first;
    stamp.hour_digits = first_digits;
  } else {
    if (!syntax.hours_optional || first_digits != 2) return std::nullopt;
    seconds = minutes;
    minutes = first;
  }
  if (at >= text.size() ||
      syntax.marks.find(static_cast<char16_t>(text[at])) == std::u16string_view::npos) {
    return std::nullopt;
  }
  stamp.mark = static_cast<char16_t>(text[at]);
  const int digits = DigitsAt(text, at + 1, syntax.max_fraction_digits, fraction);
  if (digits == 0 || digits > syntax.max_fraction_digits) return std::nullopt;
  stamp.fraction_digits = digits;
  stamp.length = at + 1 + digits;
  int64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  stamp.units = ((hours * 60 + minutes) * 60 + seconds) * scale + fraction;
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

// Writes `fields` in `form` at `out`, fields.length units: straight-line code for each usual
// shape, two digits at a time, since a loop a digit over fields of varying widths costs the
// pass more than reading and changing the stamp together.
template <typename Unit>
void WriteFormFields(const FormStamp& form, const FormFields& fields, Unit* out) {
  const auto pair = [](Unit* at, uint32_t n) {
    at[0] = static_cast<Unit>('0' + n / 10);
    at[1] = static_cast<Unit>('0' + n % 10);
  };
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

// What StampChange does to a time, for the formats' stamps: the new time is computed exactly and
// rounded once, to the stamp's own unit, halves away from zero; below zero it is zero, and past
// 9999:59:59,999 the text fails. The fixed shift moves every time by its offset stamp's time.
class TimeChange {
 public:
  explicit TimeChange(const StampChange& change)
      : mapping_(change.mapping()), from_(change.from()) {
    if (!mapping_) {
      const int64_t offset = MillisOf(ReadStampFields(change.offset_stamp()));
      offset_ = change.direction() == Direction::kForward ? offset : -offset;
    }
  }

  // Whether a line whose first stamp stands at `millis` is changed.
  bool ChangesLine(int64_t millis) const { return !from_ || millis >= *from_; }

  // The new time of `stamp`, in its unit.
  int64_t NewUnits(const FormStamp& stamp) const {
    const int64_t unit = stamp.UnitMillis();
    const int64_t millis = stamp.Millis();
    int64_t units;
    if (!mapping_) {
      // Divisions by constants, which are multiplications: the usual unit is a millisecond.
      const int64_t x = millis + offset_;
      units = x <= 0 ? 0 : unit == 1 ? x : unit == 10 ? (x + 5) / 10 : (x + 50) / 100;
    } else if (unit == 1 && millis <= (int64_t{1} << 30)) {
      units = mapping_->Map(millis);  // the pass's own exact mapping, without a division
    } else if (millis < (int64_t{1} << 31)) {
      // Every film's times: the numerator and the denominator below 2^31, the addend below
      // 2^60, so the exact fraction stays within 64 bits, and a 128-bit division, a call of
      // some hundred cycles, is spared.
      units = RoundedQuotient(mapping_->numerator() * millis + mapping_->addend(),
                              mapping_->denominator() * unit);
    } else {
      __extension__ using Int128 = __int128;  // GCC's and Clang's, as they name it
      const Int128 numerator = Int128{mapping_->numerator()} * millis + mapping_->addend();
      const Int128 denominator = Int128{mapping_->denominator()} * unit;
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

  std::optional<TimeMapping> mapping_;
  std::optional<int64_t> from_;
  int64_t offset_ = 0;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
