// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_PLAIN_PASS_H_
#define TARVEX_TESTING_PLAIN_PASS_H_

// The shift of a whole text written as plainly as the rules read, one line at a time, with no
// streaming and no care for speed: the yardstick the fast pass is tested and fuzzed against.
// It reads, shifts, maps and writes stamps by its own plain code, never the core's, so that the
// core's fast readers and writers are judged by something else. It is generic over the unit:
// char for a single-byte text, char16_t for the units of a UTF-16 one.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"
#include "testing/plain_integer.h"

namespace tarvex::plain {

template <typename CodeUnit>
using Text = std::basic_string<CodeUnit>;

// The text of a message naming a field: a single-byte field's bytes as they stand, a UTF-16
// field's units in UTF-8.
inline std::string MessageText(const std::string& field) { return field; }
inline std::string MessageText(const std::u16string& field) {
  std::string utf8;
  for (const char16_t unit : field) {
    const char32_t code = unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit;  // a lone half
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | code >> 12);
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

// A stamp's four fields, wide enough that no shift of them overflows.
struct Fields {
  int64_t hours, minutes, seconds, millis;
};

// The field text `field` read by the integer rules, or the conversion error naming it.
template <typename CodeUnit>
int64_t ReadField(const Text<CodeUnit>& field) {
  const std::optional<int32_t> value = ParseInteger(field);
  if (!value) throw ConversionError(MessageText(field));
  return *value;
}

// Twelve units from position `start` (counted from 1), starting no earlier than 1; fewer where
// the text ends.
template <typename CodeUnit>
Text<CodeUnit> Window(const Text<CodeUnit>& text, long start) {
  const size_t at = static_cast<size_t>(std::max(start, 1L) - 1);
  return at < text.size() ? text.substr(at, 12) : Text<CodeUnit>();
}

template <typename CodeUnit>
bool HoldsStamp(const Text<CodeUnit>& window) {
  return window.size() >= 9 && window[2] == CodeUnit{':'} && window[5] == CodeUnit{':'} &&
         window[8] == CodeUnit{','};
}

// The fraction's text from positions 10-12: the first unit whatever it is, then each of the
// next two that is a digit.
template <typename CodeUnit>
Text<CodeUnit> FractionDigits(const Text<CodeUnit>& window) {
  Text<CodeUnit> digits;
  if (window.size() >= 10) digits += window[9];
  if (window.size() >= 11 && IsDecimal(window[10])) digits += window[10];
  if (window.size() >= 12 && IsDecimal(window[11])) digits += window[11];
  return digits;
}

// Units the stamp takes: up to its comma, then the fraction up to the last unit read.
template <typename CodeUnit>
size_t StampLength(const Text<CodeUnit>& window) {
  size_t length = window.size() >= 10 ? 10 : 9;
  if (window.size() >= 11 && IsDecimal(window[10])) length = 11;
  if (window.size() >= 12 && IsDecimal(window[11])) length = 12;
  return length;
}

// A stamp's fields by position: hours 1-2, minutes 4-5, seconds 7-8, then the fraction.
template <typename CodeUnit>
Fields ReadStamp(const Text<CodeUnit>& window) {
  const auto two = [&window](size_t at) {
    return at < window.size() ? window.substr(at, 2) : Text<CodeUnit>();
  };
  Fields fields{};
  fields.hours = ReadField(two(0));
  fields.minutes = ReadField(two(3));
  fields.seconds = ReadField(two(6));
  fields.millis = ReadField(FractionDigits(window));
  return fields;
}

// The shift of the rules: from the smallest field up, one carry or borrow a field into the
// offset's next; back, a stamp whose hours go below zero is pinned to zero.
inline Fields Shift(Fields t, Fields o, bool forward) {
  const int64_t sign = forward ? 1 : -1;
  t.millis += sign * o.millis;
  if (forward ? t.millis > 999 : t.millis < 0) t.millis -= sign * 1000, o.seconds += 1;
  t.seconds += sign * o.seconds;
  if (forward ? t.seconds > 59 : t.seconds < 0) t.seconds -= sign * 60, o.minutes += 1;
  t.minutes += sign * o.minutes;
  if (forward ? t.minutes > 59 : t.minutes < 0) t.minutes -= sign * 60, o.hours += 1;
  t.hours += sign * o.hours;
  if (!forward && t.hours < 0) t = Fields{0, 0, 0, 0};
  return t;
}

// A field of the clock: a "0" in front of a single character, so -5 stays -5. (Built by appends:
// MinGW's optimiser takes a concatenation here for an overlapping copy.)
inline std::string Padded(int64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  if (digits.size() == 1) text += '0';
  text += digits;
  return text;
}

// Milliseconds: zeros in front up to three characters; a negative count keeps its sign first
// and at least two digits after it.
inline std::string PaddedMillis(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  const size_t width = value < 0 ? 2 : 3;
  std::string text;
  if (value < 0) text += '-';
  if (digits.size() < width) text.append(width - digits.size(), '0');
  text += digits;
  return text;
}

template <typename CodeUnit>
Text<CodeUnit> Render(const Fields& f) {
  const std::string text = Padded(f.hours) + ":" + Padded(f.minutes) + ":" + Padded(f.seconds) +
                           "," + PaddedMillis(f.millis);
  return Text<CodeUnit>(text.begin(), text.end());
}

// round((n * t + a) / d), halves away from zero; below zero 0.
inline int64_t MapMillis(const TimeMapping& mapping, int64_t t) {
  const int64_t x = mapping.numerator() * t + mapping.addend();
  const int64_t d = mapping.denominator();
  int64_t rounded = x / d;
  const int64_t remainder = x % d;
  if (2 * (remainder < 0 ? -remainder : remainder) >= d) rounded += x < 0 ? -1 : 1;
  return std::max<int64_t>(rounded, 0);
}

// The stamps of one line, and whether the line is changed, once its first stamp says.
template <typename CodeUnit>
class LineChange {
 public:
  explicit LineChange(const StampChange& change) : change_(change) {}

  // The new text of a window that holds a stamp; none when the line is passed as it is.
  std::optional<Text<CodeUnit>> Stamp(const Text<CodeUnit>& window) {
    const Fields fields = ReadStamp(window);
    const int64_t t =
        fields.hours * 3600000 + fields.minutes * 60000 + fields.seconds * 1000 + fields.millis;
    if (!changed_) changed_ = !change_.from() || t >= *change_.from();
    if (!*changed_) return std::nullopt;
    if (const MappedTiming* timing = change_.mapped_timing()) {
      const int64_t mapped = MapMillis(timing->first(), t);
      if (mapped > (int64_t{9999} * 3600 + 59 * 60 + 59) * 1000 + 999) throw TimeTooLateError();
      return Render<CodeUnit>(
          {mapped / 3600000, mapped / 60000 % 60, mapped / 1000 % 60, mapped % 1000});
    }
    if (const AmountShift* amount = change_.amount_shift()) {
      const int64_t a = amount->millis;
      return Render<CodeUnit>(Shift(fields, {a / 3600000, a / 60000 % 60, a / 1000 % 60, a % 1000},
                                    amount->direction == Direction::kForward));
    }
    const FixedShift& shift = *change_.fixed_shift();
    return Render<CodeUnit>(
        Shift(fields, ReadStamp(shift.offset_stamp), shift.direction == Direction::kForward));
  }

  bool Passed() const { return changed_ == false; }

 private:
  const StampChange& change_;
  std::optional<bool> changed_;
};

// Positions count from 1, as in the rules.
template <typename CodeUnit>
Text<CodeUnit> ShiftLine(Text<CodeUnit> line, const StampChange& change) {
  LineChange<CodeUnit> stamps(change);
  const size_t first_colon = line.find(CodeUnit{':'});
  if (first_colon == Text<CodeUnit>::npos) return line;
  const long p = static_cast<long>(first_colon) + 1;

  const Text<CodeUnit> first = Window(line, p - 2);
  if (HoldsStamp(first)) {
    if (const std::optional<Text<CodeUnit>> stamp = stamps.Stamp(first)) {
      const size_t start = static_cast<size_t>(std::max(p - 2, 1L));
      line = line.substr(0, start - 1) + *stamp + line.substr(start - 1 + StampLength(first));
    }
  }
  if (stamps.Passed()) return line;

  const size_t tail_at = static_cast<size_t>(p + 10 - 1);
  const Text<CodeUnit> tail = tail_at < line.size() ? line.substr(tail_at) : Text<CodeUnit>();
  const size_t second_colon = tail.find(CodeUnit{':'});
  if (second_colon == Text<CodeUnit>::npos) return line;
  const long p2 = static_cast<long>(second_colon) + 1;

  const Text<CodeUnit> second = Window(tail, p2 - 2);
  if (!HoldsStamp(second)) return line;
  const std::optional<Text<CodeUnit>> stamp = stamps.Stamp(second);
  if (!stamp) return line;
  const size_t start = static_cast<size_t>(p + p2 + 7);
  return line.substr(0, start - 1) + *stamp + line.substr(start - 1 + StampLength(second));
}

// Text, judged on its first `sample_length` units (65,536 in the programs): no more than 16
// control characters other than TAB, LF, VT, FF, CR and SUB, or no more than one in a hundred.
template <typename CodeUnit>
bool LooksLikeText(const Text<CodeUnit>& units, size_t sample_length) {
  const size_t length = std::min(units.size(), sample_length);
  size_t stray = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<CodeUnit>>(units[i]));
    if (unit < 0x20 && !(unit >= 0x09 && unit <= 0x0D) && unit != 0x1A) ++stray;
  }
  return stray <= 16 || 100 * stray <= length;
}

