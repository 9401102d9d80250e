// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SPEECH_DETECTOR_H_
#define TARVEX_SOUND_INTERNAL_SPEECH_DETECTOR_H_

#include <cstddef>
#include <span>
#include <vector>

#include "core/cue_span.h"
#include "sound/internal/frame_levels.h"

namespace tarvex::sound::internal {

// Which frames hold speech: those in which several bands of speech stand clearly above their
// background (each band's quietest stretch within a few seconds), and whose rise above it lies
// mostly in the speech band, which a door, a shot or a rumble does not. The background is
// followed as it changes, so steady music or noise under the dialogue is not taken for it.
//
// The film is judged `stretch_frames` at a time, each stretch with as many frames on either side
// as a frame's background reaches: each frame is judged as if the whole film were at hand, and a
// three-hour film needs a few megabytes for it rather than a hundred.
inline constexpr size_t kStretchFrames = 60'000;  // ten minutes
std::vector<bool> SpeechFrames(std::span<const FrameLevels> levels,
                               size_t stretch_frames = kStretchFrames);

// The frames of speech as spans in milliseconds: words joined into the phrases a cue shows,
// blips too short to be a syllable left out.
std::vector<CueSpan> SpeechSpans(const std::vector<bool>& speech);

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SPEECH_DETECTOR_H_
