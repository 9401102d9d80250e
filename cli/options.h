// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_OPTIONS_H_
#define TARVEX_CLI_OPTIONS_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/stamp_change.h"

namespace tarvex::cli {

inline constexpr std::string_view kName = "tarvex-shift";
// The FILE that stands for standard input and output.
inline constexpr std::string_view kStandardStreams = "-";

// What the command line asks for: a change for every file, or, with --match, a reference to find
// each file's change by.
struct Request {
  StampChange change{"", Direction::kForward};
  std::vector<std::string> files;
  std::optional<std::string> reference;  // --match: the change is found for each file
  std::optional<int> audio_stream;       // --match with a film: which of its sound streams
  std::optional<int> subtitle_stream;    // --match with a film: which of its subtitle streams
  bool dry_run = false;
};

// A command line that does not say what to do. The message says what is wrong and, where a
// mistake is likely, how it is said.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request the arguments make; none where they asked for help or the version, which are
// then written to `out`. Throws UsageError, before any file is touched.
std::optional<Request> ReadRequest(const std::vector<std::string>& args, std::ostream& out);

// A file named on the command line, whose name is UTF-8 on every system.
std::filesystem::path PathOfUtf8(const std::string& text);

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_OPTIONS_H_
