// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/shift_command.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "core/shift_subtitles.h"
#include "core/stamp_change.h"
#include "core/stamp_layout.h"
#include "core/subtitle_stream.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "testing/cue_timings.h"
#include "testing/temp_folder.h"
#include "tests/cli/command_run.h"

namespace tarvex::cli {
namespace {

using testing_support::kCue;
using testing_support::kCueOneSecondLater;

TEST_F(ShiftCommand, ShiftsEveryFileQuietly) {
  WriteFile(folder_ / "e01.srt", kCue);
  // A name with a space and non-ASCII letters must survive the way from argument to opened file.
  WriteFile(folder_ / "серия 2.srt", kCue);
  const Outcome run = RunCommand({"1", PathOf("e01.srt"), PathOf("серия 2.srt")});
  EXPECT_EQ(run.status, kAllShifted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(folder_ / "e01.srt"), kCueOneSecondLater);
  EXPECT_EQ(ReadFile(folder_ / "серия 2.srt"), kCueOneSecondLater);
}

TEST_F(ShiftCommand, BackMovesEarlier) {
  WriteFile(folder_ / "e01.srt", kCueOneSecondLater);
  // "1.000" is the same amount as the plain "1" used above, here with its fraction written out,
  // and it exactly undoes that shift.
  EXPECT_EQ(RunCommand({"--back", "1.000", PathOf("e01.srt")}).status, kAllShifted);
  EXPECT_EQ(ReadFile(folder_ / "e01.srt"), kCue);
}

TEST_F(ShiftCommand, AFailingFileIsNamedAndKeptWhileTheOthersAreShifted) {
  // Looks enough like a stamp to be read as one: after "10:30:00," a space stands where the
  // milliseconds should start, and that space is what the error message quotes.
  const std::string bad = "1\r\nat 10:30:00, we left\r\n";
  WriteFile(folder_ / "a.srt", kCue);
  WriteFile(folder_ / "b.srt", bad);
  WriteFile(folder_ / "c.srt", kCue);
  // The bad file stands in the middle, so the run has to keep the work done before it and also
  // carry on after it.
  const Outcome run = RunCommand({"1", PathOf("a.srt"), PathOf("b.srt"), PathOf("c.srt")});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("b.srt") + ": ' ' is not a valid integer value\n");
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), kCueOneSecondLater);
  EXPECT_EQ(ReadFile(folder_ / "b.srt"), bad);
  EXPECT_EQ(ReadFile(folder_ / "c.srt"), kCueOneSecondLater);
  // The folder holds the same three names as before, so neither the rewrites nor the failure leave
  // a temporary or backup file behind.
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.srt", "b.srt", "c.srt"}));
}

// A file that cannot be opened or written is named with the system's reason, in words of ours;
// the window keeps its own message, which says none.
TEST_F(ShiftCommand, AFileThatCannotBeOpenedOrWrittenIsNamedWithTheReason) {
  std::filesystem::create_directory(folder_ / "season");
  WriteFile(folder_ / "read-only.srt", kCue);
  std::filesystem::permissions(folder_ / "read-only.srt", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read);
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"missing.srt", "cannot be opened: there is no such file"},
      {"season", "cannot be opened: it is a folder"},
      {"read-only.srt", "cannot be written: the file is read-only"},
  };
  for (const auto& c : cases) {
    const Outcome run = RunCommand({"1", PathOf(c.name)});
    EXPECT_EQ(run.status, kSomeFailed);
    EXPECT_EQ(run.err, "tarvex-shift: " + PathOf(c.name) + ": " + c.reason + "\n");
  }
  EXPECT_EQ(ReadFile(folder_ / "read-only.srt"), kCue);
}

// Mistakes a user is likely to make are named with what was likely meant.
TEST_F(ShiftCommand, SaysWhatWasLikelyMeant) {
  WriteFile(folder_ / "a.srt", kCue);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{PathOf("a.srt")},
       "missing AMOUNT: '" + PathOf("a.srt") +
           "' is a file, and the amount comes before the files (tarvex-shift "
           "2.5 " +
           PathOf("a.srt") + ")"},
      {{"-3", PathOf("a.srt")}, "'-3' is not an option: to move the stamps earlier, give --back 3"},
      {{"-1:30", PathOf("a.srt")},
       "'-1:30' is not an option: to move the stamps earlier, give --back 1:30"},
  };
  for (const auto& c : cases) {
    const Outcome run = RunCommand(c.args);
    EXPECT_EQ(run.status, kUsageError);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tarvex-shift: " + c.message);
  }
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), kCue);
}

