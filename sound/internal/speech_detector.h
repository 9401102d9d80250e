// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SPEECH_DETECTOR_H_
#define TARVEX_SOUND_INTERNAL_SPEECH_DETECTOR_H_

#include <cstddef>
#include <span>
#include <vector>

#include "core/cue_span.h"
#include "sound/internal/slice_levels.h"

namespace tarvex::sound::internal {

// Which slices hold speech: those in which several bands of speech stand clearly above their
// background (each band's quietest stretch within a few seconds), and whose rise above it lies
// mostly in the speech band, which a door, a shot or a rumble does not. The background is
// followed as it changes, so steady music or noise under the dialogue is not taken for it; and
// where a beat repeats, bar after bar, it is the background too, stroke by stroke.
//
// The film is judged `stretch_slices` at a time, each stretch with as many slices on either side
// as a slice's background reaches: each slice is judged as if the whole film were at hand, and a
// three-hour film needs a few megabytes for it rather than a hundred. The stretches are judged
// on `threads` threads at once, the same slices whatever their number.
inline constexpr size_t kStretchSlices = 60'000;  // ten minutes
std::vector<bool> SpeechSlices(std::span<const SliceLevels> levels,
                               size_t stretch_slices = kStretchSlices, int threads = 1);

// The stretches for `count` slices judged on `threads` threads: three or more a thread, so that
// none is left long on the last one while the others wait; at most kStretchSlices, and no
// shorter than a minute, whose margins would be much of its work.
size_t StretchSlicesFor(size_t count, int threads);

// The slices of speech as spans in milliseconds: words joined into the phrases a cue shows,
// blips too short to be a syllable left out.
std::vector<CueSpan> SpeechSpans(const std::vector<bool>& speech);

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SPEECH_DETECTOR_H_
