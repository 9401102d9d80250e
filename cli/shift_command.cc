#include "cli/shift_command.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "cli/amount.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "unknown"
#endif

namespace tarvex::cli {
namespace {

constexpr std::string_view kName = "tarvex-shift";
constexpr std::string_view kStandardStreams = "-";
// Standard input is read and written in pieces of this size, so that a pipeline of any length
// runs in fixed memory.
constexpr size_t kStreamPieceSize = size_t{64} << 10;

constexpr std::string_view kHelp =
    "Usage: tarvex-shift [--back] AMOUNT FILE...\n"
    "Moves every time stamp of each SRT subtitle FILE later (or earlier, with --back) by AMOUNT\n"
    "and writes the result back over the same file, replacing it in one atomic step.\n"
    "\n"
    "AMOUNT is [[H:]M:]S[.fff]: 2.5, 2,5, 1:30, 0:01:30.250 or 1:00:00. The fraction is a\n"
    "decimal fraction of a second. Stamps moved back before the start become 00:00:00,000.\n"
    "FILE '-' shifts standard input to standard output.\n"
    "\n"
    "  --back     move the stamps earlier\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "A file that fails is named with its message and left as it was; the others are still\n"
    "shifted. Exit status: 0 when all files were shifted, 1 when any failed, 2 for a usage "
    "error.\n";

struct Request {
  Direction direction = Direction::kForward;
  std::string offset_stamp;
  std::vector<std::string> files;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::filesystem::path PathOfUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Reads the arguments; std::nullopt when they asked for help or the version, already written.
std::optional<Request> ReadArguments(const std::vector<std::string>& args, std::ostream& out) {
  Request request;
  std::vector<std::string> operands;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (options_end || arg == kStandardStreams || !arg.starts_with('-')) {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--back") {
      request.direction = Direction::kBack;
    } else if (arg == "--help") {
      out << kHelp;
      return std::nullopt;
    } else if (arg == "--version") {
      out << kName << ' ' << TARVEX_VERSION << '\n';
      return std::nullopt;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (operands.empty()) throw UsageError("missing AMOUNT and FILE");
  const std::optional<std::string> offset = OffsetStampOfAmount(operands.front());
  if (!offset) throw UsageError("'" + operands.front() + "' is not an amount ([[H:]M:]S[.fff])");
  if (operands.size() < 2) throw UsageError("missing FILE");
  request.offset_stamp = *offset;
  request.files.assign(operands.begin() + 1, operands.end());
  return request;
}

void ShiftStream(const Request& request, std::istream& in, std::ostream& out) {
  SubtitleStreamShifter shifter(request.offset_stamp, request.direction);
  const auto piece = std::make_unique<char[]>(kStreamPieceSize);
  std::string shifted;
  while (in.read(piece.get(), kStreamPieceSize) || in.gcount() > 0) {
    shifted.clear();
    shifter.AppendShifted(std::string_view(piece.get(), static_cast<size_t>(in.gcount())), shifted);
    out.write(shifted.data(), static_cast<std::streamsize>(shifted.size()));
  }
  shifted.clear();
  shifter.AppendFinished(shifted);
  out.write(shifted.data(), static_cast<std::streamsize>(shifted.size()));
  out.flush();
  if (!out) throw std::runtime_error("Stream write error");
}

}  // namespace

int RunShiftCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  std::optional<Request> request;
  try {
    request = ReadArguments(args, out);
  } catch (const UsageError& error) {
    err << kName << ": " << error.what() << '\n'
        << "Usage: " << kName << " [--back] AMOUNT FILE... (see " << kName << " --help)\n";
    return kUsageError;
  }
  if (!request) return kAllShifted;

  int status = kAllShifted;
  for (const std::string& file : request->files) {
    try {
      if (file == kStandardStreams) {
        ShiftStream(*request, in, out);
      } else {
        ShiftSubtitleFile(PathOfUtf8(file), request->offset_stamp, request->direction);
      }
    } catch (const std::exception& error) {
      err << kName << ": " << file << ": " << error.what() << '\n';
      status = kSomeFailed;
    }
  }
  return status;
}

}  // namespace tarvex::cli