// `text` as UTF-16 after its byte-order mark, little end first.
std::string Utf16Le(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char c : text) bytes += {c, '\0'};
  return bytes;
}

// An amount moves the stamps by exactly what the window's fixed shift by the same time, written
// as an offset stamp, does, in every format and path: the usual timing line, stamps whose fields
// run past a clock's (each corrected by one carry or borrow only), signs, blanks and hexadecimal
// fields, stamps pinned at zero, hours past two digits; SRT with dots, WebVTT, ASS, UTF-16.
TEST(ShiftCommandAmount, MovesTheStampsAsTheOffsetStampOfTheSameTime) {
  const struct {
    const char* amount;
    const char* offset_stamp;
  } amounts[] = {
      {"1:30", "00:01:30,0"},
      {"2,5", "00:00:02,500"},
      {"2.5", "00:00:02,500"},
      {"0:01:30.250", "00:01:30,250"},
      {"90", "00:01:30,0"},
      {"75:00", "01:15:00,0"},
      {"2.05", "00:00:02,50"},
      {"2.005", "00:00:02,5"},
      {"0", "00:00:00,0"},
      {"99:59:59.999", "99:59:59,999"},
      {"00:00:59,999", "00:00:59,999"},
  };
  const std::string texts[] = {
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\n00:59:58,999 --> 01:00:00,000\n"
      "odd\n00:00:99,000 --> 00:75:00,000\nsigned 00:-1:05,000 --> 00: 5:x9,-99\n"
      "short 00:00:00,4 --> 00:00:00,04\nlate 99:00:00,000 --> 99:59:59,999\n",
      "1\n00:00:01.000 --> 00:00:02.000\nHello\n\n2\n00:59:59.999 --> 01:00:00.000\nBye\n",
      "WEBVTT\n\n00:01.000 --> 00:02.500\nHello\n\n01:59:59.999 --> 02:00:00.000\nBye\n",
      "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.55,x\n"
      "Dialogue: 0,9:59:59.99,10:00:00.00,y\n",
      Utf16Le("1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n"),
  };
  for (const auto& a : amounts) {
    for (const bool back : {false, true}) {
      for (const std::string& text : texts) {
        const StampChange same(a.offset_stamp, back ? Direction::kBack : Direction::kForward);
        SubtitleStreamShifter shifter(same, kTextSampleLength, Reading::kByContent);
        std::string expected;
        shifter.AppendShifted(text, expected);
        shifter.AppendFinished(expected);
        std::vector<std::string> args = {a.amount, "-"};
        if (back) args.insert(args.begin(), "--back");
        const Outcome run = RunCommand(args, text);
        EXPECT_EQ(run.status, kAllShifted) << a.amount << " " << back << " " << run.err;
        EXPECT_EQ(run.out, expected) << a.amount << (back ? " back" : "") << " of " << text;
      }
    }
  }
  // And as a file shows it: 2.5 s later, 1:30 earlier, and fields past a clock's corrected by
  // one carry each, not worked out as a time.
  EXPECT_EQ(RunCommand({"2.5", "-"}, "00:00:01,000 --> 00:00:99,000\n").out,
            "00:00:03,500 --> 00:01:41,500\r\n");
  EXPECT_EQ(RunCommand({"59", "-"}, "00:00:01,000 --> 00:00:99,000\n").out,
            "00:01:00,000 --> 00:01:98,000\r\n");
  EXPECT_EQ(RunCommand({"--back", "1:30", "-"}, "00:01:00,000 --> 00:02:30,250\n").out,
            "00:00:00,000 --> 00:01:00,250\r\n");
}

