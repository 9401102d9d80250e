// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "cli/amount.h"
#include "core/time_mapping.h"

#ifndef TARVEX_VERSION
// Turns the command line into one checked Request, or throws a UsageError that says what is wrong
// with it. ReadOptions first gathers the arguments into Options, refusing a value that is
// malformed or given too often; MakeRequest then checks how the options go together and builds the
// change and the list of files, leaving --match to MakeMatchRequest. Rules about combinations wait
// for the second step, so options and operands may come in mixed order. --help and --version end
// the first step early, with their text written and no Request made.
#define TARVEX_VERSION "unknown"
#endif

namespace tarvex::cli {
namespace {

// Both texts end in a line break, so the '\n' that ReadOptions writes between them leaves a blank
// line. The option names are spelled out here by hand and have to be kept in step with the
// branches of ReadOptions.
constexpr std::string_view kUsageHint =
    "Usage: tarvex-shift [--back] [--from TIME] AMOUNT FILE...\n"
    "       tarvex-shift [--from TIME] (--fps FROM:TO | --sync OLD=NEW [--sync OLD=NEW]) FILE...\n"
    "       tarvex-shift [--dry-run] [--audio-stream N | --subtitle-stream N] --match REFERENCE "
    "FILE...\n";

constexpr std::string_view kHelp =
    "Moves every time stamp of each subtitle FILE (SRT, WebVTT or ASS/SSA, told by content) and\n"
    "writes the result back over the same file, replacing it in one atomic step (or, where a new\n"
    "file could not keep its hard links, owner or ACLs, rewriting it with its old text kept\n"
    "until the new is on the disk). Only the stamps change, each in its own form.\n"
    "\n"
    "  AMOUNT             move every stamp later by AMOUNT, or earlier with --back\n"
    "  --back             move the stamps earlier\n"
    "  --fps FROM:TO      the subtitles were timed for FROM frames a second and the film runs\n"
    "                     at TO: every time is multiplied by FROM/TO\n"
    "  --sync OLD=NEW     the cue at OLD belongs at NEW: every time moves by NEW - OLD; given\n"
    "                     twice, the times are stretched so that both cues land where they\n"
    "                     belong\n"
    "  --from TIME        change only the cues at TIME or later (after a break or a cut)\n"
    "  --match REFERENCE  find the timing by itself: lay each FILE's cues over those of\n"
    "                     REFERENCE, a subtitle file that is right for the film (any format,\n"
    "                     any language), or, where it is the film itself, over its own\n"
    "                     subtitle stream (text or pictures) with the most cues (not a forced\n"
    "                     one), or else over the speech in its sound: an offset, a frame-rate\n"
    "                     change and breaks together\n"
    "  --audio-stream N   with --match and a film, listen to its audio stream N (from 0)\n"
    "                     rather than its default one, and not to its subtitle streams\n"
    "  --subtitle-stream N\n"
    "                     with --match and a film, lay the files over its subtitle stream N\n"
    "                     (from 0 among its subtitle streams)\n"
    "  --dry-run          with --match, say what would be done and change nothing\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "AMOUNT and TIME are [[H:]M:]S[.fff]: 2.5, 2,5, 1:30, 0:01:30.250 or 1:00:00, the fraction a\n"
    "decimal fraction of a second; a stamp copied from a file, 00:21:30,500, reads as it stands.\n"
    "FROM and TO are frame rates as written: 23.976, 24, 25, 29.97. Stamps that would fall\n"
    "before the start become 00:00:00,000. FILE '-' shifts standard input to standard output.\n"
    "\n"
    "Examples:\n"
    "  tarvex-shift 2.5 Season1/*.srt       every episode 2.5 seconds later\n"
    "  tarvex-shift --fps 25:23.976 film.srt\n"
    "                                       timed for a 25 fps release, the film runs at 23.976\n"
    "  tarvex-shift --from 21:30 --back 4 film.srt\n"
    "                                       4 seconds earlier after the advert break at 00:21:30\n"
    "  tarvex-shift --sync 00:01:02,500=00:01:04,100 --sync 01:31:10,000=01:33:52,700 film.srt\n"
    "                                       two cues read off the film, and where they belong\n"
    "  tarvex-shift --fps 25:23.976 film.ass\n"
    "                                       the Start and End of every event, stretched\n"
    "  tarvex-shift --match film.en.srt film.ru.srt\n"
    "                                       timed like the English file that fits the film\n"
    "  tarvex-shift --match film.mkv film.srt\n"
    "                                       timed to where people speak in the film\n"
    "\n"
    "A file that fails, or holds no stamp to change, is named with its message and left as it\n"
    "was; the others are still shifted. With --match, a file whose cues do not clearly fit the\n"
    "reference's is named with the reason and left as it was; each file done is named with\n"
    "what was done to it. Exit status: 0 when all files were shifted, 1 when any failed, 2 for\n"
    "a usage error.\n";

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A time on the command line: the AMOUNT syntax, of which a stamp's HH:MM:SS,mmm is a case.
int64_t ReadTime(std::string_view text) {
  // Zero is a time like any other, so the test is for a missing result and not for 0.
  const std::optional<int64_t> millis = MillisOfAmount(text);
  if (!millis) {
    throw UsageError(Quoted(text) + " is not a time ([[H:]M:]S[.fff] or HH:MM:SS,mmm)");
  }
  return *millis;
}

TimeMapping ReadFrameRates(std::string_view text) {
  const size_t colon = text.find(':');
  std::optional<FrameRate> from;
  std::optional<FrameRate> to;
  if (colon != std::string_view::npos) {
    from = ParseFrameRate(text.substr(0, colon));
    to = ParseFrameRate(text.substr(colon + 1));
  }
  // A missing colon leaves both rates empty, and so ends in the same message as a rate that cannot
  // be read.
  if (!from || !to) {
    throw UsageError(Quoted(text) +
                     " is not two frame rates FROM:TO, each above 0 and at most 1000 (25:23.976)");
  }
  // "25:23.976" stretches by 25/23.976, about 1.043: a cue at 1:00:00 lands near 1:02:34.
  return TimeMapping::FrameRates(*from, *to);
}

// One --sync value, both times in milliseconds: the cue now at old_time belongs at new_time.
struct SyncPoint {
  int64_t old_time;
  int64_t new_time;
};

SyncPoint ReadSyncPoint(std::string_view text) {
  // The split is at the first '='; a second one would stay in the NEW part, which ReadTime
  // refuses.
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) throw UsageError(Quoted(text) + " is not OLD=NEW");
  return {ReadTime(text.substr(0, equals)), ReadTime(text.substr(equals + 1))};
}

// Needs one or two points, as the first is read without a check. ReadOptions refuses a third, and
// MakeRequest calls this only when --sync was given.
TimeMapping MappingOfSyncPoints(const std::vector<SyncPoint>& points) {
  // One point can only move the times: 1:00=1:02.5 is 62500 - 60000, an offset of 2500 ms.
  if (points.size() == 1) return TimeMapping::Offset(points[0].new_time - points[0].old_time);
  const SyncPoint& a = points[0];
  const SyncPoint& b = points[1];
  if (a.old_time == b.old_time) throw UsageError("the two --sync points have the same OLD time");
  // The order within OLD is compared with the order within NEW, so the later point may be given
  // first. Equal NEW times need their own test: when the first OLD is the later one, both
  // comparisons are false and would seem to agree.
  if ((a.old_time < b.old_time) != (a.new_time < b.new_time) || a.new_time == b.new_time) {
    throw UsageError("the two --sync points must keep their order: the later OLD at the later NEW");
  }
  // The checks above leave a stretch greater than zero: 0:10=0:20 with 1:10=1:50 turns 60 s into
  // 90 s, 1.5 times.
  return TimeMapping::TwoPoints(a.old_time, a.new_time, b.old_time, b.new_time);
}

// A stream's number, from 0: `kind` is "audio" or "subtitle".
int ReadStreamNumber(std::string_view text, std::string_view kind) {
  int number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars succeeds on a leading number and stops there, so the end is compared too: "2x"
  // would otherwise read as 2. It also accepts a minus sign, hence the test for a negative number;
  // an empty text or one too large for int comes back as an error.
  if (error != std::errc() || end != text.data() + text.size() || number < 0) {
    throw UsageError(Quoted(text) + " is not " + (kind == "audio" ? "an " : "a ") +
                     std::string(kind) + " stream's number (0, 1, 2...)");
  }
  return number;
}

// The options as given, before they are checked against each other.
struct Options {
  bool back = false;
  // Optional, here and below, so that a given zero (--from 0, stream 0) differs from an option
  // that was not given.
  std::optional<int64_t> from;
  std::optional<TimeMapping> frame_rates;
  // At most two, in the order given.
  std::vector<SyncPoint> sync_points;
  std::optional<std::string> match;
  std::optional<int> audio_stream;
  std::optional<int> subtitle_stream;
  bool dry_run = false;
  // Whatever is no option, in the order given: the files, with AMOUNT before them when neither
  // --match, --fps nor --sync is used.
  std::vector<std::string> operands;
};

// Reads "--name VALUE" or "--name=VALUE" at args[i]; none when args[i] is another option.
std::optional<std::string_view> OptionValue(const std::vector<std::string>& args, size_t& i,
                                            std::string_view name) {
  // The result is a view into args, so it must not outlive them; ReadOptions copies or converts
  // what it keeps.
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 == args.size()) throw UsageError(std::string(name) + " needs a value");
    // Moves the caller's index onto the value, so that the loop in ReadOptions does not read it
    // again as an argument of its own.
    return args[++i];
  }
  // The '=' must follow the name directly, so a longer name that merely begins the same way is not
  // taken for this option.
  if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Reads the arguments; std::nullopt when they asked for help or the version, already written.
