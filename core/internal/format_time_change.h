// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_TIME_CHANGE_H_
#define TARVEX_CORE_INTERNAL_FORMAT_TIME_CHANGE_H_

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/errors.h"
#include "core/internal/format_stamp.h"
#include "core/internal/format_stamp_writer.h"
#include "core/internal/line_mapping.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"

namespace tarvex::internal {

// What StampChange does to a time, for the formats' stamps: the new time is computed exactly and
// rounded once, to the stamp's own time unit, halves away from zero; below zero it is zero, and
// past 9999:59:59,999 the text fails. The fixed shift moves every time by its offset stamp's time,
// the amount by its own.
class TimeChange {
 public:
  explicit TimeChange(const StampChange& change) : lines_(change) {
    const FixedShift* shift = change.fixed_shift();
    const AmountShift* amount = change.amount_shift();
    if (shift != nullptr || amount != nullptr) {
      const int64_t offset =
          shift != nullptr ? MillisOf(ReadStampFields(shift->offset_stamp)) : amount->millis;
      const Direction direction = shift != nullptr ? shift->direction : amount->direction;
      offset_millis_ = direction == Direction::kForward ? offset : -offset;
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
  bool ShiftClock(const FormStamp& form, UsualClock& clock) {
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
      ++stamps_pinned_;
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

  // The new time of `stamp`, in its time unit.
  int64_t NewUnits(const FormStamp& stamp) {
    const int64_t unit = stamp.UnitMillis();
    const int64_t millis = stamp.Millis();
    int64_t units;
    const std::optional<TimeMapping>& mapping = lines_.mapping();
    if (!mapping) {
      // Divisions by constants, which are multiplications: the usual unit is a millisecond.
      const int64_t x = millis + offset_millis_;
      if (x < 0) ++stamps_pinned_;
      units = x <= 0 ? 0 : unit == 1 ? x : unit == 10 ? (x + 5) / 10 : (x + 50) / 100;
    } else if (unit == 1 && millis <= (int64_t{1} << 30)) {
      units = mapping->Map(millis, stamps_pinned_);  // the exact mapping, without a division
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
      if (numerator < 0) ++stamps_pinned_;
      units = numerator <= 0
                  ? 0
                  : static_cast<int64_t>((2 * numerator + denominator) / (2 * denominator));
    }
    if (units > kLatestStampMillis / 100 && units * unit > kLatestStampMillis) {
      throw TimeTooLateError();
    }
    return units;
  }

  // How many stamps were set to zero so far, their new time falling before the start.
  uint64_t stamps_pinned() const { return stamps_pinned_; }

 private:
  // x / d rounded, halves away from zero, for d > 0; 0 for x at or below zero.
  int64_t RoundedQuotient(int64_t x, int64_t d) {
    if (x < 0) ++stamps_pinned_;
    if (x <= 0) return 0;
    return x / d + (2 * (x % d) >= d ? 1 : 0);
  }

  LineMapping lines_;
  int64_t offset_millis_ = 0;
  UsualClock offset_{};
  uint64_t stamps_pinned_ = 0;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_TIME_CHANGE_H_