// A file named again by another name, a hard link or a symbolic link to it, is shifted once.
TEST_F(ShiftCommand, ShiftsAFileOnceWhateverNamesItIsGivenBy) {
  WriteFile(folder_ / "a.srt", kCue);
  WriteFile(folder_ / "c.srt", kCue);
  std::filesystem::create_hard_link(folder_ / "a.srt", folder_ / "b.srt");
  std::vector<std::string> names = {PathOf("a.srt"), PathOf("c.srt"), PathOf("b.srt")};
#if !defined(_WIN32)
  std::filesystem::create_symlink(folder_ / "c.srt", folder_ / "link.srt");
  names.push_back(PathOf("link.srt"));
  // The test's folder mounted a second time (root alone may): a file of one link, by two names.
  const std::filesystem::path view = folder_.string() + "-view";
  std::filesystem::create_directory(view);
  const bool mounted =
      ::geteuid() == 0 && ::mount(folder_.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (mounted) names.push_back((view / "a.srt").string());
#endif
  std::vector<std::string> args = {"1"};
  args.insert(args.end(), names.begin(), names.end());
  const Outcome run = RunCommand(args);
#if !defined(_WIN32)
  if (mounted) ::umount2(view.c_str(), MNT_DETACH);
  std::filesystem::remove(view);
#endif
  EXPECT_EQ(run.status, kAllShifted);
  std::string said;
  for (size_t i = 2; i < names.size(); ++i) {
    said += "tarvex-shift: " + names[i] + ": named more than once; it is done once\n";
  }
  EXPECT_EQ(run.err, said);
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), kCueOneSecondLater);
  EXPECT_EQ(ReadFile(folder_ / "c.srt"), kCueOneSecondLater);
}

// Stamps pushed before the start are set to zero, as the window sets them, and the user is told
// how many; a file named twice is shifted once.
TEST_F(ShiftCommand, SaysHowManyStampsFellBeforeTheStartAndShiftsAFileOnce) {
  WriteFile(folder_ / "a.srt",
            std::string(kCue) + "\r\n2\r\n01:00:01,000 --> 01:00:04,000\r\nLater\r\n");
  const Outcome back = RunCommand({"--back", "0:00:05", PathOf("a.srt"), PathOf("a.srt")});
  EXPECT_EQ(back.status, kAllShifted);
  EXPECT_EQ(back.err, "tarvex-shift: " + PathOf("a.srt") +
                          ": 2 stamps fell before the start and were set to 00:00:00,000\n"
                          "tarvex-shift: " +
                          PathOf("a.srt") +
                          ": named more than once; it is "
                          "done once\n");
  EXPECT_EQ(ReadFile(folder_ / "a.srt"),
            "1\r\n00:00:00,000 --> 00:00:00,000\r\nHello\r\n\r\n2\r\n00:59:56,000 --> "
            "00:59:59,000\r\nLater\r\n");
}

// Standard input passes to standard output in chunks, so a long stream shifts as a whole file.
TEST(ShiftCommandStream, ShiftsStandardInputToStandardOutput) {
  std::string input;
  std::string expected;
  // Both strings grow by one cue a turn, so the nth cue of the output can be compared with the nth
  // of the input. The loop ends at the first whole cue that reaches 300,000 bytes.
  while (input.size() < 300000) {
    input += kCue;
    expected += kCueOneSecondLater;
  }
  // "0:01" is no minutes and one second, the M:S form of the amount "1". The file name "-" stands
  // for standard input, and its result goes to standard output.
  const Outcome run = RunCommand({"0:01", "-"}, input);
  EXPECT_EQ(run.status, kAllShifted);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
}