// A text that is not text is refused before anything else is looked at. Lines end at CR LF, a
// lone CR or a lone LF; they are joined with CR LF, and the text ends with a break exactly when
// it did before.
template <typename CodeUnit>
Text<CodeUnit> ShiftText(const Text<CodeUnit>& text, const StampChange& change,
                         size_t sample_length = 65536) {
  if (!LooksLikeText(text, sample_length)) throw NotTextError();
  std::vector<Text<CodeUnit>> lines(1);
  bool ends_with_break = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const CodeUnit c = text[i];
    if (c == CodeUnit{'\r'} || c == CodeUnit{'\n'}) {
      if (c == CodeUnit{'\r'} && i + 1 < text.size() && text[i + 1] == CodeUnit{'\n'}) ++i;
      lines.emplace_back();
      ends_with_break = true;
    } else {
      lines.back().push_back(c);
      ends_with_break = false;
    }
  }
  if (ends_with_break || text.empty()) lines.pop_back();
  Text<CodeUnit> result;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += Text<CodeUnit>{CodeUnit{'\r'}, CodeUnit{'\n'}};
    result += ShiftLine(lines[i], change);
  }
  if (ends_with_break) result += Text<CodeUnit>{CodeUnit{'\r'}, CodeUnit{'\n'}};
  return result;
}

inline std::string ShiftText(const std::string& text, const StampChange& change,
                             size_t sample_length = 65536) {
  return ShiftText<char>(text, change, sample_length);
}

}  // namespace tarvex::plain

#endif  // TARVEX_TESTING_PLAIN_PASS_H_
