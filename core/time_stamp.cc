// SPDX-License-Identifier: GPL-3.0-or-later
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

}  // namespace

std::string TwoDigits(int n) {
  std::string text = n < 10 ? "0" : "";
  text += std::to_string(n);
  return text;
}

std::string MakeOffsetStamp(int minutes, int seconds, int thousandths) {
  return "00:" + TwoDigits(minutes) + ":" + TwoDigits(seconds) + "," + std::to_string(thousandths);
}

namespace internal {

StampFields ReadStampFieldsByTheRules(std::string_view stamp) {
  StampFields fields;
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

size_t RenderStampInFull(const StampFields& f, char* out) {
  char* end = WritePadded(f.hours, out);
  *end++ = ':';
  end = WritePadded(f.minutes, end);
  *end++ = ':';
  end = WritePadded(f.seconds, end);
  *end++ = ',';
  end = WriteMillis(f.millis, end);
  return static_cast<size_t>(end - out);
}

}  // namespace internal

std::string ShiftStamp(std::string_view stamp, std::string_view offset_stamp, Direction direction) {
  const StampFields fields = ReadStampFields(stamp);
  const StampFields offset = ReadStampFields(offset_stamp);
  char text[kMaxStampText];
  return std::string(text, RenderStamp(ShiftFields(fields, offset, direction), text));
}

}  // namespace tarvex
