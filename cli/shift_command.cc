// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/shift_command.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "align/aligner.h"
#include "align/dialogue.h"
#include "cli/options.h"
#include "cli/wording.h"
#include "core/cue_reader.h"
#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"
#include "sound/film_speech.h"

namespace tarvex::cli {
namespace {

// Standard input is read and written in pieces of this size, so that a pipeline of any length
// runs in fixed memory.
constexpr size_t kStreamPieceSize = size_t{64} << 10;

void ShiftStream(const Request& request, std::istream& in, std::ostream& out) {
  SubtitleStreamShifter shifter(request.change, kTextSampleLength, Reading::kByContent);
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
  // What streamed through is gone by now; the status and the message still say that it held
  // nothing the command understood.
  if (shifter.stamps_found() == 0) throw NoStampsError();
}

// The reference's cues: a subtitle file's, or, where it is not text, the speech in a film.
std::vector<CueSpan> ReadReference(const Request& request, SpeechFinder find_speech,
                                   std::ostream& err, bool err_is_terminal) {
  const std::filesystem::path path = PathOfUtf8(*request.reference);
  try {
    return DialogueSpans(ReadSubtitleCues(path));
  } catch (const NotTextError&) {
    // Not subtitles: a film, or a file that is neither, which the film reader says.
  } catch (const NoStampsError&) {
    // Text, or what passes for it at its start (a short document), with no cue: the film reader
    // says it is neither, as it says of any other file.
  }
  sound::SpeechSearch search;
  search.audio_stream = request.audio_stream;
  if (err_is_terminal) search.progress = ProgressBar(err);
  return find_speech(path, search);
}

// A rewrite in place of the file that an earlier run began and did not finish: a dry run names it
// and changes nothing; any other run puts the old text back, says so, and goes on.
class CutShortError : public ShiftError {
 public:
  explicit CutShortError(const std::filesystem::path& backup)
      : ShiftError("an earlier run was cut short while rewriting it; its old text waits whole in " +
                   PathForMessage(backup) +
                   ", which a run without --dry-run puts back; nothing was changed") {}
};

// One run of the command: the request, and where it speaks.
class Run {
 public:
  Run(const Request& request, std::istream& in, std::ostream& out, std::ostream& err,
      SpeechFinder find_speech, bool err_is_terminal)
      : request_(request),
        in_(in),
        out_(out),
        err_(err),
        find_speech_(find_speech),
        err_is_terminal_(err_is_terminal) {}

  int Status() {
    if (request_.reference) {
      try {
        reference_ = ReadReference(request_, find_speech_, err_, err_is_terminal_);
      } catch (const std::exception& error) {
        Say(*request_.reference, ReasonOf(error));
        return kSomeFailed;
      }
    }
    int status = kAllShifted;
    std::vector<std::filesystem::path> done;
    for (const std::string& file : request_.files) {
      if (NamedBefore(file, done)) continue;
      try {
        File(file);
      } catch (const NotTextError& error) {
        Say(file, request_.reference ? SwappedHint(file, error) : std::string(error.what()));
        status = kSomeFailed;
      } catch (const std::exception& error) {
        Say(file, ReasonOf(error));
        status = kSomeFailed;
      }
    }
    out_.flush();
    return status;
  }

 private:
  // "tarvex-shift: FILE: what".
  void Say(const std::string& file, const std::string& what) {
    const std::string shown = file == kStandardStreams ? file : PathForMessage(PathOfUtf8(file));
    err_ << kName << ": " << shown << ": " << what << '\n';
  }

  // A file named again, by the same name or another of the same file, is done once. A name that
  // resolves to one seen before is the same file; a file of one hard link has no other name, so
  // only the files of several are compared with each other, which keeps a batch of a thousand
  // files from stating them a million times.
  bool NamedBefore(const std::string& file, std::vector<std::filesystem::path>& done) {
    if (file == kStandardStreams) return false;
    const std::filesystem::path path = PathOfUtf8(file);
    std::error_code error;
    [[maybe_unused]] const uintmax_t links = std::filesystem::hard_link_count(path, error);
    if (error) return false;  // a missing file is named as such, each time
#if defined(_WIN32)
    // Windows under Wine counts one link for every file: each is compared with every other.
    const bool several = true;
#else
    const bool several = links > 1;
#endif
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    const bool seen =
        (!error && !seen_.insert(resolved).second) ||
        (several && std::any_of(done.begin(), done.end(), [&path](const auto& earlier) {
           std::error_code ignored;
           return std::filesystem::equivalent(earlier, path, ignored);
         }));
    if (seen) {
      Say(file, "named more than once; it is done once");
      return true;
    }
    if (several) done.push_back(path);
    return false;
  }

