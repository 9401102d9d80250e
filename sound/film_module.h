// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_FILM_MODULE_H_
#define TARVEX_SOUND_FILM_MODULE_H_

#include <filesystem>
#include <optional>
#include <vector>

#include "core/cue_span.h"
#include "sound/film_speech.h"
#include "sound/film_subtitles.h"

// The sound part as a module of its own (tarvex-film.so), which tarvex-shift on Linux loads the
// first time it reads a film: FFmpeg's libraries, which load with the module, then cost a shift
// nothing. Its one entry, found by this name, hands over what reads a film: FindSpeech and
// ReadFilmSubtitles.
namespace tarvex::sound {

inline constexpr char kFilmModuleName[] = "tarvex-film.so";
inline constexpr char kFilmModuleEntry[] = "tarvex_film_entry";
using FindSpeechFunction = std::vector<CueSpan> (*)(const std::filesystem::path& film,
                                                    const SpeechSearch& search);
using ReadFilmSubtitlesFunction = FilmSubtitles (*)(const std::filesystem::path& film,
                                                    std::optional<int> asked);
struct FilmFunctions {
  FindSpeechFunction find_speech;
  ReadFilmSubtitlesFunction read_subtitles;
};
using FilmModuleEntry = const FilmFunctions* (*)();

}  // namespace tarvex::sound

#endif  // TARVEX_SOUND_FILM_MODULE_H_
