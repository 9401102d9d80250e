// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_FILM_LOADER_H_
#define TARVEX_CLI_FILM_LOADER_H_

#include <filesystem>
#include <optional>
#include <vector>

#include "core/cue_span.h"
#include "sound/film_speech.h"
#include "sound/film_subtitles.h"

namespace tarvex::cli {

// sound::FindSpeech and sound::ReadFilmSubtitles, from the sound part loaded as a module
// (sound/film_module.h) the first time either is asked for: beside the program where it was
// built, or where it is installed. Where the module cannot be loaded, a FilmError says so.
std::vector<CueSpan> FindSpeechThroughModule(const std::filesystem::path& film,
                                             const sound::SpeechSearch& search);
sound::FilmSubtitles ReadFilmSubtitlesThroughModule(const std::filesystem::path& film,
                                                    std::optional<int> asked);

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_FILM_LOADER_H_
