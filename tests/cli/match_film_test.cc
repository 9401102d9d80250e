// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-shift --match FILM: subtitles timed to the speech in a film made by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shift_command.h"
#include "core/cue_reader.h"
#include "testing/temp_folder.h"
#include "testing/test_films.h"

namespace tarvex::cli {
namespace {

using testing_support::SubtitlesTimedBy;
using testing_support::TestFilm;
using testing_support::TestFilmSpeech;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunCommand(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      RunShiftCommand(args, in, out, err, {sound::FindSpeech, sound::ReadFilmSubtitles});
  return {status, out.str(), err.str()};
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// An SRT file of `cues`.
std::string Srt(const std::vector<CueSpan>& cues) {
  std::string text;
  const auto stamp = [](int64_t t) {
    char written[48];
    std::snprintf(written, sizeof written, "%02lld:%02lld:%02lld,%03lld",
                  static_cast<long long>(t / 3'600'000), static_cast<long long>(t / 60'000 % 60),
                  static_cast<long long>(t / 1'000 % 60), static_cast<long long>(t % 1'000));
    return std::string(written);
  };
  for (size_t i = 0; i < cues.size(); ++i) {
    text += std::to_string(i + 1) + "\r\n" + stamp(cues[i].start) + " --> " + stamp(cues[i].end) +
            "\r\nline " + std::to_string(i + 1) + "\r\n\r\n";
  }
  return text;
}

class MatchFilm : public testing_support::TempFolderTest {};

TEST_F(MatchFilm, TimesTheSubtitlesToTheFilmsSpeechAndSaysWhatItDid) {
  const std::vector<CueSpan> speech = TestFilmSpeech("speech.mkv");
  const std::string early = Srt(SubtitlesTimedBy(speech, {1, {2'300}, {}}));
  const std::filesystem::path file = folder_ / "film.srt";
  WriteFile(file, early);

  const Outcome dry =
      RunCommand({"--dry-run", "--match", Utf8(TestFilm("speech.mkv")), Utf8(file)});
  EXPECT_EQ(dry.status, kAllShifted) << dry.err;
  EXPECT_EQ(ReadFile(file), early);
  EXPECT_TRUE(std::regex_match(
      dry.out, std::regex(".*film\\.srt: would be changed: \\+2\\.[23][0-9]{2} s\n")))
      << dry.out;

  const Outcome run = RunCommand({"--match", Utf8(TestFilm("speech.mkv")), Utf8(file)});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_EQ(run.out, std::regex_replace(dry.out, std::regex("would be changed: "), ""));
  EXPECT_EQ(run.err, "");
  const std::vector<SubtitleCue> fixed = ReadSubtitleCues(file);
  ASSERT_EQ(fixed.size(), speech.size());
  for (size_t i = 0; i < fixed.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(fixed[i].span.start), static_cast<double>(speech[i].start), 150)
        << "cue " << i + 1;
  }
}

TEST_F(MatchFilm, LeavesAFileAsItWasWhereTheFilmIsNotItsOrHasNoSound) {
  const std::string other = Srt(SubtitlesTimedBy(TestFilmSpeech("other.mkv"), {1, {0}, {}}));
  const std::filesystem::path file = folder_ / "other.srt";
  WriteFile(file, other);
  const Outcome refused = RunCommand({"--match", Utf8(TestFilm("speech.mkv")), Utf8(file)});
  EXPECT_EQ(refused.status, kSomeFailed);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(
      refused.err.starts_with("tarvex-shift: " + Utf8(file) + ": does not match the reference"))
      << refused.err;

  const Outcome silent = RunCommand({"--match", Utf8(TestFilm("silent.mkv")), Utf8(file)});
  EXPECT_EQ(silent.status, kSomeFailed);
  EXPECT_EQ(silent.err,
            "tarvex-shift: " + Utf8(TestFilm("silent.mkv")) + ": the film has no sound\n");

  const Outcome stream =
      RunCommand({"--audio-stream", "3", "--match", Utf8(TestFilm("two-streams.mkv")), Utf8(file)});
  EXPECT_EQ(stream.status, kSomeFailed);
  EXPECT_EQ(stream.err, "tarvex-shift: " + Utf8(TestFilm("two-streams.mkv")) +
                            ": the film has no audio stream 3 (its audio streams are 0 to 1)\n");
  EXPECT_EQ(ReadFile(file), other);
}

TEST_F(MatchFilm, ListensToTheAudioStreamAsked) {
  const std::vector<CueSpan> speech = TestFilmSpeech("two-streams.mkv");
  const std::filesystem::path file = folder_ / "film.srt";
  WriteFile(file, Srt(SubtitlesTimedBy(speech, {1, {-1'000}, {}})));
  const Outcome run =
      RunCommand({"--audio-stream=1", "--match", Utf8(TestFilm("two-streams.mkv")), Utf8(file)});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_TRUE(
      std::regex_match(run.out, std::regex(".*film\\.srt: -(0\\.9[0-9]{2}|1\\.0[0-9]{2}) s\n")))
      << run.out;
}

}  // namespace
}  // namespace tarvex::cli