// A file in which no stamp is found is not subtitles the command understood: refused, named,
// left byte for byte (its LF breaks too, which a rewrite would make CR LF), while a file whose
// stamps are found by any path (the usual timing line, a lone stamp, a line ending in LF, UTF-16,
// the other formats, stamps before --from) is done.
TEST_F(ShiftCommand, AFileWithoutStampsIsRefusedAndLeftAsItWas) {
  // Each text fails in its own way: nothing at all, a time that is no stamp, a timing line inside
  // a WebVTT NOTE, a Dialogue line under the styles section instead of [Events], and a Dialogue
  // line in an .srt that lacks the [Script Info] header ass.ass has below.
  const std::vector<std::pair<std::string, std::string>> kWithout = {
      {"empty.srt", ""},
      {"notes.txt", "Hello: world\nat 10h30 we left\n"},
      {"note.vtt", "WEBVTT\n\nNOTE 00:01.000 --> 00:02.000\n"},
      {"styles.ass", "[Script Info]\n[V4+ Styles]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n"},
      {"events.srt", "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\n"},
  };
  // The UTF-16 entry is a two-byte order mark and 12 characters of two bytes each, 26 bytes; the
  // length is given because the zero bytes would otherwise end the string. Its mark is a literal
  // of its own, since a hex escape would swallow the digit 0 that follows.
  const std::vector<std::pair<std::string, std::string>> kWith = {
      {"usual.srt", "00:00:01,000 --> 00:00:02,000\r\n"},
      {"lone.srt", "text 00:00:01,000\n"},
      {"dots.srt", "1\n00:00:01.000 --> 00:00:02.000\nHello\n"},
      {"vtt.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n"},
      {"ass.ass", "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n"},
      {"utf16.srt", std::string("\xFF\xFE"
                                "0\0000\000:\0000\0000\000:\0000\0001\000,\0000\0000\0000\000",
                                26)},
  };
  // All stamps here lie at or before 00:00:02, so with --from at one minute none of them moves. A
  // file must count as done because stamps were found in it, not because one changed.
  std::vector<std::string> args = {"--from", "1:00", "1"};
  for (const auto& [name, text] : kWithout) WriteFile(folder_ / name, text);
  for (const auto& [name, text] : kWith) WriteFile(folder_ / name, text);
  for (const auto& [name, text] : kWithout) args.push_back(PathOf(name.c_str()));
  for (const auto& [name, text] : kWith) args.push_back(PathOf(name.c_str()));
  const Outcome run = RunCommand(args);
  EXPECT_EQ(run.status, kSomeFailed);
  std::string refused;
  // Builds the expected messages in the order the files were passed. Comparing the whole error
  // text then also proves that no file of kWith was reported.
  for (const auto& [name, text] : kWithout) {
    refused +=
        "tarvex-shift: " + PathOf(name.c_str()) + ": no time stamps found; nothing was changed\n";
    EXPECT_EQ(ReadFile(folder_ / name), text) << name;
  }
  EXPECT_EQ(run.err, refused);
  // The stamp is before --from and stays, but the LF has become CR LF: this file was rewritten,
  // unlike the refused ones.
  EXPECT_EQ(ReadFile(folder_ / "lone.srt"), "text 00:00:01,000\r\n");
  EXPECT_EQ(Names(folder_).size(), kWithout.size() + kWith.size());
}

// A stream cannot be left as it was the way a file can: its text still reaches the output, with CR
// LF breaks, and the missing stamps show in the status and the message.
TEST(ShiftCommandStream, AStreamWithoutStampsIsReported) {
  const Outcome run = RunCommand({"1", "-"}, "Hello\n");
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.out, "Hello\r\n");
  EXPECT_EQ(run.err, "tarvex-shift: -: no time stamps found; nothing was changed\n");
}

TEST(ShiftCommandStream, AStreamThatIsNotTextIsRefused) {
  const Outcome run = RunCommand({"1", "-"}, std::string(1000, '\x01'));
  EXPECT_EQ(run.status, kSomeFailed);
  // The refusal comes before any output, so a program reading the pipe receives nothing.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tarvex-shift: -: The file is not text; nothing was changed\n");
}

