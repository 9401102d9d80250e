// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_SHIFT_COMMAND_H_
#define TARVEX_CLI_SHIFT_COMMAND_H_

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/reference.h"

namespace tarvex::cli {

// Exit statuses of tarvex-shift.
inline constexpr int kAllShifted = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsageError = 2;

// tarvex-shift [--back] [--from TIME] AMOUNT FILE...: shifts each FILE as the window program
// does, through the same pass and the same atomic save; "-" streams `in` to `out` through the
// same pass. With --fps FROM:TO or --sync OLD=NEW (once or twice) in place of AMOUNT, every
// stamp's time is mapped instead (TimeMapping). A
// file that fails is named on `err` with its message and left as it was; the others are still
// shifted. With --match REFERENCE, the change is found for each file: laid over a subtitle
// file's cues, or, where it is a film, over one of its own text subtitle streams or the speech
// in its sound. `args` are the command's arguments after its name, in UTF-8. A film is read by
// `film_reader`. Where `err_is_terminal`, a bar on `err` shows a film's sound being read.
// Returns the exit status.
int RunShiftCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, FilmReader film_reader, bool err_is_terminal = false);

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_SHIFT_COMMAND_H_
