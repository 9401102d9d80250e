// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_STOP_SCANNER_H_
#define TARVEX_CORE_INTERNAL_STOP_SCANNER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/assertion.h"
#include "core/internal/in_line.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvex::internal {

// Finds the line breaks and colons of a text. They are marked sixty-four units at a time, one
// bit a unit, so that finding the next one is mostly a count of zero bits: most of a subtitle
// file is neither, and its lines are short. It only reads the text, but hands back pointers the
// pass writes through, so it takes them as they are.
template <typename CodeUnit>
class StopScanner {
 public:
  static constexpr ptrdiff_t kBlock = 64;

  // Starts at `begin`, in a text that ends at `end`.
  void Reset(CodeUnit* begin, CodeUnit* end) {
    end_ = end;
    Mark(begin);
  }

  // The first line break, or with `colons` colon, at or after `p`; the end of the text if none.
  CodeUnit* Next(CodeUnit* p, bool colons) {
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
  CodeUnit* SkipPlainLines(CodeUnit* p) {
    CodeUnit* line_start = p;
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
  CodeUnit* NextBreak(CodeUnit* p, CodeUnit* limit) {
    CodeUnit* stop = Next(p, false);
    return stop < limit ? stop : limit;
  }

 private:
  void Mark(CodeUnit* base) {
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
      cr_ |= uint64_t{base[i] == CodeUnit{'\r'}} << i;
      lf_ |= uint64_t{base[i] == CodeUnit{'\n'}} << i;
      colons_ |= uint64_t{base[i] == CodeUnit{':'}} << i;
    }
    // Past the end of the text nothing is marked; the first unit there is where a skip stops.
    unmarked_ = i < kBlock ? ~uint64_t{0} << i : 0;
    breaks_ = cr_ | lf_;
  }

#if defined(__SSE2__)
  // Which of sixteen units are `c`: one compare of sixteen bytes, or two of eight 16-bit units
  // packed into one.
  static unsigned Mark16(CodeUnit* units, char c) {
    const auto load = [](CodeUnit* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    if constexpr (sizeof(CodeUnit) == 1) {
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

  CodeUnit* base_ = nullptr;
  CodeUnit* end_ = nullptr;
  uint64_t cr_ = 0;
  uint64_t lf_ = 0;
  uint64_t breaks_ = 0;
  uint64_t colons_ = 0;
  uint64_t unmarked_ = 0;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_STOP_SCANNER_H_
