#include "core/time_stamp.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/integer_conversion.h"

namespace tarvex {
namespace {

char* WriteDecimal(int64_t value, char* out) { return std::to_chars(out, out + 24, value).ptr; }

// Hours, minutes and seconds: a "0" in front of a single character ("-5" stays "-5").
char* WritePadded(int32_t value, char* out) {
  if (value >= 0 && value < 10) *out++ = '0';
  return WriteDecimal(value, out);
}

// Milliseconds: zeros in front up to three characters. A negative count (only a fraction such as
// "-12" in the file gives one) keeps its sign first and at least two digits after it, "-05",
// so the field stays three characters wide and reads back as the same number.
char* WriteMillis(int32_t value, char* out) {
  int64_t magnitude = value;
  if (value < 0) {
    *out++ = '-';
    magnitude = -magnitude;
    if (magnitude < 10) *out++ = '0';
  } else {
    if (value < 100) *out++ = '0';
    if (value < 10) *out++ = '0';
  }
  return WriteDecimal(magnitude, out);
}

char Digit(int value) { return static_cast<char>('0' + value); }

// Nearly every stamp is twelve digits and separators: read those without the general rules,
// which give the same values for them.
bool ReadPlainStamp(std::string_view s, StampFields& fields) {
  if (s.size() != 12) return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
    if (!IsDecimalDigit(s[i])) return false;
  }
  auto two = [&s](size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  fields.hours = two(0);
  fields.minutes = two(3);
  fields.seconds = two(6);
  fields.millis = two(9) * 10 + (s[11] - '0');
  return true;
}

void ShiftForward(StampFields& t, StampFields o) {
  t.millis += o.millis;
  if (t.millis > 999) {
    t.millis -= 1000;
    ++o.seconds;
  }
  t.seconds += o.seconds;
  if (t.seconds > 59) {
    t.seconds -= 60;
    ++o.minutes;
  }
  t.minutes += o.minutes;
  if (t.minutes > 59) {
    t.minutes -= 60;
    ++o.hours;
  }
  t.hours += o.hours;
}

void ShiftBack(StampFields& t, StampFields o) {
  t.millis -= o.millis;
  if (t.millis < 0) {
    t.millis += 1000;
    ++o.seconds;
  }
  t.seconds -= o.seconds;
  if (t.seconds < 0) {
    t.seconds += 60;
    ++o.minutes;
  }
  t.minutes -= o.minutes;
  if (t.minutes < 0) {
    t.minutes += 60;
    ++o.hours;
  }
  t.hours -= o.hours;
  // A subtitle cannot show before the film starts; one that stays at or after zero is kept.
  if (t.hours < 0) t = StampFields{};
}

}  // namespace

std::string TwoDigits(int n) {
  std::string text = n < 10 ? "0" : "";
  text += std::to_string(n);
  return text;
}

std::string FractionDigits(std::string_view fraction) { return FractionText(fraction); }

std::string MakeOffsetStamp(int minutes, int seconds, int thousandths) {
  return "00:" + TwoDigits(minutes) + ":" + TwoDigits(seconds) + "," + std::to_string(thousandths);
}

StampFields ReadStampFields(std::string_view stamp) {
  StampFields fields;
  if (ReadPlainStamp(stamp, fields)) return fields;
  const auto read = [stamp](StampField field) {
    const std::string text = FieldText(stamp, field);
    int32_t value = 0;
    if (!TryParseInteger(text, value)) throw StampFieldError(text, field);
    return value;
  };
  fields.hours = read(StampField::kHours);
  fields.minutes = read(StampField::kMinutes);
  fields.seconds = read(StampField::kSeconds);
  fields.millis = read(StampField::kFraction);
  return fields;
}

StampFields ShiftFields(StampFields stamp, StampFields offset, bool forward) {
  if (forward) {
    ShiftForward(stamp, offset);
  } else {
    ShiftBack(stamp, offset);
  }
  return stamp;
}

size_t RenderStamp(const StampFields& f, char* out) {
  const bool plain = f.hours >= 0 && f.hours < 100 && f.minutes >= 0 && f.minutes < 100 &&
                     f.seconds >= 0 && f.seconds < 100 && f.millis >= 0 && f.millis < 1000;
  if (plain) {
    const char text[12] = {Digit(f.hours / 10),   Digit(f.hours % 10),       ':',
                           Digit(f.minutes / 10), Digit(f.minutes % 10),     ':',
                           Digit(f.seconds / 10), Digit(f.seconds % 10),     ',',
                           Digit(f.millis / 100), Digit(f.millis / 10 % 10), Digit(f.millis % 10)};
    std::memcpy(out, text, sizeof text);
    return sizeof text;
  }
  char* end = WritePadded(f.hours, out);
  *end++ = ':';
  end = WritePadded(f.minutes, end);
  *end++ = ':';
  end = WritePadded(f.seconds, end);
  *end++ = ',';
  end = WriteMillis(f.millis, end);
  return static_cast<size_t>(end - out);
}

std::string ShiftStamp(std::string_view stamp, std::string_view offset_stamp, bool forward) {
  const StampFields fields = ReadStampFields(stamp);
  const StampFields offset = ReadStampFields(offset_stamp);
  char text[kMaxStampText];
  return std::string(text, RenderStamp(ShiftFields(fields, offset, forward), text));
}

}  // namespace tarvex
