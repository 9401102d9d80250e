#ifndef TARVEX_CORE_TIME_STAMP_H_
#define TARVEX_CORE_TIME_STAMP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/stamp_layout.h"

namespace tarvex {

// A time stamp text is HH:MM:SS,mmm (positions 1-12). Its fields are taken by position alone;
// positions past the end of a short text are absent. The fraction is a whole number of
// milliseconds however many digits it has: "06" is 6 ms, not 60.

// "0" before a single-digit n, otherwise the decimal of n.
std::string TwoDigits(int n);

// The fraction text of a stamp from its characters at positions 10-12 (`fraction` holds those
// that are present): the first whatever it is, then each further one that is a decimal digit.
std::string FractionDigits(std::string_view fraction);

// The shift amount written as a stamp text: "00:" MM ":" SS "," then the thousandths with no
// leading zeros, so minutes 1, seconds 30, thousandths 50 give "00:01:30,50".
std::string MakeOffsetStamp(int minutes, int seconds, int thousandths);

// `stamp` moved later (`forward`) or earlier by `offset_stamp`. Each field is corrected by at
// most one carry or borrow; a stamp that would fall before zero becomes 00:00:00,000. Throws
// ConversionError for the first field, in the stamp and then the offset, that is not an integer.
std::string ShiftStamp(std::string_view stamp, std::string_view offset_stamp, bool forward);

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

// Reads the fields of `stamp`; throws StampFieldError for the first that is not an integer.
StampFields ReadStampFields(std::string_view stamp);

// The arithmetic of ShiftStamp on fields already read.
StampFields ShiftFields(StampFields stamp, StampFields offset, bool forward);

// Writes `fields` as a stamp text to `out` and returns its length: at least twelve characters,
// one more for each hour digit past two.
size_t RenderStamp(const StampFields& fields, char* out);

}  // namespace tarvex

#endif  // TARVEX_CORE_TIME_STAMP_H_
