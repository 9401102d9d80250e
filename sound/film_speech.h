// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_FILM_SPEECH_H_
#define TARVEX_SOUND_FILM_SPEECH_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "core/cue_span.h"
#include "sound/film_error.h"

namespace tarvex::sound {

struct SpeechSearch {
  // Which audio stream, counted from 0 among the film's audio streams; by default the one the
  // film marks as its default.
  std::optional<int> audio_stream;
  // How many decoders run at once; 0 for one per processor that the program may run on, up to
  // eight.
  int threads = 0;
  // Told, from the calling thread, how much of the sound has been read: 0 to 1, now and then.
  std::function<void(double)> progress;
  // Where given, the speech in the other channels, where the sound has a centre and what the
  // detector heard leaves in doubt whether the dialogue is in the centre or the front pair: the
  // speech of those not chosen, for the caller to lay its cues over too and take the one they
  // clearly fit better. Left empty where the choice is clear or the sound has no centre.
  std::vector<CueSpan>* other_speech = nullptr;
  // Told with `progress`: how much of the sound has been read, and how long the film says it
  // lasts, in milliseconds (0 where it does not say).
  std::function<void(int64_t read, int64_t lasts)> time_read{};
  // Asked to stop, the search stops within a tenth of a second, whatever thread asks, and
  // throws SpeechSearchStopped: a window's reading that the user cancelled.
  std::stop_token stop{};
};

// The search was asked to stop (SpeechSearch::stop); nothing was found. Not a FilmError: the
// film may be fine.
class SpeechSearchStopped : public ShiftError {
 public:
  SpeechSearchStopped() : ShiftError("the reading of the film's sound was stopped") {}
};

// Where people speak in `film`, in milliseconds from the film's start, as spans in order and
// apart: the reference that subtitles for the film are laid over. Throws FilmError, and
// SpeechSearchStopped where it was asked to stop.
std::vector<CueSpan> FindSpeech(const std::filesystem::path& film, const SpeechSearch& search);

}  // namespace tarvex::sound

#endif  // TARVEX_SOUND_FILM_SPEECH_H_
