// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of tarvex-film.so. FindSpeech's failures (FilmError, bad_alloc) reach the program as
// they are thrown: the module and the program share the C++ library that carries them.
#include "sound/film_module.h"

extern "C" __attribute__((visibility("default"))) tarvex::sound::FindSpeechFunction
tarvex_film_entry() {
  return &tarvex::sound::FindSpeech;
}
