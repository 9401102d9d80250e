// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of tarvex-film.so. Its functions' failures (FilmError, bad_alloc) reach the program
// as they are thrown: the module and the program share the C++ library that carries them.
#include "sound/film_module.h"

namespace {

constexpr tarvex::sound::FilmFunctions kFilmFunctions{&tarvex::sound::FindSpeech,
                                                      &tarvex::sound::ReadFilmSubtitles};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tarvex::sound::FilmFunctions*
tarvex_film_entry() {
  return &kFilmFunctions;
}
