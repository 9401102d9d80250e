// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_TEXT_SAMPLE_H_
#define TARVEX_CORE_TEXT_SAMPLE_H_

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace tarvex {

// Whether a file is text is judged from its start, before anything is written: a film or an
// archive chosen by mistake would otherwise be rewritten as if it were subtitles, and lost.
//
// The sample: the first 65,536 bytes, or 16-bit units after the byte-order mark of a UTF-16
// file; the whole file when it is smaller. Enough to see what a file is made of, little enough to
// hold back while judging.
inline constexpr size_t kTextSampleLength = 65536;

// Text holds almost no control characters besides TAB, LF, VT, FF, CR and the old end-of-file
// mark SUB; compressed media and archives hold about one in nine of their bytes.
template <typename CodeUnit>
constexpr bool IsStrayControl(CodeUnit unit) {
  return unit < 0x20 && !(unit >= 0x09 && unit <= 0x0D) && unit != 0x1A;
}

// A few stray control characters are text still, in a file of any size: a stray NUL is written
// back like any other byte. Sixteen is far more than text carries by accident, and far fewer
// than the thousands in 64 KiB of compressed data.
inline constexpr size_t kStrayControlAllowance = 16;

// Beyond the allowance, more than one stray control character in a hundred is not text: text
// with a few stray bytes is far below it, compressed data over ten times above.
inline constexpr size_t kStrayControlsPerHundredLimit = 1;

constexpr bool LooksLikeText(size_t stray_controls, size_t sample_length) {
  return stray_controls <= kStrayControlAllowance ||
         100 * stray_controls <= kStrayControlsPerHundredLimit * sample_length;
}

// Whether `sample`, the units of a text's start, is text.
template <typename CodeUnit>
constexpr bool SampleLooksLikeText(std::basic_string_view<CodeUnit> sample) {
  size_t stray = 0;
  for (CodeUnit unit : sample) {
    stray += IsStrayControl(static_cast<std::make_unsigned_t<CodeUnit>>(unit));
  }
  return LooksLikeText(stray, sample.size());
}

}  // namespace tarvex

#endif  // TARVEX_CORE_TEXT_SAMPLE_H_
