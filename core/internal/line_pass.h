// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_LINE_PASS_H_
#define TARVEX_CORE_INTERNAL_LINE_PASS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/assertion.h"
#include "core/direction.h"
#include "core/errors.h"
#include "core/internal/in_line.h"
#include "core/internal/line_mapping.h"
#include "core/internal/pass_output.h"
#include "core/internal/stop_scanner.h"
#include "core/stamp_change.h"
#include "core/stamp_layout.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "core/utf16_to_utf8.h"

namespace tarvex::internal {

// The shift of lines of text, as the rule reads. In every line two places are looked at:
//  1. the window of twelve units that starts two units before the line's first colon;
//  2. the window that starts two units before the first colon of the tail, the tail being the
//     line, as changed by 1, from ten units past that first colon.
// A window never starts before the line, or the tail, and ends early with the line. One whose
// third and sixth units are colons and ninth a comma holds a stamp, which is replaced by its
// changed form (StampChange: shifted, or its time mapped; where a line's first stamp is before
// the change's start, the line is passed as it is). The stamp is the window's units up to its
// comma, then those of its fraction up to the last one read (see StampLength), so text right after
// a short fraction is kept. Every line break (CR LF, a lone CR, a lone LF) is written as CR LF.
//
// The text comes in chunks. Shift() deals with as much of a chunk as can be decided and says
// where it stopped; the rest, fewer units than a window, is to come again in front of the next
// chunk. `CodeUnit` is a code unit of the file: char for single-byte text, char16_t for UTF-16.
template <typename CodeUnit>
class LinePass {
 public:
  using View = std::basic_string_view<CodeUnit>;

  // The most units a chunk leaves undecided: the start of a window cut by the chunk's end.
  static constexpr size_t kMostCodeUnitsLeft = kStampWindow - 1;

  explicit LinePass(const StampChange& change) : lines_(change) {
    if (const AmountShift* amount = change.amount_shift()) {
      // The fields of the amount's time, each in its clock's range: what the offset stamp of that
      // time reads as, so the shift is the fixed shift's, field by field.
      offset_ = FieldsOfMillis(amount->millis);
      direction_ = amount->direction;
      return;
    }
    const FixedShift* shift = change.fixed_shift();
    if (shift == nullptr) return;
    offset_text_ = shift->offset_stamp;
    direction_ = shift->direction;
    // The offset is the same for every stamp, so it is read once. Should it not read, each stamp
    // reads it again after its own fields, which are checked first.
    try {
      offset_ = ReadStampFields(offset_text_);
    } catch (const ConversionError&) {
      offset_.reset();
    }
  }

  // Shifts `text` into `out` as far as it can be decided, `at_end` saying whether the whole
  // text ends with it, and returns how many units it dealt with: all of them at the end, and
  // otherwise all but at most kMostCodeUnitsLeft. Units of `text` whose stamp was exchanged may be
  // overwritten. Throws ConversionError for a stamp that does not read, TimeTooLateError
  // for a mapped time past the latest a stamp may hold.
  size_t Shift(std::span<CodeUnit> text, bool at_end, PassOutput<CodeUnit>& out) {
    CodeUnit* const begin = text.data();
    CodeUnit* const end = begin + text.size();
    stops_.Reset(begin, end);
    stops_end_ = end;
    CodeUnit* p = begin;
    while (p < end) {
      if (place_ == Place::kFirstWindow) {
        CodeUnit* const plain_end = stops_.SkipPlainLines(p);
        out.Pass(p, plain_end);
        p = plain_end;
        if constexpr (sizeof(CodeUnit) == 1) {
          if (CodeUnit* const next = ShiftTimingLine(p, end, out)) {
            p = next;
            continue;
          }
        }
      }
      CodeUnit* const stop = stops_.Next(p, place_ != Place::kRestOfLine);
      if (stop == end) {
        p = PassToTheEnd(p, end, at_end, out);
        break;
      }
      if (*stop != CodeUnit{':'}) {
        out.Pass(p, stop);
        p = stop;
        if (*p == CodeUnit{'\r'} && p + 1 == end && !at_end) break;  // its LF may come next
        p = EndLine(p, end, out);
        continue;
      }
      // The window starts two units before the colon, but never before the line or the tail.
      CodeUnit* const start = stop - p >= kBeforeColon ? stop - kBeforeColon : p;
      CodeUnit* const window_limit = end - start > kWindow ? start + kWindow : end;
      CodeUnit* const window_end = stops_.NextBreak(stop, window_limit);
      if (window_end == end && end - start < kWindow && !at_end) {
        out.Pass(p, start);
        p = start;
        break;  // the window is cut by the chunk: it is read whole next time
      }
      out.Pass(p, start);
      const View window(start, static_cast<size_t>(window_end - start));
      TARVEX_ASSERT(window.size() <= kStampWindow, "a window is at most twelve units");
      if (place_ == Place::kFirstWindow) {
        p = ExchangeFirst(start, window, static_cast<size_t>(stop - start), out);
        place_ = Place::kSecondWindow;
      } else {
        p = ExchangeSecond(start, window, out);
        place_ = Place::kRestOfLine;
      }
    }
    TARVEX_ASSERT(
        p <= end && (at_end ? p == end : static_cast<size_t>(end - p) <= kMostCodeUnitsLeft),
        "a chunk is dealt with up to the few units that start a cut window");
    return static_cast<size_t>(p - begin);
  }

