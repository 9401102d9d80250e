// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/shift_command.h"

#include <algorithm>
#include <cstdint>
#include <exception>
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
#include "cli/reference.h"
#include "cli/wording.h"
#include "core/cue_reader.h"
#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"
#include "sound/film_error.h"
#include "sound/film_speech.h"
#include "sound/film_subtitles.h"

namespace tarvex::cli {
namespace {

// Standard input is read and written in chunks of this size, so that a pipeline of any length
// runs in fixed memory.
constexpr size_t kStreamChunkSize = size_t{64} << 10;

void ShiftStream(const Request& request, std::istream& in, std::ostream& out) {
  SubtitleStreamShifter shifter(request.change, kTextSampleLength, Reading::kByContent);
  const auto chunk = std::make_unique<char[]>(kStreamChunkSize);
  std::string shifted;
  while (in.read(chunk.get(), kStreamChunkSize) || in.gcount() > 0) {
    shifted.clear();
    shifter.AppendShifted(std::string_view(chunk.get(), static_cast<size_t>(in.gcount())), shifted);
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
      FilmReader film_reader, bool err_is_terminal)
      : request_(request),
        in_(in),
        out_(out),
        err_(err),
        film_reader_(film_reader),
        err_is_terminal_(err_is_terminal) {}

  int Status() {
    if (request_.reference) {
      try {
        sound::SpeechSearch search;
        if (err_is_terminal_) search.progress = ProgressBar(err_);
        reference_ = ReadReference(PathOfUtf8(*request_.reference), request_.subtitle_stream,
                                   request_.audio_stream, film_reader_, search);
      } catch (const std::exception& error) {
        Say(*request_.reference, ReasonOf(error));
        return kSomeFailed;
      }
    }
    int status = kAllShifted;
    const std::vector<bool> repeated = NamedBefore(request_.files);
    for (size_t i = 0; i < request_.files.size(); ++i) {
      const std::string& file = request_.files[i];
      if (repeated[i]) {
        Say(file, "named more than once; it is done once");
        continue;
      }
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

  // Which of `files` name a file named before them, by the same name or another (a hard link, a
  // symbolic link, a folder mounted twice): each is done once. Known by their identities, looked
  // up once and before any is shifted, as a shift that replaces a file gives it another.
  static std::vector<bool> NamedBefore(const std::vector<std::string>& files) {
    std::vector<bool> repeated(files.size(), false);
    std::set<FileKey> seen;
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i] == kStandardStreams) continue;
      // A missing file is named as such, each time.
      if (const std::optional<FileKey> key = FileKeyOf(PathOfUtf8(files[i]))) {
        repeated[i] = !seen.insert(*key).second;
      }
    }
    return repeated;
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
    const align::Alignment alignment = Aligned(align::DialogueSpans(cues));
    // A file in time is left byte for byte, and said to be.
    if (alignment.ChangesNothing()) {
      out_ << PathForMessage(path) << ": already in time"
           << (reference_.stream.empty() ? "" : ", against " + reference_.stream)
           << "; nothing was changed\n";
      return;
    }
    if (request_.dry_run) {
      // The very pass a run would make, its text let go: what it would pin is what a run pins.
      const ShiftReport report =
          PreviewShiftOfSubtitleFile(path, alignment.Change(), Reading::kByContent);
      out_ << PathForMessage(path)
           << ": would be changed: " << Described(alignment, cues, reference_.stream) << '\n';
      Pinned(file, report.stamps_pinned, true);
      return;
    }
    const ShiftReport report =
        ShiftSubtitleFile(path, alignment.Change(), Reading::kByContent, {}, &text);
    out_ << PathForMessage(path) << ": " << Described(alignment, cues, reference_.stream) << '\n';
    Pinned(file, report.stamps_pinned, false);
  }

  align::Alignment Aligned(const std::vector<CueSpan>& spans) const {
    return AlignedTo(spans, reference_);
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
  FilmReader film_reader_;
  bool err_is_terminal_;
  Reference reference_;
};

}  // namespace

int RunShiftCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, FilmReader film_reader, bool err_is_terminal) {
  std::optional<Request> request;
  try {
    request = ReadRequest(args, out);
    if (!request) return kAllShifted;
  } catch (const UsageError& error) {
    err << kName << ": " << error.what() << '\n'
        << "Usage: " << kName << " [OPTION]... [AMOUNT] FILE... (see " << kName << " --help)\n";
    return kUsageError;
  }
  return Run(*request, in, out, err, film_reader, err_is_terminal).Status();
}

}  // namespace tarvex::cli
