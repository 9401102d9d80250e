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

#include "core/direction.h"
#include "core/errors.h"
#include "core/internal/assertion.h"
#include "core/internal/in_line.h"
#include "core/internal/line_mapping.h"
#include "core/internal/pass_output.h"
#include "core/stamp_change.h"
#include "core/stamp_layout.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "core/utf16_to_utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvex::internal {

// Finds the line breaks and colons of a text. They are marked sixty-four units at a time, one
// bit a unit, so that finding the next one is mostly a count of zero bits: most of a subtitle
// file is neither, and its lines are short. It only reads the text, but hands back pointers the
// pass writes through, so it takes them as they are.
template <typename Unit>
class StopScanner {
 public:
  static constexpr ptrdiff_t kBlock = 64;

  // Starts at `begin`, in a text that ends at `end`.
  void Reset(Unit* begin, Unit* end) {
    end_ = end;
    Mark(begin);
  }

  // The first line break, or with `colons` colon, at or after `p`; the end of the text if none.
  Unit* Next(Unit* p, bool colons) {
    for (;;) {
      if (p - base_ >= kBlock || p < base_) Mark(p);
      const uint64_t marked = colons ? breaks_ | colons_ : breaks_;
      const uint64_t ahead = marked >> (p - base_);
      if (ahead != 0) return p + std::countr_zero(ahead);
      if (end_ - base_ <= kBlock) return end_;
      p = base_ + kBlock;
    }
  }

  // How far from `p`, in a line before its first colon, the text can pass as it stands: the
  // start of the last line before the next colon, a line break other than CR LF, or the end of
  // what is marked. Lines with no colon and a CR LF break need nothing done, and most lines of a
  // subtitle file are such lines; this passes them a block at a time.
  Unit* SkipPlainLines(Unit* p) {
    Unit* line_start = p;
    for (;;) {
      if (p - base_ >= kBlock || p < base_) Mark(p);
      const ptrdiff_t offset = p - base_;
      const uint64_t from_p = ~uint64_t{0} << offset;
      const uint64_t cr = cr_ & from_p;
      const uint64_t lf = lf_ & from_p;
      // Where it stops: the first colon, an LF with no CR before it, a CR with no LF after it
      // (or whose LF is past the block), the end of the marked units.
      const uint64_t unpaired = (lf ^ (cr << 1)) | (cr & uint64_t{1} << (kBlock - 1));
      const uint64_t stops = (colons_ & from_p) | unpaired | unmarked_;
      // Every unit below the first stop; all of them when there is none. (stops & -stops) is
      // the lowest bit set, and one less than it the bits below it.
      const uint64_t before_stop = stops == 0 ? ~uint64_t{0} : (stops & -stops) - 1;
      const uint64_t line_ends = lf & before_stop;
      // A line starts one past the last LF before the stop.
      if (line_ends != 0) line_start = base_ + std::bit_width(line_ends);
      if (stops != 0) return line_start;
      p = base_ + kBlock;
    }
  }

  // The first line break at or after `p` and before `limit`, or `limit`.
  Unit* NextBreak(Unit* p, Unit* limit) {
    Unit* stop = Next(p, false);
    return stop < limit ? stop : limit;
  }

 private:
  void Mark(Unit* base) {
    base_ = base;
    cr_ = lf_ = colons_ = 0;
    ptrdiff_t i = 0;
#if defined(__SSE2__)
    if (end_ - base >= kBlock) {
      for (; i < kBlock; i += 16) {
        cr_ |= uint64_t{Mark16(base + i, '\r')} << i;
        lf_ |= uint64_t{Mark16(base + i, '\n')} << i;
        colons_ |= uint64_t{Mark16(base + i, ':')} << i;
      }
    }
#endif
    for (; i < kBlock && i < end_ - base; ++i) {
      cr_ |= uint64_t{base[i] == Unit{'\r'}} << i;
      lf_ |= uint64_t{base[i] == Unit{'\n'}} << i;
      colons_ |= uint64_t{base[i] == Unit{':'}} << i;
    }
    // Past the end of the text nothing is marked; the first unit there is where a skip stops.
    unmarked_ = i < kBlock ? ~uint64_t{0} << i : 0;
    breaks_ = cr_ | lf_;
  }

#if defined(__SSE2__)
  // Which of sixteen units are `c`: one compare of sixteen bytes, or two of eight 16-bit units
  // packed into one.
  static unsigned Mark16(Unit* units, char c) {
    const auto load = [](Unit* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    if constexpr (sizeof(Unit) == 1) {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(load(units), _mm_set1_epi8(c))));
    } else {
      const __m128i wanted = _mm_set1_epi16(c);
      const __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(load(units), wanted),
                                             _mm_cmpeq_epi16(load(units + 8), wanted));
      return static_cast<unsigned>(_mm_movemask_epi8(packed));
    }
  }