  // How many stamps the windows have found so far, changed or, before a change's start, not.
  uint64_t stamps_found() const { return stamps_found_; }
  // How many of them were set to zero so far, their new time falling before the start.
  uint64_t stamps_pinned() const { return stamps_pinned_; }

 private:
  enum class Place { kFirstWindow, kSecondWindow, kRestOfLine };
  // Whether the line's stamps change, once its first stamp is read.
  enum class Line { kUndecided, kChanged, kPassed };

  static constexpr CodeUnit kCrLf[] = {CodeUnit{'\r'}, CodeUnit{'\n'}};
  static constexpr ptrdiff_t kWindow = kStampWindow;
  // A window starts two units before its colon.
  static constexpr ptrdiff_t kBeforeColon = 2;
  // The tail starts ten units past the first colon.
  static constexpr size_t kTailDistance = 10;

  // Passes what is left of a chunk in which no further line break (nor, where one is looked
  // for, colon) stands, and returns where the chunk's undecided units start. Where a colon is
  // looked for, the last two units may start a window whose colon is in the next chunk.
  CodeUnit* PassToTheEnd(CodeUnit* p, CodeUnit* end, bool at_end, PassOutput<CodeUnit>& out) {
    CodeUnit* kept = end;
    if (!at_end && place_ != Place::kRestOfLine) kept = std::max(p, end - kBeforeColon);
    out.Pass(p, kept);
    return kept;
  }

  // Nearly every line with a colon is a timing line of two plain stamps, and the windows then
  // fall on them exactly: the first at the line's start, two units before its first colon; the
  // second two units before the tail's first colon, past the " --> " that follows the first
  // stamp. Such a line, whole in the chunk, is changed here at once, as the windows would change
  // it; for any other line, or stamps whose changed form is no longer twelve units, nothing is
  // done and null is returned.
  // The stamp path runs once every few lines: a call there cost the pass some five per cent.
  TARVEX_IN_LINE CodeUnit* ShiftTimingLine(CodeUnit* p, CodeUnit* end, PassOutput<CodeUnit>& out) {
    constexpr ptrdiff_t kLength = 31;  // "HH:MM:SS,mmm --> HH:MM:SS,mmm" and CR LF
    constexpr ptrdiff_t kSecond = 17;
    if (end - p < kLength) return nullptr;
    const View line(p, kLength);
    StampFields first;
    StampFields second;
    if (line[2] != ':' || line[5] != ':' || line[8] != ',' || line.substr(12, 5) != " --> " ||
        line[19] != ':' || line[22] != ':' || line[25] != ',' || line[29] != '\r' ||
        line[30] != '\n' || !ReadPlainStamp(line.substr(0, kStampWindow), first) ||
        !ReadPlainStamp(line.substr(kSecond, kStampWindow), second)) {
      return nullptr;
    }
    stamps_found_ += 2;
    if (lines_.decides_lines() && !lines_.ChangesLine(MillisOf(first))) {
      out.Pass(p, p + kLength);
      return p + kLength;
    }
    CodeUnit changed[2][kMaxStampText];
    if (!RenderPlainStamp(ChangeFields(first), changed[0]) ||
        !RenderPlainStamp(ChangeFields(second), changed[1])) {
      return nullptr;
    }
    out.Put(View(changed[0], kStampWindow), p + kStampWindow);
    out.Pass(p + kStampWindow, p + kSecond);
    out.Put(View(changed[1], kStampWindow), p + kSecond + kStampWindow);
    out.Pass(p + kSecond + kStampWindow, p + kLength);
    return p + kLength;
  }

  // Writes the line break at `p` as CR LF; returns where the next line starts.
  CodeUnit* EndLine(CodeUnit* p, CodeUnit* end, PassOutput<CodeUnit>& out) {
    place_ = Place::kFirstWindow;
    line_ = Line::kUndecided;
    if (*p == CodeUnit{'\r'} && p + 1 < end && p[1] == CodeUnit{'\n'}) {
      out.Pass(p, p + 2);
      return p + 2;
    }
    out.Put(View(kCrLf, 2), p + 1);
    return p + 1;
  }

  // Writes the first window, its stamp exchanged, up to where the tail begins, and returns where
  // the tail begins. A stamp's units past that point belong to the tail: they are written into
  // the text just before the rest of the line, over units of the window already dealt with, so
  // that the tail lies whole in memory.
  CodeUnit* ExchangeFirst(CodeUnit* start, View window, size_t colon, PassOutput<CodeUnit>& out) {
    const size_t tail = colon + kTailDistance;
    std::optional<View> stamp;
    if (HasStampSeparators(window)) stamp = ChangeWindow(window);
    if (!stamp) {
      CodeUnit* const tail_start = start + std::min(tail, window.size());
      out.Pass(start, tail_start);
      return tail_start;
    }
    return ExchangeFirstStamp(start, window, tail, *stamp, out);
  }