std::optional<Options> ReadOptions(const std::vector<std::string>& args, std::ostream& out) {
  Options options;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This test comes first because "--" makes operands of all that follows, and because a lone
    // "-" is an operand despite its dash: after "--", a name like -x.srt is a file.
    if (options_end || arg == kStandardStreams || !arg.starts_with('-')) {
      options.operands.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--back") {
      options.back = true;
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--help") {
      out << kUsageHint << '\n' << kHelp;
      // Arguments after this one are not looked at, but a mistake in one before it has already
      // thrown.
      return std::nullopt;
    } else if (arg == "--version") {
      out << kName << ' ' << TARVEX_VERSION << '\n';
      return std::nullopt;
    } else if (const auto value = OptionValue(args, i, "--from")) {
      if (options.from) throw UsageError("--from is given twice");
      // "21:30" is kept as 1290000.
      options.from = ReadTime(*value);
    } else if (const auto value = OptionValue(args, i, "--fps")) {
      if (options.frame_rates) throw UsageError("--fps is given twice");
      options.frame_rates = ReadFrameRates(*value);
    } else if (const auto value = OptionValue(args, i, "--match")) {
      if (options.match) throw UsageError("--match is given twice");
      // "--match --dry-run film.mkv f.srt" would take the option for the reference and the
      // film for a file to match: an option where the reference belongs is a slip, never a
      // reference. Standard input ("-") is told apart below; a file whose name starts with '-'
      // is still reached as ./NAME or --match=NAME.
      if (arg == "--match" && value->starts_with('-') && *value != kStandardStreams) {
        throw UsageError("--match needs a REFERENCE first, not the option " + Quoted(*value) +
                         " (a file of that name is ./" + std::string(*value) + ")");
      }
      options.match = std::string(*value);
    } else if (const auto value = OptionValue(args, i, "--audio-stream")) {
      if (options.audio_stream) throw UsageError("--audio-stream is given twice");
      options.audio_stream = ReadStreamNumber(*value, "audio");
    } else if (const auto value = OptionValue(args, i, "--subtitle-stream")) {
      if (options.subtitle_stream) throw UsageError("--subtitle-stream is given twice");
      options.subtitle_stream = ReadStreamNumber(*value, "subtitle");
    } else if (const auto value = OptionValue(args, i, "--sync")) {
      // Tested before the value is read, so a third --sync gets this message even when its value
      // is malformed.
      if (options.sync_points.size() == 2) throw UsageError("--sync is given more than twice");
      options.sync_points.push_back(ReadSyncPoint(*value));
    } else if (MillisOfAmount(std::string_view(arg).substr(1))) {
      // "-3": an amount meant to go back.
      throw UsageError(Quoted(arg) + " is not an option: to move the stamps earlier, give --back " +
                       arg.substr(1));
    } else {
      // Also reached by "--fps5", where no '=' follows the name. A mistyped option is thus refused
      // and not taken for a file.
      throw UsageError("unknown option " + Quoted(arg));
    }
  }
  return options;
}

