// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_STAMP_WRITER_H_
#define TARVEX_CORE_INTERNAL_FORMAT_STAMP_WRITER_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/assertion.h"
#include "core/internal/format_stamp.h"
#include "core/internal/in_line.h"

namespace tarvex::internal {

// How a stamp of the formats is written: a new time in the stamp's own form, or the clock of a
// usual stamp over its own digits.

// A new time laid out in a stamp's form: its clock's fields, how many hour digits it is written
// with (none for WebVTT's hourless stamp below an hour), and how many code units that takes.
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
template <typename CodeUnit>
TARVEX_IN_LINE void PutDigitPair(CodeUnit* at, uint32_t n) {
  static constexpr auto kPairs = [] {
    std::array<std::array<CodeUnit, 2>, 100> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[i] = {static_cast<CodeUnit>('0' + i / 10), static_cast<CodeUnit>('0' + i % 10)};
    }
    return pairs;
  }();
  TARVEX_ASSERT(n < 100, "a pair of digits is below a hundred");
  std::memcpy(at, kPairs[n].data(), sizeof kPairs[n]);
}

// Writes `fields` in `form` at `out`, fields.length code units: straight-line code for each usual
// shape, two digits at a time, since a loop a digit over fields of varying widths costs the
// pass more than reading and changing the stamp together.
template <typename CodeUnit>
void WriteFormFields(const FormStamp& form, const FormFields& fields, CodeUnit* out) {
  const auto pair = [](CodeUnit* at, uint32_t n) { PutDigitPair(at, n); };
  CodeUnit* at = out;
  if (fields.hour_width > 0) {
    if (fields.hour_width == 1) {
      *at++ = static_cast<CodeUnit>('0' + fields.hours);
    } else if (fields.hour_width == 2) {
      pair(at, static_cast<uint32_t>(fields.hours));
      at += 2;
    } else {
      uint64_t hours = fields.hours;
      for (int i = fields.hour_width - 1; i >= 0; --i, hours /= 10) {
        at[i] = static_cast<CodeUnit>('0' + hours % 10);
      }
      at += fields.hour_width;
    }
    *at++ = CodeUnit{':'};
  }
  pair(at, fields.minutes);
  at[2] = CodeUnit{':'};
  pair(at + 3, fields.seconds);
  at[5] = static_cast<CodeUnit>(form.mark);
  at += 6;
  switch (form.fraction_digits) {
    case 1:
      *at++ = static_cast<CodeUnit>('0' + fields.fraction);
      break;
    case 2:
      pair(at, fields.fraction);
      at += 2;
      break;
    default:
      *at = static_cast<CodeUnit>('0' + fields.fraction / 100);
      pair(at + 1, fields.fraction % 100);
      at += 3;
  }
  TARVEX_ASSERT(at == out + fields.length, "a stamp takes the code units its fields say");
}

// The most code units a stamp is written in: ten hour digits, two colons, minutes, seconds, the
// mark, three fraction digits, with room to spare.
inline constexpr size_t kMostFormStampCodeUnits = 32;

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
template <typename CodeUnit>
void WriteUsualClock(const FormStamp& stamp, const UsualClock& clock, CodeUnit* text) {
  const auto pair = [](CodeUnit* at, int32_t n) { PutDigitPair(at, static_cast<uint32_t>(n)); };
  if (stamp.hour_digits == 1) {
    text[0] = static_cast<CodeUnit>('0' + clock.hours);
  } else if (stamp.hour_digits == 2) {
    pair(text, clock.hours);
  }
  CodeUnit* const minutes = text + MinutesAt(stamp);
  pair(minutes, clock.minutes);
  pair(minutes + 3, clock.seconds);
  if (stamp.fraction_digits == 2) {
    pair(minutes + 6, clock.fraction);
  } else {
    minutes[6] = static_cast<CodeUnit>('0' + clock.fraction / 100);
    pair(minutes + 7, clock.fraction % 100);
  }
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_STAMP_WRITER_H_
