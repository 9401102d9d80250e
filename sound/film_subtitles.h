// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_FILM_SUBTITLES_H_
#define TARVEX_SOUND_FILM_SUBTITLES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cue_reader.h"
#include "sound/film_error.h"

namespace tarvex::sound {

// One of the subtitle streams a film carries, as its container describes it.
struct FilmSubtitleStream {
  int number = 0;        // from 0 among the film's subtitle streams, in the film's order
  std::string language;  // as the film names it ("eng"); empty where it names none
  std::string codec;     // FFmpeg's name for its form: "subrip", "ass", "hdmv_pgs_subtitle"
  bool text = false;     // SubRip, ASS/SSA, WebVTT, mov_text or plain text, whose times we read
  // Blu-ray's (PGS), a DVD's or DVB's pictures, decoded for the times each shows; their cues
  // have no text.
  bool pictures = false;
  bool forced = false;  // shown only where the film's own language is not understood
  // Its cues, in the order they show, where it was read: their display times in milliseconds
  // from the film's start, their text, and an ASS event's style.
  std::vector<SubtitleCue> cues;
  bool read = false;
};

// What a film says of its subtitle streams, and whether it has sound to listen to instead.
struct FilmSubtitles {
  std::vector<FilmSubtitleStream> streams;
  // The number (from 0 among its audio streams) of the stream a match by speech listens to by
  // default; none where the film has no sound.
  std::optional<int> default_audio_stream;
};

// The film's subtitle streams, and the cues of those worth reading: of the stream `asked` (from 0
// among them) alone where it is given, else of every text or picture stream not marked forced.
// Only their packets are taken, the rest of the film passed over; only the pictures are decoded.
// Throws FilmError for a file that is not a film, a stream `asked` that the film has not (naming
// those it has), or one in a form whose times are not read.
FilmSubtitles ReadFilmSubtitles(const std::filesystem::path& film, std::optional<int> asked);

}  // namespace tarvex::sound

#endif  // TARVEX_SOUND_FILM_SUBTITLES_H_
