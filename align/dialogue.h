// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_DIALOGUE_H_
#define TARVEX_ALIGN_DIALOGUE_H_

#include <span>
#include <vector>

#include "core/cue_reader.h"
#include "core/cue_span.h"

namespace tarvex::align {

// The spans of the cues that count as dialogue when a file is matched, in the cues' order: all
// but typesetting, the signs of an ASS script, which are placed where the picture shows them,
// not where anyone speaks. A sign is an event of a style named for signs ("Sign", "Signs",
// "Typesetting", "TS"), a drawing, or one of a run of short events showing the same text one
// after another, as an animated sign is made of one event a frame. Signs are still shifted with
// the rest; they only do not vote.
std::vector<CueSpan> DialogueSpans(std::span<const SubtitleCue> cues);

}  // namespace tarvex::align

#endif  // TARVEX_ALIGN_DIALOGUE_H_
