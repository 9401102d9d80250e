// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMATS_FORMAT_LIST_H_
#define TARVEX_CORE_INTERNAL_FORMATS_FORMAT_LIST_H_

// The subtitle formats tarvex-shift reads by content, a home each (format_home.h says what a
// home provides). The one list of them: the telling of a text's format (DetectSubtitleFormat),
// the shift's pass (MakeFormatPass), the cue reader, the plain reference of the tests and the
// fuzzer all go through it. A new format is its home, its line here, its value of
// SubtitleFormat, and its tests; it goes last, where the fuzzer's seeds number it next.

#include "core/internal/formats/ass.h"
#include "core/internal/formats/format_home.h"
#include "core/internal/formats/srt.h"
#include "core/internal/formats/webvtt.h"

namespace tarvex::internal {

using SubtitleFormats = FormatList<SrtHome, WebVttHome, AssHome>;

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMATS_FORMAT_LIST_H_
