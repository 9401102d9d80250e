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
#include "testing/cue_timings.h"
#include "testing/temp_folder.h"
#include "testing/test_films.h"

namespace tarvex::cli {
namespace {

using testing_support::SubtitlesTimedBy;
using testing_support::TestFilm;
using testing_support::TestFilmSpeech;

// Runs the shift command in process on subtitles whose right timing is known, and checks its
// status, its two output streams and the file it leaves behind. Each test takes a film's true
// speech, moves it by a known offset, writes it as SRT into the test's own folder and asks for a
// match against a film. A successful match must report the opposite of the error put in; a refused
// one must leave the file's bytes alone. The films have to exist before the tests run.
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

// Arguments and expected messages are plain strings, so a path goes through UTF-8 rather than the
// platform's narrow encoding.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// An SRT file of `cues`.
std::string Srt(const std::vector<CueSpan>& cues) {
  std::string text;
  // Times must be zero or later: the remainders of a negative one would put minus signs inside the
  // fields.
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

// Films whose speech is hard to tell, through the whole command: each is matched with every cue
// within the film tests' tolerance of its line, or refused with the file left as it was; never
// a wrong timing said to be right.
TEST_F(MatchFilm, MatchesRightOrRefusesWhereTheSpeechIsHardToTell) {
  const struct {
    const char* film;
    const char* lines;  // the film whose lines the subtitles are
    bool matched;       // or refused
  } cases[] = {
      // 5.1 with the dialogue in the front pair and music with a beat in the centre.
      {"front-speech-music-centre-1.ts", "front-speech-music-centre-1.ts", true},
      {"front-speech-music-centre-2.ts", "front-speech-music-centre-2.ts", true},
      {"front-speech-music-centre-3.ts", "front-speech-music-centre-3.ts", true},
      // The same with music and knocks at no steady pace in the centre.
      {"front-speech-knocks-centre-1.ts", "front-speech-knocks-centre-1.ts", true},
      {"front-speech-knocks-centre-2.ts", "front-speech-knocks-centre-2.ts", true},
      {"front-speech-knocks-centre-3.ts", "front-speech-knocks-centre-3.ts", true},
      // 5.1 with the dialogue in the centre, as usual.
      {"ac3-surround.ts", "ac3-surround.ts", true},
      {"beat-surround.ts", "beat-surround.ts", true},
      // The dialogue in the centre, busy music and effects around it.
      {"dts-surround.mkv", "dts-surround.mkv", true},
      // Speech 7 dB over a drum loop.
      {"beat-1.mkv", "beat-1.mkv", true},
      {"beat-2.mkv", "beat-2.mkv", true},
      {"beat-3.mkv", "beat-3.mkv", true},
      // The loop and music alone, under subtitles for beat-1.mkv's lines.
      {"no-speech-beat.mkv", "beat-1.mkv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.film);
    const std::vector<CueSpan> speech = TestFilmSpeech(c.lines);
    const std::string early = Srt(SubtitlesTimedBy(speech, {1, {1'700}, {}}));
    const std::filesystem::path file = folder_ / "film.srt";
    WriteFile(file, early);
    const Outcome run = RunCommand({"--match", Utf8(TestFilm(c.film)), Utf8(file)});
    if (!c.matched) {
      EXPECT_EQ(run.status, kSomeFailed) << run.out;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(ReadFile(file), early);
      continue;
    }
    EXPECT_EQ(run.status, kAllShifted) << run.err;
    const std::vector<SubtitleCue> fixed = ReadSubtitleCues(file);
    ASSERT_EQ(fixed.size(), speech.size());
    for (size_t i = 0; i < fixed.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(fixed[i].span.start), static_cast<double>(speech[i].start),
                  150)
          << "cue " << i + 1;
    }
  }
}

TEST_F(MatchFilm, LeavesAFileAsItWasWhereTheFilmIsNotItsOrHasNoSound) {
  // Offset 0 makes these cues right for their own film, so the refusal comes from the other film's
  // speech and not from bad timing.
  const std::string other = Srt(SubtitlesTimedBy(TestFilmSpeech("other.mkv"), {1, {0}, {}}));
  const std::filesystem::path file = folder_ / "other.srt";
  WriteFile(file, other);
  const Outcome refused = RunCommand({"--match", Utf8(TestFilm("speech.mkv")), Utf8(file)});
  EXPECT_EQ(refused.status, kSomeFailed);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(
      refused.err.starts_with("tarvex-shift: " + Utf8(file) + ": does not match the reference"))
      << refused.err;

  // Here the message names the film, where the mismatch above names the subtitle file.
  const Outcome silent = RunCommand({"--match", Utf8(TestFilm("silent.mkv")), Utf8(file)});
  EXPECT_EQ(silent.status, kSomeFailed);
  EXPECT_EQ(silent.err,
            "tarvex-shift: " + Utf8(TestFilm("silent.mkv")) + ": the film has no sound\n");

  // Streams count from 0, so a film with two has no stream 3.
  const Outcome stream =
      RunCommand({"--audio-stream", "3", "--match", Utf8(TestFilm("two-streams.mkv")), Utf8(file)});
  EXPECT_EQ(stream.status, kSomeFailed);
  EXPECT_EQ(stream.err, "tarvex-shift: " + Utf8(TestFilm("two-streams.mkv")) +
                            ": the film has no audio stream 3 (its audio streams are 0 to 1)\n");
  // One check covers all three runs, as a write by any of them would show here.
  EXPECT_EQ(ReadFile(file), other);
}

TEST_F(MatchFilm, ListensToTheAudioStreamAsked) {
  const std::vector<CueSpan> speech = TestFilmSpeech("two-streams.mkv");
  const std::filesystem::path file = folder_ / "film.srt";
  // A negative offset makes the cues late: speech at 5,000 ms gets a cue at 6,000, and the
  // correction is -1.0 s.
  WriteFile(file, Srt(SubtitlesTimedBy(speech, {1, {-1'000}, {}})));
  const Outcome run =
      RunCommand({"--audio-stream=1", "--match", Utf8(TestFilm("two-streams.mkv")), Utf8(file)});
  EXPECT_EQ(run.status, kAllShifted) << run.err;
  // Two branches because the accepted range, 0.900 to 1.099 s, crosses a whole second.
  EXPECT_TRUE(
      std::regex_match(run.out, std::regex(".*film\\.srt: -(0\\.9[0-9]{2}|1\\.0[0-9]{2}) s\n")))
      << run.out;
}

// The cues of a subtitle stream of a film, as make-test-films muxed them from an SRT file.
std::vector<CueSpan> StreamCues(const std::string& srt) {
  std::vector<CueSpan> spans;
  for (const SubtitleCue& cue : ReadSubtitleCues(TestFilm(srt))) spans.push_back(cue.span);
  return spans;
}

// What a match against a film's own stream must reach: every cue where the stream shows it, to
// within a frame's fraction, where the speech gives a tenth of a second and more.
constexpr double kOnTheStream = 10;

struct StreamTimingCase {
  const char* name;
  testing_support::TrueTiming truth;
  const char* said;  // the line, after "film.srt: ", as a pattern
};

// A file made of the stream's own cues, moved by a known timing, is laid back on the stream
// itself, in each kind of text and of pictures, and the line says which stream it was laid over.
TEST_F(MatchFilm, TimesTheSubtitlesToTheFilmsOwnStreamOfEachKind) {
  const std::vector<CueSpan> stream = StreamCues("stream-cues.srt");
  const StreamTimingCase timings[] = {
      {"an offset", {1, {2'300}, {}}, "\\+2\\.300 s"},
      {"a frame rate", {25.0 / 23.976, {-1'200}, {}}, "25 \u2192 23\\.976 fps, -1\\.200 s"},
      {"a break",
       {1, {1'500, -38'500}, {200'000}},
       "\\+1\\.500 s; from 00:0[34]:[0-9]{2},[0-9]{3} -38\\.500 s"},
  };
  for (const char* film : {"subrip.mkv", "ass.mkv", "webvtt.mkv", "mov_text.mp4", "pgs.mkv",
                           "pgs-together.mkv", "dvdsub.mkv", "dvbsub.ts"}) {
    for (const StreamTimingCase& c : timings) {
      SCOPED_TRACE(std::string(film) + ", " + c.name);
      const std::vector<CueSpan> moved = SubtitlesTimedBy(stream, c.truth);
      const std::filesystem::path file = folder_ / "film.srt";
      WriteFile(file, Srt(moved));
      const Outcome run = RunCommand({"--match", Utf8(TestFilm(film)), Utf8(file)});
      EXPECT_EQ(run.status, kAllShifted) << run.err;
      EXPECT_TRUE(std::regex_match(
          run.out, std::regex(".*film\\.srt: " + std::string(c.said) +
                              ", against the film's subtitle stream 0 \\(eng\\)\n")))
          << run.out;
      const std::vector<SubtitleCue> fixed = ReadSubtitleCues(file);
      ASSERT_EQ(fixed.size(), moved.size());
      // The cues the break left out of the file are the stream's that no cue of it maps to.
      size_t on = 0;
      for (size_t i = 0; i < fixed.size(); ++i) {
        while (on + 1 < stream.size() && std::abs(c.truth.Map(moved[i].start, moved[i].start) -
                                                  static_cast<double>(stream[on].start)) > 1) {
          ++on;
        }
        EXPECT_NEAR(static_cast<double>(fixed[i].span.start), static_cast<double>(stream[on].start),
                    kOnTheStream)
            << "cue " << i + 1;
        EXPECT_NEAR(static_cast<double>(fixed[i].span.end), static_cast<double>(stream[on].end),
                    kOnTheStream)
            << "cue " << i + 1;
      }
    }
  }
}

// Which stream is laid over: the one of most cues, a forced one passed over; the one asked for,
// forced or not; none where the sound is asked for or the only stream is forced, and then the
// line is as it always was.
TEST_F(MatchFilm, ChoosesTheStreamAndSaysWhichWasUsed) {
  const std::vector<CueSpan> stream = StreamCues("stream-cues.srt");
  const struct {
    const char* film;
    std::vector<std::string> options;
    std::string said;  // after "film.srt: ", as a pattern
  } cases[] = {
      {"several.mkv", {}, "-2\\.300 s, against the film's subtitle stream 1 \\(eng\\)"},
      {"several.mkv",
       {"--subtitle-stream", "0"},
       "-2\\.300 s, against the film's subtitle stream 0 \\(fre\\); cues 21-60 \\(from "
       "00:02:00,150\\) have no counterpart in the reference and keep that timing"},
      {"several.mkv",
       {"--subtitle-stream=2"},
       "-2\\.300 s, against the film's subtitle stream 2 \\(eng\\)"},
      {"several.mkv", {"--audio-stream", "0"}, "-2\\.[23][0-9]{2} s"},
      {"subrip.mkv", {"--audio-stream", "0"}, "-2\\.[23][0-9]{2} s"},
      {"forced.mkv", {}, "-2\\.[23][0-9]{2} s"},
      // Pictures: a forced stream of the most cues passed over, the DVD's of more than the
      // other's taken; the forced one when asked for.
      {"several-pictures.mkv", {}, "-2\\.300 s, against the film's subtitle stream 1 \\(eng\\)"},
      {"several-pictures.mkv",
       {"--subtitle-stream", "0"},
       "-2\\.300 s, against the film's subtitle stream 0 \\(eng\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.film) + (c.options.empty() ? "" : " " + c.options[0]));
    const std::filesystem::path file = folder_ / "film.srt";
    WriteFile(file, Srt(SubtitlesTimedBy(stream, {1, {-2'300}, {}})));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--dry-run", "--match", Utf8(TestFilm(c.film)), Utf8(file)});
    const Outcome run = RunCommand(args);
    EXPECT_EQ(run.status, kAllShifted) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(
        std::regex_match(run.out, std::regex(".*film\\.srt: would be changed: " + c.said + "\n")))
        << run.out;
  }
}

// A stream of another edition is refused, never swapped for the speech behind the user's back:
// the refusal names the stream and the option that listens instead, which then matches.
TEST_F(MatchFilm, RefusesAStreamOfAnotherEditionAndSaysHowToListenInstead) {
  const std::string timed = Srt(SubtitlesTimedBy(TestFilmSpeech("speech.mkv"), {1, {-2'300}, {}}));
  const std::filesystem::path file = folder_ / "film.srt";
  WriteFile(file, timed);
  const Outcome refused = RunCommand({"--match", Utf8(TestFilm("other-edition.mkv")), Utf8(file)});
  EXPECT_EQ(refused.status, kSomeFailed);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(std::regex_match(
      refused.err,
      std::regex("tarvex-shift: .*film\\.srt: does not match the reference: [^\n]*; that was "
                 "against the film's subtitle stream 0 \\(eng\\), which may be of another "
                 "edition: --audio-stream 0 matches it to the speech in the film's sound "
                 "instead\n")))
      << refused.err;
  EXPECT_EQ(ReadFile(file), timed);

  const Outcome listened = RunCommand(
      {"--audio-stream", "0", "--match", Utf8(TestFilm("other-edition.mkv")), Utf8(file)});
  EXPECT_EQ(listened.status, kAllShifted) << listened.err;
  EXPECT_TRUE(std::regex_match(listened.out, std::regex(".*film\\.srt: -2\\.[23][0-9]{2} s\n")))
      << listened.out;
}

// A stream the film has not is named with those it has, and nothing is changed.
TEST_F(MatchFilm, NamesTheStreamsThereAreWhereTheOneAskedForIsNot) {
  const std::string timed = Srt(SubtitlesTimedBy(StreamCues("stream-cues.srt"), {1, {0}, {}}));
  const std::filesystem::path file = folder_ / "film.srt";
  WriteFile(file, timed);
  const struct {
    const char* film;
    const char* number;
    std::string message;
  } cases[] = {
      {"several.mkv", "3",
       "the film has no subtitle stream 3 (its subtitle streams are 0 (fre, subrip), 1 (eng, "
       "subrip), 2 (eng, subrip))"},
      {"mov_text.mp4", "1",
       "the film has no subtitle stream 1 (its subtitle streams are 0 (eng, mov_text))"},
      {"speech.mkv", "0", "the film has no subtitle stream 0 (it has none)"},
  };
  for (const auto& c : cases) {
    const Outcome run =
        RunCommand({"--subtitle-stream", c.number, "--match", Utf8(TestFilm(c.film)), Utf8(file)});
    EXPECT_EQ(run.status, kSomeFailed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarvex-shift: " + Utf8(TestFilm(c.film)) + ": " + c.message + "\n");
  }
  EXPECT_EQ(ReadFile(file), timed);
}

}  // namespace
}  // namespace tarvex::cli
