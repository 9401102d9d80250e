// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTS_CLI_COMMAND_RUN_H_
#define TARVEX_TESTS_CLI_COMMAND_RUN_H_

#include <sstream>
#include <string>
#include <vector>

#include "cli/shift_command.h"
#include "testing/temp_folder.h"

namespace tarvex::cli {

// One run of the command, its standard streams captured.
struct Outcome {
  // What RunShiftCommand returned, such as kAllShifted or kSomeFailed.
  int status;
  std::string out;
  std::string err;
};

// Calls the command in this process with the sound library's own readers; a test that needs fake
// speech calls RunShiftCommand itself.
inline Outcome RunCommand(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      RunShiftCommand(args, in, out, err, {sound::FindSpeech, sound::ReadFilmSubtitles});
  return {status, out.str(), err.str()};
}

class ShiftCommand : public testing_support::TempFolderTest {
 protected:
  std::string PathOf(const char* name) const {
    // u8string() gives UTF-8 whatever the platform's narrow encoding, but in char8_t, which
    // std::string does not take directly, so the units are copied one by one.
    const std::u8string path = (folder_ / name).u8string();
    return std::string(path.begin(), path.end());
  }
};

}  // namespace tarvex::cli

#endif  // TARVEX_TESTS_CLI_COMMAND_RUN_H_
