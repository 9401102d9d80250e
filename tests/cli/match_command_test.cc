// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-shift --match with a subtitle file as the reference: what it says and what it writes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/shift_command.h"
#include "cli/wording.h"
#include "core/errors.h"
#include "core/internal/file_faults.h"
#include "core/shift_subtitles.h"
#include "core/stamp_layout.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "testing/cue_timings.h"
#include "testing/cut_short_rewrites.h"
#include "testing/film_cuts.h"
#include "testing/temp_folder.h"
#include "tests/cli/command_run.h"

namespace tarvex::cli {
namespace {

using testing_support::kCue;
using testing_support::kCueOneSecondLater;

std::string StampText(int64_t millis) {
  char text[kMaxStampText];
  return std::string(text, RenderStamp(FieldsOfMillis(millis), text));
}

// A film's cues (FilmCues) as an SRT file, each time put through `map`.
template <typename Map>
std::string FilmSrt(int count, Map map, uint32_t film = 7) {
  std::string text;
  int number = 0;
  for (const CueSpan& cue : testing_support::FilmCues(count, film)) {
    const std::string name = std::to_string(++number);
    text += name + "\r\n" + StampText(map(cue.start)) + " --> " + StampText(map(cue.end)) +
            "\r\nline " + name + "\r\n\r\n";
  }
  return text;
}

// The same cues as WebVTT, with LF breaks.
template <typename Map>
std::string FilmVtt(int count, Map map) {
  std::string text = "WEBVTT\n\n";
  for (const char c : FilmSrt(count, map)) {
    if (c != '\r') text += c;
  }
  for (size_t at = text.find(','); at != std::string::npos; at = text.find(',', at)) text[at] = '.';
  return text;
}

// Spans as an SRT file, numbered from 1.
std::string SrtOf(const std::vector<CueSpan>& spans) {
  std::string text;
  int number = 0;
  for (const CueSpan& cue : spans) {
    const std::string name = std::to_string(++number);
    text += name + "\r\n" + StampText(cue.start) + " --> " + StampText(cue.end) + "\r\nline " +
            name + "\r\n\r\n";
  }
  return text;
}

// A short scene the film has between two it lacks, too short to be told from chance where the cut
// leaves it: the stretch laid in the cut is not said to have no counterpart, as the cut holds
// lines it may fit; it is named as not placed, and laid in order there all the same.
TEST_F(ShiftCommand, MatchSaysAStretchLaidInACutThatHoldsLinesIsNotPlaced) {
  const testing_support::Scenes scenes =
      testing_support::ScenesOf(700, 15'002, {300, 340, 344, 384});
  const testing_support::CutCase c = testing_support::CutFilm(
      scenes,
      {testing_support::SceneFate::kKept, testing_support::SceneFate::kRemoved,
       testing_support::SceneFate::kKept, testing_support::SceneFate::kRemoved},
      -20'000, {100, 0.1, 0.1, 0.1, 0.05}, 2);
  WriteFile(folder_ / "film.en.srt", SrtOf(c.reference));
  WriteFile(folder_ / "film.ru.srt", SrtOf(c.file));
  const Outcome run = RunCommand({"--match", PathOf("film.en.srt"), PathOf("film.ru.srt")});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_NE(run.out.find(" are not placed: the cut they are laid in holds lines of the reference "
                         "that they may fit, too few to tell, and they are laid in order in the "
                         "cut at "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("a scene it lacks"), std::string::npos) << run.out;
}

// A scene the reference lacks (the film is another cut): the line names its cues, says where they
// are laid, and lists no offset of theirs; the file has them there, in order, between the cues
// before and after the cut.
TEST_F(ShiftCommand, MatchLaysASceneTheReferenceLacksInTheCutAndSaysSo) {
  std::vector<size_t> starts;
  for (size_t at = 70; at < 700; at += 70) starts.push_back(at);
  std::vector<testing_support::SceneFate> fates(10, testing_support::SceneFate::kKept);
  fates[4] = testing_support::SceneFate::kRemoved;
  const testing_support::CutCase c =
      testing_support::CutFilm(testing_support::ScenesOf(700, 11'003, starts), fates, -20'000,
                               {100, 0.1, 0.1, 0.1, 0.05}, 3);
  WriteFile(folder_ / "film.en.srt", SrtOf(c.reference));
  WriteFile(folder_ / "film.ru.srt", SrtOf(c.file));
  const Outcome run = RunCommand({"--match", PathOf("film.en.srt"), PathOf("film.ru.srt")});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_TRUE(std::regex_match(
      run.out,
      std::regex(".*: -20\\.0[0-9]{2} s; from [0-9:,]+ -[0-9.]+ s; cues 2[0-9]{2}-3[0-9]{2} "
                 "\\(from [0-9:,]+\\) have no counterpart in the reference \\(a scene it "
                 "lacks\\) and are laid in order in the cut at [0-9:,]+(;.*)?\n")))
      << run.out;
  const std::vector<SubtitleCue> fixed = ReadSubtitleCues(folder_ / "film.ru.srt");
  ASSERT_EQ(fixed.size(), c.file.size());
  for (size_t i = 1; i < fixed.size(); ++i) {
    EXPECT_GE(fixed[i].span.start, fixed[i - 1].span.start) << "cue " << i + 1;
  }
  // Those of the scene lie in the cut: after the last cue before it ends, before the first after.
  EXPECT_GE(fixed[280].span.start, fixed[279].span.end);
  EXPECT_LE(fixed[349].span.end, fixed[350].span.start);
}

TEST_F(ShiftCommand, MatchTimesEachFileByTheReferenceAndSaysWhatItDid) {
  const auto truth = [](int64_t t) { return t; };
  // Timed for 25 frames a second on a film that runs at 23.976, and 1.2 s early; from the cue
  // at 00:10:00 on, 4 s earlier still: the file a broadcast's cut makes.
  const auto broken = [](int64_t t) {
    return std::llround((static_cast<double>(t) - (t < 600'000 ? 1'200 : 5'200)) * 23.976 / 25);
  };
  WriteFile(folder_ / "film.en.srt", FilmSrt(400, truth));
  WriteFile(folder_ / "film.ru.vtt", FilmVtt(400, broken));
  const Outcome dry =
      RunCommand({"--dry-run", "--match", PathOf("film.en.srt"), PathOf("film.ru.vtt")});
  EXPECT_EQ(dry.status, kAllShifted) << dry.err;
  EXPECT_EQ(ReadFile(folder_ / "film.ru.vtt"), FilmVtt(400, broken));
  const Outcome run = RunCommand({"--match", PathOf("film.en.srt"), PathOf("film.ru.vtt")});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_EQ(dry.out, PathOf("film.ru.vtt") +
                         ": would be changed: 25 \u2192 23.976 fps, +1.200 s; "
                         "from 00:09:34,723 +5.200 s\n");
  EXPECT_EQ(run.out, PathOf("film.ru.vtt") +
                         ": 25 \u2192 23.976 fps, +1.200 s; from 00:09:34,723 +5.200 s\n");
  // Every stamp back where the reference has it, within the millisecond the broken file's
  // rounding lost, but for a few cues next to the break, which fit both sides of it (see the
  // aligner's tests); every other byte as it was.
  const std::string fixed = ReadFile(folder_ / "film.ru.vtt");
  const std::string right = FilmVtt(400, truth);
  ASSERT_EQ(fixed.size(), right.size());
  int misplaced = 0;
  for (size_t at = right.find(" --> "); at != std::string::npos; at = right.find(" --> ", at + 1)) {
    for (const size_t stamp : {at - 12, at + 5}) {
      const auto millis = [stamp](const std::string& text) {
        const std::string_view s = std::string_view(text).substr(stamp, 12);
        return MillisOf(
            ReadStampFields(std::string(s.substr(0, 8)) + "," + std::string(s.substr(9))));
      };
      if (std::abs(millis(fixed) - millis(right)) > 1) ++misplaced;
    }
  }
  EXPECT_LE(misplaced, 2 * 3);
  for (size_t i = 0; i < fixed.size(); ++i) {
    if (fixed[i] != right[i]) {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(fixed[i]))) << i;
    }
  }
}

// Where the reference covers only the first half of the file, the line says which cues it could
// lay on nothing, and that they keep the timing beside them.
TEST_F(ShiftCommand, MatchNamesTheCuesWithoutACounterpart) {
  const auto early = [](int64_t t) { return t + 7'300; };
  std::string half = FilmSrt(400, [](int64_t t) { return t; });
  half.resize(half.find("\r\n201\r\n") + 2);
  WriteFile(folder_ / "reference.srt", half);
  WriteFile(folder_ / "film.srt", FilmSrt(400, early));
  const Outcome run = RunCommand({"--match", PathOf("reference.srt"), PathOf("film.srt")});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex(".*film\\.srt: -7\\.300 s; cues 2[0-9][0-9]-400 \\(from "
                          "00:[0-9]{2}:[0-9]{2},[0-9]{3}\\) have no counterpart in the "
                          "reference and keep that timing\n")))
      << run.out;
  EXPECT_EQ(ReadFile(folder_ / "film.srt"), FilmSrt(400, [](int64_t t) { return t; }));
}

// A cue that the timing found sends before the start (a line the reference lacks, before
// its first) has its stamps set to 00:00:00,000, and a dry run counts them as the run does:
// it makes the very pass, its text let go.
TEST_F(ShiftCommand, MatchCountsTheStampsItSetsToTheStartOnADryRunAsOnARun) {
  WriteFile(folder_ / "reference.srt", FilmSrt(400, [](int64_t t) { return t; }));
  const std::string late = "0\r\n00:00:05,000 --> 00:00:08,000\r\nprelude\r\n\r\n" +
                           FilmSrt(400, [](int64_t t) { return t + 40'000; });
  WriteFile(folder_ / "film.srt", late);
  const Outcome dry =
      RunCommand({"--dry-run", "--match", PathOf("reference.srt"), PathOf("film.srt")});
  EXPECT_EQ(dry.status, kAllShifted) << dry.err;
  EXPECT_EQ(dry.out, PathOf("film.srt") + ": would be changed: -40.000 s\n");
  EXPECT_EQ(dry.err, "tarvex-shift: " + PathOf("film.srt") +
                         ": 2 stamps would fall before the start and be set to 00:00:00,000\n");
  EXPECT_EQ(ReadFile(folder_ / "film.srt"), late);
  const Outcome run = RunCommand({"--match", PathOf("reference.srt"), PathOf("film.srt")});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("film.srt") +
                         ": 2 stamps fell before the start and were set to 00:00:00,000\n");
  EXPECT_EQ(ReadFile(folder_ / "film.srt"),
            "0\r\n00:00:00,000 --> 00:00:00,000\r\nprelude\r\n\r\n" +
                FilmSrt(400, [](int64_t t) { return t; }));
}

// An ASS script's signs (here four, each animated a frame at a time) do not vote: the script is
// laid on its dialogue's reference as if it had none, and its signs are shifted with the rest.
TEST_F(ShiftCommand, MatchLeavesAScriptsSignsOutOfTheVote) {
  const auto ass_stamp = [](double t) {
    const auto cs = static_cast<int64_t>(std::llround(t / 10));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld",
                  static_cast<long long>(cs / 360'000), static_cast<long long>(cs / 6'000 % 60),
                  static_cast<long long>(cs / 100 % 60), static_cast<long long>(cs % 100));
    return std::string(text);
  };
  // Timed for 25 frames on a film that runs at 23.976, and 1.2 s early.
  const auto broken = [](int64_t t) { return (static_cast<double>(t) - 1'200) * 23.976 / 25; };
  std::string script =
      "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, "
      "MarginL, MarginR, MarginV, Effect, Text\n";
  const std::vector<CueSpan> lines = testing_support::FilmCues(300, 7);
  for (size_t i = 0; i < lines.size(); ++i) {
    script += "Dialogue: 0," + ass_stamp(broken(lines[i].start)) + "," +
              ass_stamp(broken(lines[i].end)) + ",Default,,0,0,0,,line " + std::to_string(i) + "\n";
    if (i % 75 != 10) continue;
    for (int frame = 0; frame < 48; ++frame) {
      const double at = broken(lines[i].start) + 40.0 * frame;
      script += "Dialogue: 1," + ass_stamp(at) + "," + ass_stamp(at + 40) +
                ",Default,,0,0,0,,{\\pos(" + std::to_string(300 + 4 * frame) + ",40)}STATION\n";
    }
  }
  WriteFile(folder_ / "reference.srt", FilmSrt(300, [](int64_t t) { return t; }));
  WriteFile(folder_ / "film.ass", script);
  const Outcome run = RunCommand({"--match", PathOf("reference.srt"), PathOf("film.ass")});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  EXPECT_EQ(run.out, PathOf("film.ass") + ": 25 \u2192 23.976 fps, +1.200 s\n");
}

// A film given where the subtitles go is named as likely the film, with the order that was meant.
TEST_F(ShiftCommand, MatchSaysWhereTheFilmGoesWhenGivenForASubtitleFile) {
  WriteFile(folder_ / "film.srt", FilmSrt(100, [](int64_t t) { return t; }));
  std::string film(4'096, '\0');
  for (size_t i = 0; i < film.size(); ++i) film[i] = static_cast<char>(i * 7 % 31);
  WriteFile(folder_ / "film.mkv", film);
  const Outcome run = RunCommand({"--match", PathOf("film.srt"), PathOf("film.mkv")});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("film.mkv") +
                         ": The file is not text; nothing was changed (if it is the film, it goes "
                         "after --match: tarvex-shift --match " +
                         PathOf("film.mkv") + " " + PathOf("film.srt") + ")\n");
  EXPECT_EQ(ReadFile(folder_ / "film.mkv"), film);
}

// A rewrite in place that an earlier run did not finish leaves the old text beside the file: a
// run puts it back and says so, a dry run names it and changes nothing.
TEST_F(ShiftCommand, PutsBackWhatAnEarlierRunLeftHalfDone) {
  std::string old_text;
  for (int i = 0; i < 300; ++i) old_text += kCue;
  const std::string new_text = ShiftText(old_text, "00:00:01,000", Direction::kBack);
  testing_support::LeaveCutShortRewrite(folder_ / "a.srt", old_text, new_text, 4'096);
  const std::string left = ReadFile(folder_ / "a.srt");
  WriteFile(folder_ / "reference.srt", kCue);
  const Outcome dry =
      RunCommand({"--dry-run", "--match", PathOf("reference.srt"), PathOf("a.srt")});
  EXPECT_EQ(dry.status, kSomeFailed);
  EXPECT_EQ(dry.err, "tarvex-shift: " + PathOf("a.srt") +
                         ": an earlier run was cut short while rewriting it; its old text waits "
                         "whole in " +
                         PathOf("a.srt.tarvex-backup") +
                         ", which a run without --dry-run puts back; nothing was changed\n");
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), left);
  const Outcome run = RunCommand({"1", PathOf("a.srt")});
  EXPECT_EQ(run.status, kAllShifted);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("a.srt") +
                         ": an earlier run was cut short while rewriting it; its old text was put "
                         "back from " +
                         PathOf("a.srt.tarvex-backup") + "\n");
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), ShiftText(old_text, "00:00:01,000", Direction::kForward));
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.srt", "reference.srt"}));
}

// Another run that changes the file between this run's reading of its cues and its rewrite (a
// second --match of it, which found the same timing) makes this one refuse: the timing found is
// never applied to a text it was not found in, which would move the cues twice.
std::filesystem::path changed_under_match;
std::string text_of_other_run;
int openings_before_change = 0;  // the run opens the file to put right what a cut left, first
void AnotherRunWritesTheFile(internal::SaveStep step) {
  if (step != internal::SaveStep::kFileOpened || changed_under_match.empty()) return;
  if (openings_before_change-- > 0) return;
  testing_support::WriteBytes(std::exchange(changed_under_match, {}), text_of_other_run);
}

TEST_F(ShiftCommand, MatchRefusesAFileAnotherRunChangedMeanwhile) {
  const auto late = [](int64_t t) { return t + 5'000; };
  WriteFile(folder_ / "reference.srt", FilmSrt(300, [](int64_t t) { return t; }));
  WriteFile(folder_ / "film.srt", FilmSrt(300, late));
  text_of_other_run = FilmSrt(300, [](int64_t t) { return t; });
  changed_under_match = folder_ / "film.srt";
  openings_before_change = 1;
  internal::at_step = AnotherRunWritesTheFile;
  const Outcome run = RunCommand({"--match", PathOf("reference.srt"), PathOf("film.srt")});
  internal::at_step = nullptr;
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("film.srt") +
                         ": the file was changed by another run while it was being matched; "
                         "nothing was changed: run again\n");
  EXPECT_EQ(ReadFile(folder_ / "film.srt"), text_of_other_run);
}

// A file under the copy's name that proves no cut-short rewrite of this file is named and left as
// it is, and the file, the user's newest text, is shifted.
TEST_F(ShiftCommand, NamesACopyItLeavesAlone) {
  WriteFile(folder_ / "a.srt", kCue);
  WriteFile(folder_ / "a.srt.tarvex-backup", "an old copy, from before the file was fetched again");
  const Outcome run = RunCommand({"1", PathOf("a.srt")});
  EXPECT_EQ(run.status, kAllShifted);
  EXPECT_EQ(run.err, "tarvex-shift: " + PathOf("a.srt") + ": " + PathOf("a.srt.tarvex-backup") +
                         " was left as it is: it is not a copy that a cut-short run on this file "
                         "left (it is stale, of another file, not whole, or the file changed "
                         "since it was made); look at it, then remove it\n");
  EXPECT_EQ(ReadFile(folder_ / "a.srt"), kCueOneSecondLater);
  EXPECT_EQ(ReadFile(folder_ / "a.srt.tarvex-backup"),
            "an old copy, from before the file was fetched again");
}

// What the system says of a write that failed for want of room, in the command's words; the
// window keeps its own "Stream write error".
TEST(Wording, SaysTheDiskIsFull) {
  EXPECT_EQ(ReasonOf(StreamWriteError(FileTrouble::kNoSpace)),
            "cannot be written: there is no space left on the disk");
  EXPECT_EQ(ReasonOf(StreamWriteError()), "Stream write error");
  EXPECT_STREQ(StreamWriteError(FileTrouble::kNoSpace).what(), "Stream write error");
}

// A reference that is neither subtitles nor a film is named so, whether or not its start reads
// as text: a short document, a binary file.
TEST_F(ShiftCommand, MatchNamesAReferenceThatIsNeither) {
  WriteFile(folder_ / "film.srt", FilmSrt(100, [](int64_t t) { return t; }));
  std::string binary(4'096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 31);
  WriteFile(folder_ / "notes.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
  WriteFile(folder_ / "data.bin", binary);
  for (const char* reference : {"notes.pdf", "data.bin"}) {
    const Outcome run = RunCommand({"--match", PathOf(reference), PathOf("film.srt")});
    EXPECT_EQ(run.status, kSomeFailed);
    EXPECT_EQ(run.err, "tarvex-shift: " + PathOf(reference) +
                           ": neither subtitles nor a film whose sound can be read\n");
  }
}

TEST_F(ShiftCommand, MatchLeavesAFileOfAnotherFilmAsItWas) {
  WriteFile(folder_ / "reference.srt", FilmSrt(300, [](int64_t t) { return t; }));
  const std::string elsewhere = FilmSrt(
      300, [](int64_t t) { return t; }, 8);
  WriteFile(folder_ / "other.srt", elsewhere);
  WriteFile(folder_ / "not subtitles.srt", "just text\n");
  const Outcome run = RunCommand(
      {"--match", PathOf("reference.srt"), PathOf("other.srt"), PathOf("not subtitles.srt")});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(PathOf("other.srt") + ": does not match the reference"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(PathOf("not subtitles.srt") + ": no time stamps found"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(folder_ / "other.srt"), elsewhere);
}

// The speech a fake film holds: in the channels chosen, and in the others where the choice is in
// doubt (sound::SpeechSearch::other_speech), handed out by FakeSpeech.
std::vector<CueSpan> chosen_speech;
std::vector<CueSpan> other_speech;

std::vector<CueSpan> FakeSpeech(const std::filesystem::path&, const sound::SpeechSearch& search) {
  if (search.other_speech != nullptr) *search.other_speech = other_speech;
  return chosen_speech;
}

sound::FilmSubtitles NoFilmSubtitles(const std::filesystem::path&, std::optional<int>) {
  return {{}, 0};
}

// Where the film's channels leave in doubt which hold its dialogue, the file is laid over the
// speech in both and takes the timing of those it fits; where it fits neither it is refused and
// left as it was.
TEST_F(ShiftCommand, MatchTakesTheChannelsWhoseSpeechTheFileFits) {
  const std::vector<CueSpan> its = testing_support::FilmCues(80, 7);
  const std::vector<CueSpan> another = testing_support::FilmCues(80, 8);
  // Its speech a second later, the first `count` lines of it.
  const auto later = [&its](size_t count) {
    std::vector<CueSpan> moved;
    for (size_t i = 0; i < count; ++i) moved.push_back({its[i].start + 1'000, its[i].end + 1'000});
    return moved;
  };
  const struct {
    const char* name;
    std::vector<CueSpan> chosen, other;
    bool matched;
  } cases[] = {
      {"its speech in the channels chosen", its, another, true},
      {"its speech in the others", another, its, true},
      {"its speech in both", its, its, true},
      // Where both fit, the others only where they lay clearly more of its cues.
      {"its speech in both, a second later in the others", its, later(80), true},
      {"more of its speech in the others", later(50), its, true},
      {"its speech in neither", another, testing_support::FilmCues(80, 9), false},
      {"no doubt, and another's speech", another, {}, false},
  };
  std::string binary(4'096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 31);
  WriteFile(folder_ / "film.mkv", binary);
  const std::string early = FilmSrt(80, [](int64_t t) { return t - 2'300; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chosen_speech = c.chosen;
    other_speech = c.other;
    WriteFile(folder_ / "film.srt", early);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunShiftCommand({"--match", PathOf("film.mkv"), PathOf("film.srt")}, in, out,
                                       err, {FakeSpeech, NoFilmSubtitles});
    if (c.matched) {
      EXPECT_EQ(status, kAllShifted) << err.str();
      EXPECT_EQ(out.str(), PathOf("film.srt") + ": +2.300 s\n");
      EXPECT_EQ(ReadFile(folder_ / "film.srt"), FilmSrt(80, [](int64_t t) { return t; }));
    } else {
      EXPECT_EQ(status, kSomeFailed);
      EXPECT_EQ(out.str(), "");
      EXPECT_NE(err.str().find(PathOf("film.srt") + ": does not match the reference"),
                std::string::npos)
          << err.str();
      EXPECT_EQ(ReadFile(folder_ / "film.srt"), early);
    }
  }
}

// A file in time is left byte for byte and said to be: against a subtitle file that times it
// alike, and against a film's speech that its cues lead by up to a quarter of a second, as a
// subtitler's do, which is no offset; LF breaks and all, as no stamp changes.
TEST_F(ShiftCommand, MatchLeavesAFileInTimeAsItIs) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> lead(0, 250);
  chosen_speech.clear();
  other_speech.clear();
  for (const CueSpan& cue : testing_support::FilmCues(300, 7)) {
    const int64_t by = lead(random);
    chosen_speech.push_back({cue.start + by, cue.end + by});
  }
  std::string binary(4'096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 31);
  WriteFile(folder_ / "film.mkv", binary);
  const auto same = [](int64_t t) { return t; };
  WriteFile(folder_ / "film.en.srt", FilmSrt(300, same));
  const std::string in_time = FilmVtt(300, same);
  for (const char* reference : {"film.en.srt", "film.mkv"}) {
    SCOPED_TRACE(reference);
    WriteFile(folder_ / "film.vtt", in_time);
    for (const bool dry : {true, false}) {
      std::vector<std::string> args{"--match", PathOf(reference), PathOf("film.vtt")};
      if (dry) args.insert(args.begin(), "--dry-run");
      std::istringstream in;
      std::ostringstream out;
      std::ostringstream err;
      EXPECT_EQ(RunShiftCommand(args, in, out, err, {FakeSpeech, NoFilmSubtitles}), kAllShifted)
          << err.str();
      EXPECT_EQ(out.str(), PathOf("film.vtt") + ": already in time; nothing was changed\n");
      EXPECT_EQ(ReadFile(folder_ / "film.vtt"), in_time);
    }
  }
}

}  // namespace
}  // namespace tarvex::cli
