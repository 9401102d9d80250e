// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_PASS_H_
#define TARVEX_CORE_INTERNAL_FORMAT_PASS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/assertion.h"
#include "core/internal/format_stamp.h"
#include "core/internal/format_stamp_writer.h"
#include "core/internal/format_time_change.h"
#include "core/internal/formats/format_list.h"
#include "core/internal/in_line.h"
#include "core/internal/pass_output.h"
#include "core/internal/stop_scanner.h"
#include "core/stamp_change.h"
#include "core/subtitle_format.h"

namespace tarvex::internal {

// A format's pass, whichever its format: what the stream's pipeline asks of it, a chunk at a
// time. One call a chunk, not a line: its lines go to the format's locator with no choice on the
// way.
template <typename CodeUnit>
class FormatPassBase {
 public:
  virtual ~FormatPassBase() = default;
  // Where the next `count` code units are to be written (the text's end comes with no Prepare()).
  virtual CodeUnit* Prepare(size_t count) = 0;
  // The changed form of what can be decided so far; valid until the next call.
  virtual std::basic_string_view<CodeUnit> Shift(size_t count, bool at_end) = 0;
  virtual uint64_t stamps_found() const = 0;
  // How many of them were set to zero, their new time falling before the start.
  virtual uint64_t stamps_pinned() const = 0;
};

// The pass of a text in one of the formats by content: chunks of any size come in, whole lines
// are given to the format's `Locator` (a StampLocator, formats/format_home.h), and each stamp it
// finds is written anew in its own form, every other code unit as it was. Line breaks stay as they
// are, but where the format has every break become CR LF (SRT's, as the window writes it). A line
// is held until its break has come; one longer than kLongestLine is changed on what came of it so
// far, its rest passed as it is. As in the two-window pass, the result is built in the input itself
// (PassOutput) while it keeps step with it, which it does wherever a new stamp is as long as the
// old: nearly everywhere.
template <typename CodeUnit, typename Locator>
requires StampLocator<Locator, CodeUnit>
class FormatPass final : public FormatPassBase<CodeUnit> {
 public:
  using View = std::basic_string_view<CodeUnit>;
  static constexpr size_t kLongestLine = size_t{64} << 10;

  explicit FormatPass(const StampChange& change) : time_(change) {}

  // Where the next `count` code units are to be written, just after the line held back, which is
  // moved to the front now that the last result has been taken. (The text's end comes with no
  // Prepare(): what is held is read where it stands.)
  CodeUnit* Prepare(size_t count) override {
    if (capacity_ < held_ + count) {
      auto grown = std::make_unique_for_overwrite<CodeUnit[]>(held_ + count);
      std::copy_n(held_from_, held_, grown.get());
      text_ = std::move(grown);
      capacity_ = held_ + count;
    } else {
      std::copy_n(held_from_, held_, text_.get());
    }
    held_from_ = text_.get();
    return text_.get() + held_;
  }

  // The changed form of what can be decided so far, the code units held back and then `count` more
  // written after Prepare(); valid until the next call.
  View Shift(size_t count, bool at_end) override {
    if (held_from_ == nullptr) return View();  // nothing ever came
    CodeUnit* const begin = held_from_;
    CodeUnit* const end = begin + held_ + count;
    output_.Start(begin, held_ + count);
    breaks_.Reset(begin, end);
    CodeUnit* line = begin;
    while (true) {
      CodeUnit* const line_end = breaks_.Next(line, false);
      if (line_end == end) break;
      CodeUnit* after = line_end + 1;
      if (*line_end == CodeUnit{'\r'}) {
        if (after == end && !at_end) break;  // its LF may come next
        if (after < end && *after == CodeUnit{'\n'}) ++after;
      }
      Line(line, line_end);
      Break(line_end, after);
      line = after;
    }
    if (at_end || end - line > static_cast<ptrdiff_t>(kLongestLine)) {
      Line(line, end);
      passing_ = !at_end;
      line = end;
    }
    held_from_ = line;
    held_ = static_cast<size_t>(end - line);
    return output_.Finish();
  }

  uint64_t stamps_found() const override { return stamps_found_; }
  uint64_t stamps_pinned() const override { return time_.stamps_pinned(); }

 private:
  // Writes the line [begin, end) with its stamps changed; the rest of a long line as it is.
  void Line(CodeUnit* begin, CodeUnit* end) {
    if (passing_) {
      output_.Pass(begin, end);
      return;
    }
    CodeUnit* written = begin;
    std::optional<bool> changed;  // once the line's first stamp says
    locator_.Locate(View(begin, static_cast<size_t>(end - begin)),
                    [&](size_t at, const FormStamp& stamp) {
                      ++stamps_found_;
                      if (!changed) changed = time_.ChangesLine(stamp);
                      if (!*changed) return;
                      TARVEX_ASSERT(begin + at >= written, "a line's stamps come in its order");
                      // A new stamp as long as the old is written over the old's own code units:
                      // its colons and mark stand where they stood, only digits change, so the
                      // locator reads the rest of the line as before, and the stamp passes
                      // with the text around it, whether or not the output is still built in
                      // the input.
                      CodeUnit* const place = begin + at;
                      UsualClock clock;
                      if (time_.ShiftClock(stamp, clock)) {
                        WriteUsualClock(stamp, clock, place);
                        return;
                      }
                      const FormFields fields = FieldsInForm(stamp, time_.NewUnits(stamp));
                      if (fields.length == stamp.length) {
                        WriteFormFields(stamp, fields, place);
                        return;
                      }
                      output_.Pass(written, place);
                      written = place + stamp.length;
                      WriteFormFields(stamp, fields, stamp_text_.data());
                      output_.Put(View(stamp_text_.data(), fields.length), written);
                    });
    output_.Pass(written, end);
  }

  void Break(CodeUnit* begin, CodeUnit* end) {
    passing_ = false;
    if (!Locator::kBreaksBecomeCrLf || end - begin == 2) {
      output_.Pass(begin, end);
    } else {
      output_.Put(View(kCrLf, 2), end);
    }
  }

  static constexpr CodeUnit kCrLf[] = {CodeUnit{'\r'}, CodeUnit{'\n'}};

  Locator locator_;
  TimeChange time_;
  bool passing_ = false;
  std::unique_ptr<CodeUnit[]> text_;
  size_t capacity_ = 0;
  CodeUnit* held_from_ = nullptr;  // where the code units held back stand
  size_t held_ = 0;
  StopScanner<CodeUnit> breaks_;
  PassOutput<CodeUnit> output_;
  std::array<CodeUnit, kMostFormStampCodeUnits> stamp_text_;
  uint64_t stamps_found_ = 0;
};

// The pass of `format`, with its home's locator (formats/format_list.h). (The usual SRT is read
// by the two-window rule instead, as the window reads it; here it is the SRT variants' locator.)
template <typename CodeUnit>
std::unique_ptr<FormatPassBase<CodeUnit>> MakeFormatPass(SubtitleFormat format,
                                                         const StampChange& change) {
  return SubtitleFormats::With(format, [&change]<typename Home>() {
    return std::unique_ptr<FormatPassBase<CodeUnit>>(
        std::make_unique<FormatPass<CodeUnit, typename Home::template Locator<CodeUnit>>>(change));
  });
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_PASS_H_