#endif

  Unit* base_ = nullptr;
  Unit* end_ = nullptr;
  uint64_t cr_ = 0;
  uint64_t lf_ = 0;
  uint64_t breaks_ = 0;
  uint64_t colons_ = 0;
  uint64_t unmarked_ = 0;
};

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
// The text comes in pieces. Shift() deals with as much of a piece as can be decided and says
// where it stopped; the rest, fewer units than a window, is to come again in front of the next
// piece. `Unit` is a character of the file: char for single-byte text, char16_t for UTF-16.
template <typename Unit>
class LinePass {
 public:
  using View = std::basic_string_view<Unit>;

  // The most units a piece leaves undecided: the start of a window cut by the piece's end.
  static constexpr size_t kMostUnitsLeft = kStampWindow - 1;

  explicit LinePass(const StampChange& change)
      : offset_text_(change.offset_stamp()), direction_(change.direction()), lines_(change) {
    // The offset is the same for every stamp, so it is read once. Should it not read, each stamp
    // reads it again after its own fields, which are checked first.
    if (lines_.mapping()) return;
    try {
      offset_ = ReadStampFields(offset_text_);
    } catch (const ConversionError&) {
      offset_.reset();
    }
  }

  // Shifts `text` into `out` as far as it can be decided, `at_end` saying whether the whole
  // text ends with it, and returns how many units it dealt with: all of them at the end, and
  // otherwise all but at most kMostUnitsLeft. Units of `text` whose stamp was exchanged may be
  // overwritten. Throws ConversionError for a stamp that does not read, TimeTooLateError
  // for a mapped time past the latest a stamp may hold.
  size_t Shift(std::span<Unit> text, bool at_end, PassOutput<Unit>& out) {
    Unit* const begin = text.data();
    Unit* const end = begin + text.size();
    stops_.Reset(begin, end);
    stops_end_ = end;
    Unit* p = begin;
    while (p < end) {
      if (place_ == Place::kFirstWindow) {
        Unit* const plain_end = stops_.SkipPlainLines(p);
        out.Pass(p, plain_end);
        p = plain_end;
        if constexpr (sizeof(Unit) == 1) {
          if (Unit* const next = ShiftTimingLine(p, end, out)) {
            p = next;
            continue;
          }
        }
      }
      Unit* const stop = stops_.Next(p, place_ != Place::kRestOfLine);
      if (stop == end) {
        p = PassToTheEnd(p, end, at_end, out);
        break;
      }
      if (*stop != Unit{':'}) {
        out.Pass(p, stop);
        p = stop;
        if (*p == Unit{'\r'} && p + 1 == end && !at_end) break;  // its LF may come next
        p = EndLine(p, end, out);
        continue;
      }
      // The window starts two units before the colon, but never before the line or the tail.
      Unit* const start = stop - p >= kBeforeColon ? stop - kBeforeColon : p;
      Unit* const window_limit = end - start > kWindow ? start + kWindow : end;
      Unit* const window_end = stops_.NextBreak(stop, window_limit);
      if (window_end == end && end - start < kWindow && !at_end) {
        out.Pass(p, start);
        p = start;
        break;  // the window is cut by the piece: it is read whole next time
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
    TARVEX_ASSERT(p <= end && (at_end ? p == end : static_cast<size_t>(end - p) <= kMostUnitsLeft),
                  "a piece is dealt with up to the few units that start a cut window");
    return static_cast<size_t>(p - begin);
  }

  // How many stamps the windows have found so far, changed or, before a change's start, not.
  uint64_t stamps_found() const { return stamps_found_; }

 private:
  enum class Place { kFirstWindow, kSecondWindow, kRestOfLine };
  // Whether the line's stamps change, once its first stamp is read.
  enum class Line { kUndecided, kChanged, kPassed };

  static constexpr Unit kCrLf[] = {Unit{'\r'}, Unit{'\n'}};
  static constexpr ptrdiff_t kWindow = kStampWindow;
  // A window starts two units before its colon.
  static constexpr ptrdiff_t kBeforeColon = 2;
  // The tail starts ten units past the first colon.
  static constexpr size_t kTailDistance = 10;

  // Passes what is left of a piece in which no further line break (nor, where one is looked
  // for, colon) stands, and returns where the piece's undecided units start. Where a colon is
  // looked for, the last two units may start a window whose colon is in the next piece.
  Unit* PassToTheEnd(Unit* p, Unit* end, bool at_end, PassOutput<Unit>& out) {
    Unit* kept = end;
    if (!at_end && place_ != Place::kRestOfLine) kept = std::max(p, end - kBeforeColon);
    out.Pass(p, kept);
    return kept;
  }

  // Nearly every line with a colon is a timing line of two plain stamps, and the windows then
  // fall on them exactly: the first at the line's start, two units before its first colon; the
  // second two units before the tail's first colon, past the " --> " that follows the first
  // stamp. Such a line, whole in the piece, is changed here at once, as the windows would change
  // it; for any other line, or stamps whose changed form is no longer twelve units, nothing is
  // done and null is returned.
  // The stamp path runs once every few lines: a call there cost the pass some five per cent.
  TARVEX_IN_LINE Unit* ShiftTimingLine(Unit* p, Unit* end, PassOutput<Unit>& out) {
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
    Unit changed[2][kMaxStampText];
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
  Unit* EndLine(Unit* p, Unit* end, PassOutput<Unit>& out) {
    place_ = Place::kFirstWindow;
    line_ = Line::kUndecided;
    if (*p == Unit{'\r'} && p + 1 < end && p[1] == Unit{'\n'}) {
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
  Unit* ExchangeFirst(Unit* start, View window, size_t colon, PassOutput<Unit>& out) {
    const size_t tail = colon + kTailDistance;
    std::optional<View> stamp;
    if (HasStampSeparators(window)) stamp = ChangeWindow(window);
    if (!stamp) {
      Unit* const tail_start = start + std::min(tail, window.size());
      out.Pass(start, tail_start);
      return tail_start;
    }
    return ExchangeFirstStamp(start, window, tail, *stamp, out);
  }

  // Writes `stamp` in place of the first window's stamp: its units up to the tail's start `tail`
  // units into the window, the rest just before the rest of the line.
  Unit* ExchangeFirstStamp(Unit* start, View window, size_t tail, View stamp,
                           PassOutput<Unit>& out) {
    const View in_tail = stamp.substr(std::min(tail, stamp.size()));
    Unit* const rest = start + StampLength(window);
    // The stamp's units past the tail's start are fewer than the units of the window that they
    // overwrite, which were written out just before: a shifted stamp has at most six more (a
    // digit and a sign in each field), a mapped one at most nine (ten hour digits), and a
    // stamp's window has at least ten units, up to its fraction's first.
    TARVEX_ASSERT(in_tail.size() <= StampLength(window),
                  "the changed stamp's units in the tail fit over its window");
    Unit* const tail_start = rest - in_tail.size();
    out.Put(stamp.substr(0, tail), tail_start);
    if (!in_tail.empty()) {
      std::copy(in_tail.begin(), in_tail.end(), tail_start);
      // What it marked there is written over, the window's colons among them.
      stops_.Reset(tail_start, stops_end_);
    }
    return tail_start;
  }

  // Writes the second window's stamp, if it holds one; returns where the rest of the line starts.
  Unit* ExchangeSecond(Unit* start, View window, PassOutput<Unit>& out) {
    if (line_ == Line::kPassed || !HasStampSeparators(window)) return start;
    const std::optional<View> stamp = ChangeWindow(window);
    if (!stamp) return start;
    Unit* const rest = start + StampLength(window);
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

  StampFields ChangeFields(const StampFields& fields) const {
    if (const std::optional<TimeMapping>& mapping = lines_.mapping()) {
      const int64_t mapped = mapping->Map(MillisOf(fields));
      if (mapped > kLatestStampMillis) [[unlikely]]
        throw TimeTooLateError();
      return FieldsOfMillis(mapped);
    }
    const StampFields offset = offset_ ? *offset_ : ReadStampFields(offset_text_);
    return ShiftFields(fields, offset, direction_);
  }

  // `fields` written as a stamp, in the units of the text.
  View Render(const StampFields& shifted) {
    if constexpr (sizeof(Unit) == 1) {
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
    if constexpr (sizeof(Unit) == 1) {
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
  Direction direction_;
  LineMapping lines_;
  Place place_ = Place::kFirstWindow;
  Line line_ = Line::kUndecided;
  uint64_t stamps_found_ = 0;
  StopScanner<Unit> stops_;
  Unit* stops_end_ = nullptr;
  std::array<Unit, kMaxStampText> stamp_{};
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_LINE_PASS_H_