TEST_F(ShiftCommand, UsageErrorsExitWithTwoAndAOneLineReasonAndTouchNoFile) {
  const char* const kHint =
      "Usage: tarvex-shift [OPTION]... [AMOUNT] FILE... (see tarvex-shift --help)\n";
  WriteFile(folder_ / "a.srt", kCue);
  const std::string a = PathOf("a.srt");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "missing AMOUNT and FILE"},
      {{"2.5"}, "missing FILE"},
      {{"1:60", a}, "'1:60' is not an amount ([[H:]M:]S[.fff])"},
      {{"--forward", "1", a}, "unknown option '--forward'"},
      {{"--fps", "25:23.976"}, "missing FILE"},
      {{"--fps", "25:23.976", "--sync", "1=2", a}, "--fps and --sync exclude each other"},
      {{"--back", "--fps", "25:24", a}, "--back goes with AMOUNT, not with --fps or --sync"},
      {{"--fps", "25:24", "2.5", a}, "AMOUNT does not go with --fps or --sync"},
      {{"--fps", "25:24", "--fps", "24:25", a}, "--fps is given twice"},
      {{"--fps", "0:25", a},
       "'0:25' is not two frame rates FROM:TO, each above 0 and at most 1000 (25:23.976)"},
      {{"--fps=-25:25", a},
       "'-25:25' is not two frame rates FROM:TO, each above 0 and at most 1000 (25:23.976)"},
      {{"--fps", "25", a},
       "'25' is not two frame rates FROM:TO, each above 0 and at most 1000 (25:23.976)"},
      {{"--fps"}, "--fps needs a value"},
      {{"--sync", "1:00", a}, "'1:00' is not OLD=NEW"},
      {{"--sync", "1:00=x", a}, "'x' is not a time ([[H:]M:]S[.fff] or HH:MM:SS,mmm)"},
      {{"--sync", "1=2", "--sync", "1=3", a}, "the two --sync points have the same OLD time"},
      {{"--sync", "1=5", "--sync", "2=4", a},
       "the two --sync points must keep their order: the later OLD at the later NEW"},
      {{"--sync", "1=2", "--sync", "3=4", "--sync", "5=6", a}, "--sync is given more than twice"},
      {{"--from", "1:60", "1", a}, "'1:60' is not a time ([[H:]M:]S[.fff] or HH:MM:SS,mmm)"},
      {{"--from", "1", "--from", "2", "1", a}, "--from is given twice"},
      {{"--sync", "0=0", "--sync", "0.001=99:59:59", a},
       "the times would be stretched past 9999:59:59,999 (one second to 99999 hours)"},
      {{"--match", a, "2.5", a}, "AMOUNT does not go with --match"},
      {{"--match", a, "--fps", "25:24", a},
       "--match excludes AMOUNT, --back, --fps, --sync and --from"},
      {{"--match", a, "--from", "1", a},
       "--match excludes AMOUNT, --back, --fps, --sync and --from"},
      {{"--match", a, "-"}, "--match reads files, not standard input"},
      {{"--match", a, "--match", a, a}, "--match is given twice"},
      {{"--match", a}, "missing FILE"},
      // An option where the reference belongs, whatever comes after it, is never taken for it.
      {{"--match", "--dry-run", a, a},
       "--match needs a REFERENCE first, not the option '--dry-run' (a file of that name is "
       "./--dry-run)"},
      {{"--match", "--dry-run", a},
       "--match needs a REFERENCE first, not the option '--dry-run' (a file of that name is "
       "./--dry-run)"},
      {{"--dry-run", "--match", "--audio-stream", "1", a, a},
       "--match needs a REFERENCE first, not the option '--audio-stream' (a file of that name "
       "is ./--audio-stream)"},
      {{"--match", "--", a, a},
       "--match needs a REFERENCE first, not the option '--' (a file of that name is ./--)"},
      {{"--match", "-3", a},
       "--match needs a REFERENCE first, not the option '-3' (a file of that "
       "name is ./-3)"},
      {{"--match", "--match", a, a},
       "--match needs a REFERENCE first, not the option '--match' (a file of that name is "
       "./--match)"},
      {{"--match", "-", a}, "--match reads files, not standard input"},
      {{"--dry-run", "1", a}, "--dry-run goes with --match"},
      {{"--audio-stream", "1", "1", a}, "--audio-stream goes with --match"},
      {{"--audio-stream", "one", "--match", a, a},
       "'one' is not an audio stream's number (0, 1, 2...)"},
      {{"--audio-stream=-1", "--match", a, a}, "'-1' is not an audio stream's number (0, 1, 2...)"},
      {{"--audio-stream", "1x", "--match", a, a},
       "'1x' is not an audio stream's number (0, 1, 2...)"},
      {{"--audio-stream", "0", "--audio-stream", "1", "--match", a, a},
       "--audio-stream is given twice"},
      {{"--subtitle-stream", "1", "1", a}, "--subtitle-stream goes with --match"},
      {{"--subtitle-stream", "one", "--match", a, a},
       "'one' is not a subtitle stream's number (0, 1, 2...)"},
      {{"--subtitle-stream=-2", "--match", a, a},
       "'-2' is not a subtitle stream's number (0, 1, 2...)"},
      {{"--subtitle-stream", "0", "--subtitle-stream=1", "--match", a, a},
       "--subtitle-stream is given twice"},
      {{"--subtitle-stream", "0", "--audio-stream", "0", "--match", a, a},
       "--audio-stream and --subtitle-stream exclude each other"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome run = RunCommand(args);
    EXPECT_EQ(run.status, kUsageError) << message;
    EXPECT_EQ(run.err, "tarvex-shift: " + message + "\n" + kHint);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), kCue);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.srt"});
}

