// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_SUBTITLE_STREAM_H_
#define TARVEX_CORE_SUBTITLE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/direction.h"
#include "core/stamp_change.h"
#include "core/subtitle_format.h"
#include "core/text_sample.h"

namespace tarvex {

// How a text is read: by the two-window rule, whatever it holds, and written back even without
// a stamp, as the window reads every file; or, as tarvex-shift reads one, by its format, told from
// its content, and refused where no stamp was found.
enum class Reading { kWindowRule, kByContent };

// The shift of a whole subtitle text, fed in chunks of any size and producing its result as it
// goes, so that a file of any size is shifted in fixed memory.
//  - Every line break (CR LF, a lone CR, a lone LF) becomes CR LF; the text ends with a break
//    exactly when the input did. A CR at the end of one chunk and an LF at the start of the
//    next are one break.
//  - In every line the stamps around its first colon and around the first colon of its tail
//    are changed: shifted, or their times mapped (see LinePass and StampChange).
//  - Everything else passes byte for byte.
//  - A text that starts with a UTF-16 byte-order mark (FF FE or FE FF) is read as 16-bit units
//    by the same rules and written back in the same byte order after its mark; an odd number
//    of bytes in it throws OddUtf16LengthError at Finish().
//  - Before anything leaves, the start of the text is judged (text_sample.h): a text that is not
//    text throws NotTextError, from the call that completes the sample or from Finish().
//  - Read by content (Reading::kByContent), the text's format is told from its judged start
//    (subtitle_format.h): the usual SRT goes through the two-window rule as above, the others
//    through their own pass (format_pass.h), which changes only their stamps' units.
class SubtitleStreamShifter {
 public:
  // `sample_length` is how many units of the text's start are judged, and so held back, before
  // anything leaves. Only tests ask for fewer than the usual sample, so that a short text reaches
  // the line pass in the chunks it was fed in; they may name the `format` too, which is otherwise
  // told from the sample.
  explicit SubtitleStreamShifter(const StampChange& change,
                                 size_t sample_length = kTextSampleLength,
                                 Reading reading = Reading::kWindowRule,
                                 std::optional<SubtitleFormat> format = std::nullopt);
  SubtitleStreamShifter(std::string_view offset_stamp, Direction direction,
                        size_t sample_length = kTextSampleLength);
  ~SubtitleStreamShifter();
  SubtitleStreamShifter(const SubtitleStreamShifter&) = delete;
  SubtitleStreamShifter& operator=(const SubtitleStreamShifter&) = delete;

  // The shifted form of the next chunk of the text, as far as it can be decided; valid until
  // the next call. Throws ConversionError for a stamp that does not read, TimeTooLateError for
  // a mapped time past 9999:59:59,999, NotTextError when the text's start is judged not to be
  // text; the shifter is of no further use after that.
  std::string_view Shift(std::string_view bytes);

  // The shifted form of what was held back for the end of the text; valid until the next call.
  // Throws as Shift() does, and OddUtf16LengthError.
  std::string_view Finish();

  // How many stamps the pass has found so far, changed or (before a change's start) not: none
  // in a text that holds no stamp the windows recognise.
  uint64_t stamps_found() const;

  // How many of those the pass has set to 00:00:00,000 so far, their new time falling before
  // the start: the count a shift reports (ShiftReport).
  uint64_t stamps_pinned() const;

  // Shift() and Finish(), their results appended to `out`.
  void AppendShifted(std::string_view bytes, std::string& out);
  void AppendFinished(std::string& out);

  // Room for the next `size` bytes of the text, to be read into directly and then shifted by
  // ShiftSpace(filled), which spares Shift()'s copy of them. Valid until the next call.
  std::span<char> Space(size_t size);
  std::string_view ShiftSpace(size_t filled);

 private:
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace tarvex

#endif  // TARVEX_CORE_SUBTITLE_STREAM_H_