  void File(const std::string& file) {
    if (file == kStandardStreams) {
      ShiftStream(request_, in_, out_);
      return;
    }
    const std::filesystem::path path = PathOfUtf8(file);
    const auto tell = [this, &file](const CutShortRewrite& found) { SayCutShort(file, found); };
    if (!request_.reference) {
      Pinned(file,
             ShiftSubtitleFile(path, request_.change, Reading::kByContent, tell).stamps_pinned,
             false);
      return;
    }
    // The cues a match reads are those of the text a run would shift: a rewrite of it cut short
    // is dealt with (or, in a dry run, named) first.
    tell(request_.dry_run ? FindCutShortRewrite(path) : RecoverCutShortRewrite(path));
    Match(file, path);
  }

  // What a run found of a rewrite of the file cut short: the copies it left alone, and the old text
  // it put back, which a dry run only names, as the reason it changes nothing.
  void SayCutShort(const std::string& file, const CutShortRewrite& found) {
    for (const std::filesystem::path& copy : found.left_alone) {
      Say(file, PathForMessage(copy) +
                    " was left as it is: it is not a copy that a cut-short run on this file left "
                    "(it is stale, of another file, not whole, or the file changed since it was "
                    "made); look at it, then remove it");
    }
    if (found.put_back && request_.dry_run) throw CutShortError(*found.put_back);
    if (found.put_back) {
      Say(file, "an earlier run was cut short while rewriting it; its old text was put back from " +
                    PathForMessage(*found.put_back));
    }
  }

  // --match: the file laid over the reference, and changed unless it is a dry run.
  // The timing found is written only over the text it was found in: another run that changed the
  // file meanwhile (a second --match of it) makes this one refuse, where it would move it twice.
  void Match(const std::string& file, const std::filesystem::path& path) {
    std::string text;
    const std::vector<SubtitleCue> cues = ReadSubtitleCues(path, &text);
    const Alignment alignment = Align(DialogueSpans(cues), reference_);
    if (request_.dry_run) {
      // The very pass a run would make, its text let go: what it would pin is what a run pins.
      const ShiftReport report =
          PreviewShiftOfSubtitleFile(path, alignment.Change(), Reading::kByContent);
      out_ << PathForMessage(path) << ": would be changed: " << Described(alignment, cues) << '\n';
      Pinned(file, report.stamps_pinned, true);
      return;
    }
    const ShiftReport report =
        ShiftSubtitleFile(path, alignment.Change(), Reading::kByContent, {}, &text);
    out_ << PathForMessage(path) << ": " << Described(alignment, cues) << '\n';
    Pinned(file, report.stamps_pinned, false);
  }

  // Stamps whose new time fell before the start are at 00:00:00,000 now, which the user is told.
  void Pinned(const std::string& file, uint64_t stamps, bool would) {
    if (stamps == 0) return;
    const char* was = stamps == 1 ? "was" : "were";
    Say(file,
        Counted(stamps, "stamp", "stamps") +
            (would ? std::string(" would fall before the start and be set to 00:00:00,000")
                   : std::string(" fell before the start and ") + was + " set to 00:00:00,000"));
  }

  // A file that is not text among the files to match is likely the film, given where the
  // reference should be.
  std::string SwappedHint(const std::string& file, const NotTextError& error) const {
    return std::string(error.what()) +
           " (if it is the film, it goes after --match: " + std::string(kName) + " --match " +
           file + " " + *request_.reference + ")";
  }

  const Request& request_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  SpeechFinder find_speech_;
  bool err_is_terminal_;
  std::vector<CueSpan> reference_;
  std::set<std::filesystem::path> seen_;  // the files done, their links resolved
};

}  // namespace

int RunShiftCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, SpeechFinder find_speech, bool err_is_terminal) {
  std::optional<Request> request;
  try {
    request = ReadRequest(args, out);
    if (!request) return kAllShifted;
  } catch (const UsageError& error) {
    err << kName << ": " << error.what() << '\n'
        << "Usage: " << kName << " [OPTION]... [AMOUNT] FILE... (see " << kName << " --help)\n";
    return kUsageError;
  }
  return Run(*request, in, out, err, find_speech, err_is_terminal).Status();
}

}  // namespace tarvex::cli