// Asking for help or the version counts as success, with the same status as a completed shift.
// Only the start of each text is compared, so the rest can change without breaking this test.
TEST(ShiftCommandUsage, HelpAndVersionGoToStandardOutput) {
  const Outcome help = RunCommand({"--help"});
  EXPECT_EQ(help.status, kAllShifted);
  EXPECT_TRUE(help.out.starts_with("Usage: tarvex-shift [--back] [--from TIME] AMOUNT FILE...\n"));
  const Outcome version = RunCommand({"--version"});
  EXPECT_EQ(version.status, kAllShifted);
  EXPECT_TRUE(version.out.starts_with("tarvex-shift 1."));
  EXPECT_EQ(version.err, "");
}

// A reference whose name starts with '-' is still reached, the ways the refusal of an option
// after --match tells: joined to it by '=', or named by a path.
TEST(ShiftCommandUsage, AReferenceNamedLikeAnOptionIsReachedByEqualsOrAPath) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--match=--dry-run", "f.srt"}, "--dry-run"},
      {{"--match", "./--dry-run", "f.srt"}, "./--dry-run"},
      {{"--dry-run", "--match", "r.srt", "f.srt"}, "r.srt"},
  };
  for (const auto& [args, reference] : cases) {
    std::ostringstream out;
    const std::optional<Request> request = ReadRequest(args, out);
    ASSERT_TRUE(request.has_value()) << reference;
    EXPECT_EQ(request->reference, reference);
    EXPECT_EQ(request->files, std::vector<std::string>{"f.srt"});
  }
}

// A cue early in the film, one after a break at 00:21:30, one late.
constexpr char kFilm[] =
    "1\r\n00:01:02,500 --> 00:01:04,000\r\nOne\r\n\r\n"
    "2\r\n00:21:40,000 --> 00:21:42,000\r\nTwo\r\n\r\n"
    "3\r\n01:31:10,000 --> 01:31:12,000\r\nThree\r\n";

struct FilmCase {
  std::vector<std::string> options;  // before the file
  std::string expected;
};

// The examples of the help and the README, on a file.
TEST_F(ShiftCommand, ChangesTheFilmAsEachExampleSays) {
  // The two-point case has the slope (5,632,700 - 64,100) / (5,470,000 - 62,500) = 1.029792, so
  // the first cue's end, 1,500 ms after its start, lands 1,544.69 ms after 64,100, at 65,645. In
  // the last case the --sync point lies before --from: it still sets the offset of 1.6 s, though
  // the cue it names stays put.
  const FilmCase cases[] = {
      {{"2.5"},
       "1\r\n00:01:05,000 --> 00:01:06,500\r\nOne\r\n\r\n"
       "2\r\n00:21:42,500 --> 00:21:44,500\r\nTwo\r\n\r\n"
       "3\r\n01:31:12,500 --> 01:31:14,500\r\nThree\r\n"},
      // Times 25 / 23.976 as long: 62,500 ms becomes 65,169.34, 1,300,000 ms 1,355,522.19.
      {{"--fps", "25:23.976"},
       "1\r\n00:01:05,169 --> 00:01:06,733\r\nOne\r\n\r\n"
       "2\r\n00:22:35,522 --> 00:22:37,608\r\nTwo\r\n\r\n"
       "3\r\n01:35:03,620 --> 01:35:05,706\r\nThree\r\n"},
      {{"--from", "21:30", "--back", "4"},
       "1\r\n00:01:02,500 --> 00:01:04,000\r\nOne\r\n\r\n"
       "2\r\n00:21:36,000 --> 00:21:38,000\r\nTwo\r\n\r\n"
       "3\r\n01:31:06,000 --> 01:31:08,000\r\nThree\r\n"},
      // One point: every cue moves by NEW - OLD, here 1.6 s later.
      {{"--sync", "00:01:02,500=00:01:04,100"},
       "1\r\n00:01:04,100 --> 00:01:05,600\r\nOne\r\n\r\n"
       "2\r\n00:21:41,600 --> 00:21:43,600\r\nTwo\r\n\r\n"
       "3\r\n01:31:11,600 --> 01:31:13,600\r\nThree\r\n"},
      // Two points: both cues land exactly where they belong, the rest in proportion.
      {{"--sync", "00:01:02,500=00:01:04,100", "--sync", "01:31:10,000=01:33:52,700"},
       "1\r\n00:01:04,100 --> 00:01:05,645\r\nOne\r\n\r\n"
       "2\r\n00:22:18,468 --> 00:22:20,527\r\nTwo\r\n\r\n"
       "3\r\n01:33:52,700 --> 01:33:54,760\r\nThree\r\n"},
      {{"--from=00:21:30,000", "--sync=1:02.5=1:04.1"},
       "1\r\n00:01:02,500 --> 00:01:04,000\r\nOne\r\n\r\n"
       "2\r\n00:21:41,600 --> 00:21:43,600\r\nTwo\r\n\r\n"
       "3\r\n01:31:11,600 --> 01:31:13,600\r\nThree\r\n"},
  };
  for (const FilmCase& c : cases) {
    // Written afresh for each case, or the changes of one example would add up with those of the
    // next.
    WriteFile(folder_ / "film.srt", kFilm);
    std::vector<std::string> args = c.options;
    args.push_back(PathOf("film.srt"));
    const Outcome run = RunCommand(args);
    EXPECT_EQ(run.status, kAllShifted) << run.err;
    EXPECT_EQ(ReadFile(folder_ / "film.srt"), c.expected) << testing::PrintToString(c.options);
  }
}