// An amount where the first file should be is a mistake, unless such a file is there.
bool StartsWithAnAmount(const Options& options) {
  // The operands must not be empty, which both callers check first.
  const std::string& first = options.operands.front();
  // With an error code, exists() does not throw: a path that cannot be looked up counts as not
  // there, and the amount is then reported as a mistake. A file or folder really named "24" is let
  // through as an operand.
  std::error_code ignored;
  return first != kStandardStreams && MillisOfAmount(first) &&
         !std::filesystem::exists(PathOfUtf8(first), ignored);
}

// --match: the files, each to be laid over the reference.
Request MakeMatchRequest(const Options& options) {
  if (options.back || options.from || options.frame_rates || !options.sync_points.empty()) {
    throw UsageError("--match excludes AMOUNT, --back, --fps, --sync and --from");
  }
  // Has to stay ahead of StartsWithAnAmount, which reads the first operand unchecked.
  if (options.operands.empty()) throw UsageError("missing FILE");
  if (StartsWithAnAmount(options)) throw UsageError("AMOUNT does not go with --match");
  // Only the bare name counts as standard input, both as the reference and among the files; "./-"
  // still reaches a file of that name.
  if (*options.match == kStandardStreams ||
      std::find(options.operands.begin(), options.operands.end(), kStandardStreams) !=
          options.operands.end()) {
    throw UsageError("--match reads files, not standard input");
  }
  // One reference: the film's sound or one of its subtitle streams.
  if (options.audio_stream && options.subtitle_stream) {
    throw UsageError("--audio-stream and --subtitle-stream exclude each other");
  }
  // The change is left as constructed: with --match the timing comes from the reference, not from
  // the command line.
  Request request;
  request.reference = options.match;
  request.audio_stream = options.audio_stream;
  request.subtitle_stream = options.subtitle_stream;
  request.dry_run = options.dry_run;
  request.files = options.operands;
  return request;
}

