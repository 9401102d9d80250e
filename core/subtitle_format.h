// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_SUBTITLE_FORMAT_H_
#define TARVEX_CORE_SUBTITLE_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace tarvex {

// The kinds of subtitle file tarvex-shift tells apart by their content. The window reads every
// file by the two-window rule of kSrt, whatever it holds. Each has its home, which tells it,
// finds its stamps and reads its cues, in the list of core/internal/formats/format_list.h,
// which checks that its homes' values run from the first, none twice, none left out before the
// last; a new one goes last, with its home.
enum class SubtitleFormat {
  kSrt,         // SRT in the usual form, HH:MM:SS,mmm: the two-window rule, as the window has it
  kSrtVariant,  // SRT whose timing lines have other hours, a dot, or a shorter fraction
  kWebVtt,      // "WEBVTT" first: cue timings and the timestamps in cue text
  kAss,         // "[Script Info]" first: Start and End of the events
};

// The format of a text from its start: `sample` is its first units (bytes, or UTF-16 units after
// the byte-order mark), a UTF-8 mark included where there is one. A start that is none of the
// others, or holds no timing line yet, is kSrt.
SubtitleFormat DetectSubtitleFormat(std::string_view sample);
SubtitleFormat DetectSubtitleFormat(std::u16string_view sample);

}  // namespace tarvex

#endif  // TARVEX_CORE_SUBTITLE_FORMAT_H_
