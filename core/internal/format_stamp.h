// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
#define TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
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

// Reads a stamp at the start of `text`; none when none stands there, or when a digit follows it.
template <typename Unit>
std::optional<FormStamp> ReadFormStamp(std::basic_string_view<Unit> text,
                                       const StampSyntax& syntax) {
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

// Appends `units` of `form`'s unit written in its form: its mark, its fraction digits, two digits
// of minutes and seconds, and at least its number of hour digits (WebVTT's hourless stamp gains
// two once the time reaches an hour).
template <typename Unit>
void AppendFormStamp(const FormStamp& form, int64_t units, std::basic_string<Unit>& out) {
  int64_t scale = 1;
  for (int i = 0; i < form.fraction_digits; ++i) scale *= 10;
  const int64_t fraction = units % scale;
  const int64_t whole_seconds = units / scale;
  const int64_t hours = whole_seconds / 3600;
  std::string text;
  if (form.hour_digits > 0 || hours > 0) {
    std::string hour_text = std::to_string(hours);
    const size_t width = form.hour_digits > 0 ? static_cast<size_t>(form.hour_digits) : 2;
    if (hour_text.size() < width) hour_text.insert(0, width - hour_text.size(), '0');
    text += hour_text;
    text += ':';
  }
  const auto two = [&text](int64_t n) {
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
  };
  two(whole_seconds / 60 % 60);
  text += ':';
  two(whole_seconds % 60);
  std::string fraction_text = std::to_string(fraction);
  fraction_text.insert(0, static_cast<size_t>(form.fraction_digits) - fraction_text.size(), '0');
  for (const char c : text) out.push_back(static_cast<Unit>(c));
  out.push_back(static_cast<Unit>(form.mark));
  for (const char c : fraction_text) out.push_back(static_cast<Unit>(c));
}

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
    __extension__ using Int128 = __int128;  // GCC's and Clang's, as they name it
    const int64_t unit = stamp.UnitMillis();
    Int128 numerator = stamp.Millis() + offset_;
    Int128 denominator = unit;
    if (mapping_) {
      numerator = Int128{mapping_->numerator()} * stamp.Millis() + mapping_->addend();
      denominator = Int128{mapping_->denominator()} * unit;
    }
    if (numerator <= 0) return 0;
    const auto units = static_cast<int64_t>((2 * numerator + denominator) / (2 * denominator));
    if (units > kLatestStampMillis / unit) throw TimeTooLateError();
    return units;
  }

 private:
  std::optional<TimeMapping> mapping_;
  std::optional<int64_t> from_;
  int64_t offset_ = 0;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_STAMP_H_