// The change and the files the options ask for.
Request MakeRequest(const Options& options) {
  // Past this point --match is known to be absent, so the options that need it are errors.
  if (options.match) return MakeMatchRequest(options);
  if (options.dry_run) throw UsageError("--dry-run goes with --match");
  if (options.audio_stream) throw UsageError("--audio-stream goes with --match");
  if (options.subtitle_stream) throw UsageError("--subtitle-stream goes with --match");
  // Decides how the operands are read: with --fps or --sync they are all files, otherwise the
  // first is AMOUNT.
  const bool mapped = options.frame_rates || !options.sync_points.empty();
  if (options.frame_rates && !options.sync_points.empty()) {
    throw UsageError("--fps and --sync exclude each other");
  }
  // A mapping carries its direction in its own numbers: a NEW earlier than its OLD already moves
  // the cues back.
  if (mapped && options.back) throw UsageError("--back goes with AMOUNT, not with --fps or --sync");
  Request request;
  std::vector<std::string>::const_iterator files = options.operands.begin();
  if (mapped) {
    if (options.operands.empty()) throw UsageError("missing FILE");
    if (StartsWithAnAmount(options)) throw UsageError("AMOUNT does not go with --fps or --sync");
    const TimeMapping mapping =
        options.frame_rates ? *options.frame_rates : MappingOfSyncPoints(options.sync_points);
    // A mapping that sends a cue at one second past the latest time a stamp may hold fails
    // every real file: said at once, before any file is read.
    if (const int64_t one_second = mapping.Map(1'000); one_second > kLatestStampMillis) {
      // For example, --sync 0=0 with --sync 0.001=99:59:59.999 stretches 359999999 times, so one
      // second becomes 359999999000 ms, reported as 99999 hours.
      throw UsageError("the times would be stretched past 9999:59:59,999 (one second to " +
                       std::to_string(one_second / 3'600'000) + " hours)");
    }
    request.change = StampChange(mapping);
  } else {
    if (options.operands.empty()) throw UsageError("missing AMOUNT and FILE");
    // "2.5" gives 2500. The amount itself has no sign, as MillisOfAmount refuses a minus; --back
    // alone sets the direction below.
    const std::optional<int64_t> amount = MillisOfAmount(options.operands.front());
    if (!amount) {
      const std::string& first = options.operands.front();
      std::error_code ignored;
      // The file is looked up only to choose the message, since both ways throw. An operand that
      // reads as an amount never gets here, even if a file has that name.
      if (std::filesystem::is_regular_file(PathOfUtf8(first), ignored)) {
        throw UsageError("missing AMOUNT: " + Quoted(first) +
                         " is a file, and the amount comes before the files (" +
                         std::string(kName) + " 2.5 " + first + ")");
      }
      throw UsageError(Quoted(first) + " is not an amount ([[H:]M:]S[.fff])");
    }
    if (options.operands.size() < 2) throw UsageError("missing FILE");
    request.change =
        StampChange(AmountShift{*amount, options.back ? Direction::kBack : Direction::kForward});
    // Steps over AMOUNT, so that only files are copied below; the size check above makes sure at
    // least one is left.
    ++files;
  }
  // Has to follow the branches above: each assigns a whole new change, which would discard a start
  // time set earlier.
  if (options.from) request.change.From(*options.from);
  request.files.assign(files, options.operands.end());
  return request;
}

}  // namespace

// Goes through char8_t because a path made from plain char is read in the platform's own narrow
// encoding, which on Windows need not be UTF-8, while char8_t text is UTF-8 by definition.
std::filesystem::path PathOfUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// An empty result means that --help or --version has been answered on out and there is nothing to
// run; wrong usage leaves as a UsageError instead.
std::optional<Request> ReadRequest(const std::vector<std::string>& args, std::ostream& out) {
  const std::optional<Options> options = ReadOptions(args, out);
  if (!options) return std::nullopt;
  return MakeRequest(*options);
}

}  // namespace tarvex::cli