// A mapping that would write a time past 9999:59:59,999 fails the file, named with the reason and
// left as it was; the other files are still done.
TEST_F(ShiftCommand, AFileMappedPastTheLatestTimeFailsAndIsLeftAsItWas) {
  // The first cue still fits after mapping and the second does not, so the failure comes when part
  // of the file has already been mapped, and none of that part may reach the disk.
  const std::string late =
      "1\r\n00:00:01,000 --> 00:00:02,000\r\n\r\n2\r\n00:01:00,000 --> 00:01:01,000\r\n";
  WriteFile(folder_ / "late.srt", late);
  // At the same scale 1 ms becomes 1,000 s, which is 00:16:40, and 2 ms becomes 00:33:20: large
  // moves, but within the limit.
  WriteFile(folder_ / "early.srt", "00:00:00,001 --> 00:00:00,002\r\n");
  // Times 1,000,000 as long: a second becomes 277 hours, a minute past 9,999.
  const Outcome run = RunCommand({"--fps", "1000:0.001", PathOf("late.srt"), PathOf("early.srt")});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("late.srt") +
                         ": a time past 9999:59:59,999 would be written; nothing was changed\n");
  EXPECT_EQ(ReadFile(folder_ / "late.srt"), late);
  EXPECT_EQ(ReadFile(folder_ / "early.srt"), "00:16:40,000 --> 00:33:20,000\r\n");
}

// What the window does with an amount, the command does with the same amount, to the byte.
TEST_F(ShiftCommand, AnAmountGivesTheWindowsBytes) {
  // The added cue has unusual stamps: 75 minutes, a fraction of one digit, and an end that moving
  // forward takes past 100 hours. The expected bytes are not spelled out; both paths just have to
  // agree on them.
  const std::string text = std::string(kFilm) + "4\r\n00:75:00,5 --> 99:59:59,999\r\n";
  for (const bool back : {false, true}) {
    WriteFile(folder_ / "window.srt", text);
    WriteFile(folder_ / "shell.srt", text);
    // Minutes, seconds and milliseconds: 1, 30 and 50 equal the "1:30.050" given to the command
    // below, where the fraction .050 is 50 ms.
    ShiftSubtitleFile(folder_ / "window.srt", MakeOffsetStamp(1, 30, 50),
                      back ? Direction::kBack : Direction::kForward);
    std::vector<std::string> args = {"1:30.050", PathOf("shell.srt")};
    if (back) args.insert(args.begin(), "--back");
    EXPECT_EQ(RunCommand(args).status, kAllShifted);
    EXPECT_EQ(ReadFile(folder_ / "shell.srt"), ReadFile(folder_ / "window.srt"));
  }
}

// After "--" a file name may start with a dash.
TEST_F(ShiftCommand, DoubleDashEndsTheOptions) {
  WriteFile(folder_ / "-e01.srt", kCue);
  // The argument itself has to begin with a dash, which a full path from PathOf does not, so the
  // file is named relative to the working directory.
  std::filesystem::current_path(folder_);
  const Outcome run = RunCommand({"--", "1", "-e01.srt"});
  // The working directory belongs to the whole process, and Windows does not delete a directory
  // that is some process's current one, so the test steps out before it checks anything.
  std::filesystem::current_path(folder_.parent_path());
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_EQ(ReadFile(folder_ / "-e01.srt"), kCueOneSecondLater);
}

}  // namespace
}  // namespace tarvex::cli
