// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_CUE_READER_H_
#define TARVEX_CORE_CUE_READER_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cue_span.h"

namespace tarvex {

// A cue of a subtitle file, as it is shown: when, and what. Matching weighs cues by what they
// show: a sign's many one-frame events are not a line of dialogue.
struct SubtitleCue {
  CueSpan span;
  // Its lines, joined by LF; as the file has them, in UTF-8 where the file is UTF-16.
  std::string text;
  // ASS and SSA: the event's Style; empty in the other formats.
  std::string style;
};

// The cues shown in a subtitle text, in its order, read by its format as tarvex-shift tells it
// from the content (subtitle_format.h): SRT's timing lines and the text under them, WebVTT's
// cues outside NOTE, STYLE and REGION blocks, ASS's and SSA's Dialogue events (not Comment
// ones) in [Events], their fields where its Format: line names them. Apart from the shift's
// pass, which changes stamps and reads nothing else. Throws NotTextError for a text that is not
// text (judged on its start as the pass judges it), OddUtf16LengthError, and NoStampsError where
// it shows no cue.
std::vector<SubtitleCue> ReadSubtitleCues(std::string_view bytes);

// The same for the file at `path`, which is left as it is. A file that is not text is refused
// as soon as its start has been read (a film of any size, given as a reference). Throws as
// above, and FileOpenError. `text`, where given, gets the bytes the cues were read from.
std::vector<SubtitleCue> ReadSubtitleCues(const std::filesystem::path& path,
                                          std::string* text = nullptr);

}  // namespace tarvex

#endif  // TARVEX_CORE_CUE_READER_H_