  // Writes `stamp` in place of the first window's stamp: its units up to the tail's start `tail`
  // units into the window, the rest just before the rest of the line.
  CodeUnit* ExchangeFirstStamp(CodeUnit* start, View window, size_t tail, View stamp,
                               PassOutput<CodeUnit>& out) {
    const View in_tail = stamp.substr(std::min(tail, stamp.size()));
    CodeUnit* const rest = start + StampLength(window);
    // The stamp's units past the tail's start are fewer than the units of the window that they
    // overwrite, which were written out just before: a shifted stamp has at most six more (a
    // digit and a sign in each field), a mapped one at most nine (ten hour digits), and a
    // stamp's window has at least ten units, up to its fraction's first.
    TARVEX_ASSERT(in_tail.size() <= StampLength(window),
                  "the changed stamp's units in the tail fit over its window");
    CodeUnit* const tail_start = rest - in_tail.size();
    out.Put(stamp.substr(0, tail), tail_start);
    if (!in_tail.empty()) {
      std::copy(in_tail.begin(), in_tail.end(), tail_start);
      // What it marked there is written over, the window's colons among them.
      stops_.Reset(tail_start, stops_end_);
    }
    return tail_start;
  }

  // Writes the second window's stamp, if it holds one; returns where the rest of the line starts.
  CodeUnit* ExchangeSecond(CodeUnit* start, View window, PassOutput<CodeUnit>& out) {
    if (line_ == Line::kPassed || !HasStampSeparators(window)) return start;
    const std::optional<View> stamp = ChangeWindow(window);
    if (!stamp) return start;
    CodeUnit* const rest = start + StampLength(window);
    out.Put(*stamp, rest);
    return rest;
  }

  // The changed stamp of `window`, which has a stamp's separators; none where the line is passed
  // as it is.
  TARVEX_IN_LINE std::optional<View> ChangeWindow(View window) {
    const StampFields fields = ReadFields(window);
    ++stamps_found_;
    if (lines_.decides_lines() && line_ == Line::kUndecided) {
      line_ = lines_.ChangesLine(MillisOf(fields)) ? Line::kChanged : Line::kPassed;
    }
    if (line_ == Line::kPassed) return std::nullopt;
    return Render(ChangeFields(fields));
  }

  StampFields ChangeFields(const StampFields& fields) {
    if (const std::optional<TimeMapping>& mapping = lines_.mapping()) {
      const int64_t mapped = mapping->Map(MillisOf(fields), stamps_pinned_);
      if (mapped > kLatestStampMillis) [[unlikely]]
        throw TimeTooLateError();
      return FieldsOfMillis(mapped);
    }
    const StampFields offset = offset_ ? *offset_ : ReadStampFields(offset_text_);
    return ShiftFields(fields, offset, direction_, stamps_pinned_);
  }

  // `fields` written as a stamp, in the units of the text.
  View Render(const StampFields& shifted) {
    if constexpr (sizeof(CodeUnit) == 1) {
      return View(stamp_.data(), RenderStamp(shifted, stamp_.data()));
    } else {
      char rendered[kMaxStampText];
      const size_t length = RenderStamp(shifted, rendered);
      std::copy_n(rendered, length, stamp_.begin());
      return View(stamp_.data(), length);
    }
  }

  // The fields of a stamp window, by the integer rules; an error names the field as it stands
  // in the file.
  static StampFields ReadFields(View window) {
    if constexpr (sizeof(CodeUnit) == 1) {
      return ReadStampFields(window);
    } else {
      // A unit beyond a byte's range can be no digit, sign, blank, colon or comma; DEL stands in
      // for it.
      std::array<char, kStampWindow> narrow;
      for (size_t i = 0; i < window.size(); ++i) {
        narrow[i] = static_cast<char>(window[i] < 0x80 ? window[i] : 0x7F);
      }
      try {
        return ReadStampFields(std::string_view(narrow.data(), window.size()));
      } catch (const StampFieldError& error) {
        throw ConversionError(Utf16ToUtf8(FieldText(window, error.field())));
      }
    }
  }

  std::string offset_text_;
  std::optional<StampFields> offset_;
  Direction direction_ = Direction::kForward;
  LineMapping lines_;
  Place place_ = Place::kFirstWindow;
  Line line_ = Line::kUndecided;
  uint64_t stamps_found_ = 0;
  uint64_t stamps_pinned_ = 0;
  StopScanner<CodeUnit> stops_;
  CodeUnit* stops_end_ = nullptr;
  std::array<CodeUnit, kMaxStampText> stamp_{};
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_LINE_PASS_H_
