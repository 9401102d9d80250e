// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_FILM_ERROR_H_
#define TARVEX_SOUND_FILM_ERROR_H_

#include "core/errors.h"

namespace tarvex::sound {

// A film whose sound cannot be read: not a film, no sound, a sound in no form we decode, or a
// stream too damaged to decode. The message is one line, for the user.
class FilmError : public ShiftError {
 public:
  using ShiftError::ShiftError;
};

}  // namespace tarvex::sound

#endif  // TARVEX_SOUND_FILM_ERROR_H_
