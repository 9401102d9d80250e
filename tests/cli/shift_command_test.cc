#include "cli/shift_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace tarvex::cli {
namespace {

using testing_support::kCue;
using testing_support::kCueOneSecondLater;

// One run of the command, its standard streams captured.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunCommand(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunShiftCommand(args, in, out, err);
  return {status, out.str(), err.str()};
}

class ShiftCommand : public testing_support::TempFolderTest {
 protected:
  std::string PathOf(const char* name) const {
    const std::u8string path = (folder_ / name).u8string();
    return std::string(path.begin(), path.end());
  }
};

TEST_F(ShiftCommand, ShiftsEveryFileQuietly) {
  WriteFile(folder_ / "e01.srt", kCue);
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
  EXPECT_EQ(RunCommand({"--back", "1.000", PathOf("e01.srt")}).status, kAllShifted);
  EXPECT_EQ(ReadFile(folder_ / "e01.srt"), kCue);
}

TEST_F(ShiftCommand, AFailingFileIsNamedAndKeptWhileTheOthersAreShifted) {
  const std::string bad = "1\r\nat 10:30:00, we left\r\n";
  WriteFile(folder_ / "a.srt", kCue);
  WriteFile(folder_ / "b.srt", bad);
  WriteFile(folder_ / "c.srt", kCue);
  const Outcome run = RunCommand({"1", PathOf("a.srt"), PathOf("b.srt"), PathOf("c.srt")});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("b.srt") + ": ' ' is not a valid integer value\n");
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), kCueOneSecondLater);
  EXPECT_EQ(ReadFile(folder_ / "b.srt"), bad);
  EXPECT_EQ(ReadFile(folder_ / "c.srt"), kCueOneSecondLater);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.srt", "b.srt", "c.srt"}));
}

TEST_F(ShiftCommand, AMissingFileIsNamedWithTheMessageOfTheWindow) {
  const Outcome run = RunCommand({"1", PathOf("missing.srt")});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("missing.srt") + ": Cannot open file " +
                         PathOf("missing.srt") + "\n");
}

// Standard input passes to standard output in pieces, so a long stream shifts as a whole file.
TEST(ShiftCommandStream, ShiftsStandardInputToStandardOutput) {
  std::string input;
  std::string expected;
  while (input.size() < 300000) {
    input += kCue;
    expected += kCueOneSecondLater;
  }
  const Outcome run = RunCommand({"0:01", "-"}, input);
  EXPECT_EQ(run.status, kAllShifted);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
}

TEST(ShiftCommandStream, AStreamThatIsNotTextIsRefused) {
  const Outcome run = RunCommand({"1", "-"}, std::string(1000, '\x01'));
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tarvex-shift: -: The file is not text; nothing was changed\n");
}

TEST(ShiftCommandUsage, ErrorsExitWithTwoAndAOneLineHint) {
  const char* const kHint =
      "Usage: tarvex-shift [--back] AMOUNT FILE... (see tarvex-shift --help)\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "missing AMOUNT and FILE"},
      {{"2.5"}, "missing FILE"},
      {{"1:60", "a.srt"}, "'1:60' is not an amount ([[H:]M:]S[.fff])"},
      {{"--forward", "1", "a.srt"}, "unknown option '--forward'"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome run = RunCommand(args);
    EXPECT_EQ(run.status, kUsageError) << message;
    EXPECT_EQ(run.err, "tarvex-shift: " + message + "\n" + kHint);
    EXPECT_EQ(run.out, "");
  }
}

TEST(ShiftCommandUsage, HelpAndVersionGoToStandardOutput) {
  const Outcome help = RunCommand({"--help"});
  EXPECT_EQ(help.status, kAllShifted);
  EXPECT_TRUE(help.out.starts_with("Usage: tarvex-shift [--back] AMOUNT FILE...\n"));
  const Outcome version = RunCommand({"--version"});
  EXPECT_EQ(version.status, kAllShifted);
  EXPECT_TRUE(version.out.starts_with("tarvex-shift 1."));
  EXPECT_EQ(version.err, "");
}

// After "--" a file name may start with a dash.
TEST_F(ShiftCommand, DoubleDashEndsTheOptions) {
  WriteFile(folder_ / "-e01.srt", kCue);
  std::filesystem::current_path(folder_);
  const Outcome run = RunCommand({"--", "1", "-e01.srt"});
  std::filesystem::current_path(folder_.parent_path());
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_EQ(ReadFile(folder_ / "-e01.srt"), kCueOneSecondLater);
}

}  // namespace
}  // namespace tarvex::cli
