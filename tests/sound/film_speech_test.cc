// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/film_speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "align/aligner.h"
#include "sound/internal/speech_detector.h"
#include "testing/cue_timings.h"
#include "testing/test_films.h"

namespace tarvex::sound {
namespace {

using testing_support::SubtitlesTimedBy;
using testing_support::TestFilm;
using testing_support::TestFilmSpeech;
using testing_support::TrueTiming;

// What the film's speech must be found within, for every cue: what a viewer takes for in time.
constexpr double kTolerance = 150;

// The speech found in a test film, found once for all the tests that lay subtitles on it.
const std::vector<CueSpan>& SpeechOf(const std::string& film) {
  static std::map<std::string, std::vector<CueSpan>> found;
  const auto known = found.find(film);
  if (known != found.end()) return known->second;
  return found[film] = FindSpeech(TestFilm(film), {});
}

// How many of `cues` `alignment` puts further than kTolerance from the speech they belong to.
int Misplaced(const align::Alignment& alignment, const std::vector<CueSpan>& cues,
              const TrueTiming& truth) {
  int misplaced = 0;
  for (const CueSpan& cue : cues) {
    size_t piece = 0;
    while (piece + 1 < alignment.pieces.size() && cue.start >= alignment.pieces[piece + 1].from) {
      ++piece;
    }
    const double mapped =
        alignment.scale * static_cast<double>(cue.start) + alignment.pieces[piece].offset;
    if (std::abs(mapped - truth.Map(cue.start, cue.start)) > kTolerance) ++misplaced;
  }
  return misplaced;
}

struct FilmCase {
  const char* film;
};

void PrintTo(const FilmCase& c, std::ostream* out) { *out << c.film; }

class EveryUsualForm : public testing::TestWithParam<FilmCase> {};

// Cues timed as a subtitler times them: each starts 25 to 75 ms before its line is heard, and
// stays 0.6 s after it ends, a second at least, into the next line at times.
std::vector<CueSpan> AsASubtitlerTimesThem(const std::vector<CueSpan>& speech) {
  std::vector<CueSpan> cues;
  for (size_t i = 0; i < speech.size(); ++i) {
    const int64_t start = speech[i].start - 25 - static_cast<int64_t>(i * 37 % 51);
    cues.push_back({start, std::max(speech[i].end + 600, start + 1'000)});
  }
  return cues;
}

// Subtitles 2.3 s early, laid on the film's speech, in each container and codec: cues on the
// speech itself, and cues timed as a subtitler times them, each of which must land within
// kTolerance of where its line is spoken. Where a cue ends follows a reader's pace, not the
// speech: a fit that took the ends in pulled such subtitles off their lines, and refused some.
TEST_P(EveryUsualForm, HasItsSpeechFoundAndSubtitlesLaidOnIt) {
  const std::string film = GetParam().film;
  const std::vector<CueSpan> speech = TestFilmSpeech(film);
  const TrueTiming truth{1, {2'300}, {}};
  for (const bool subtitler : {false, true}) {
    SCOPED_TRACE(subtitler ? "timed as a subtitler times them" : "on the speech");
    const std::vector<CueSpan> cues =
        SubtitlesTimedBy(subtitler ? AsASubtitlerTimesThem(speech) : speech, truth);
    const align::Alignment found = align::Align(cues, SpeechOf(film));
    EXPECT_EQ(found.pieces.size(), 1u);
    ASSERT_EQ(cues.size(), speech.size());
    for (size_t i = 0; i < cues.size(); ++i) {
      const double mapped =
          found.scale * static_cast<double>(cues[i].start) + found.pieces[0].offset;
      EXPECT_NEAR(mapped, static_cast<double>(speech[i].start), kTolerance) << "cue " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sound, EveryUsualForm,
    testing::Values(
        FilmCase{"aac.mp4"}, FilmCase{"mp3.avi"}, FilmCase{"ac3-surround.ts"}, FilmCase{"eac3.mkv"},
        FilmCase{"opus.webm"}, FilmCase{"vorbis.ogg"}, FilmCase{"flac.mka"}, FilmCase{"pcm.wav"},
        FilmCase{"dts-surround.mkv"}, FilmCase{"wma.asf"}, FilmCase{"picture-and-sound.mkv"},
        // 5.1 with the dialogue in the front pair: the centre
        // silent, or holding the music and effects.
        FilmCase{"front-speech.ts"}, FilmCase{"front-speech-busy-centre.ts"},
        // Other voices talking under the lines.
        FilmCase{"talk.mkv"},
        // The dialogue in the front pair, the centre given to music with a beat,
        // which passes for speech there in fragments.
        FilmCase{"front-speech-music-centre-1.ts"}, FilmCase{"front-speech-music-centre-2.ts"},
        FilmCase{"front-speech-music-centre-3.ts"},
        // The same, the centre given to music and knocks at no steady pace.
        FilmCase{"front-speech-knocks-centre-1.ts"}, FilmCase{"front-speech-knocks-centre-2.ts"},
        FilmCase{"front-speech-knocks-centre-3.ts"},
        // The dialogue in the centre, music with a beat around it.
        FilmCase{"beat-surround.ts"},
        // Speech 7 dB over a drum loop whose snare sounds in the speech band.
        FilmCase{"beat-1.mkv"}, FilmCase{"beat-2.mkv"}, FilmCase{"beat-3.mkv"}),
    [](const testing::TestParamInfo<FilmCase>& info) {
      std::string name = info.param.film;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

struct TimingCase {
  const char* name;
  TrueTiming truth;
  size_t pieces = 1;
};

void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

class Timings : public testing::TestWithParam<TimingCase> {};

// A cue or two next to a break may fit both sides of it (see the aligner's tests).
constexpr int kMostMisplacedAtABreak = 3;

TEST_P(Timings, AreFoundFromTheFilmsSpeech) {
  const TimingCase& c = GetParam();
  const std::vector<CueSpan> speech = TestFilmSpeech("speech.mkv");
  const std::vector<CueSpan> cues = SubtitlesTimedBy(speech, c.truth);
  const align::Alignment found = align::Align(cues, SpeechOf("speech.mkv"));
  EXPECT_EQ(found.pieces.size(), c.pieces);
  EXPECT_LE(Misplaced(found, cues, c.truth),
            kMostMisplacedAtABreak * static_cast<int>(c.truth.breaks.size()));
}

constexpr double k25To23976 = 25.0 / 23.976;

INSTANTIATE_TEST_SUITE_P(
    Sound, Timings,
    testing::Values(TimingCase{"Offset", {1, {4'700}, {}}},
                    TimingCase{"OffsetBack", {1, {-61'300}, {}}},
                    TimingCase{"Drift", {k25To23976, {0}, {}}},
                    TimingCase{"DriftWithAnOffset", {23.976 / 25, {-1'800}, {}}},
                    // Adverts cut from a recording: from the file's 3:20 on, 40 s earlier.
                    TimingCase{"Break", {1, {1'500, -38'500}, {200'000}}, 2},
                    TimingCase{"AllThree", {k25To23976, {2'200, 47'000}, {180'000}}, 2}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(FilmSpeech, RefusesAnotherFilmsSubtitles) {
  const std::vector<CueSpan> cues = SubtitlesTimedBy(TestFilmSpeech("other.mkv"), {1, {0}, {}});
  EXPECT_THROW(align::Align(cues, SpeechOf("speech.mkv")), align::NoMatchError);
}

// The speech in the other channels is handed out only where the sound has a centre and the
// choice is in doubt: not for stereo, nor where the dialogue plainly is in the centre or in the
// front pair; what the caller's list held before is gone either way.
TEST(FilmSpeech, GivesTheOtherChannelsSpeechOnlyWhereTheChoiceIsInDoubt) {
  for (const char* film :
       {"speech.mkv", "ac3-surround.ts", "front-speech.ts", "front-speech-music-centre-1.ts",
        "front-speech-knocks-centre-1.ts", "beat-surround.ts"}) {
    SCOPED_TRACE(film);
    std::vector<CueSpan> other{{1, 2}};
    SpeechSearch search;
    search.other_speech = &other;
    EXPECT_EQ(FindSpeech(TestFilm(film), search), SpeechOf(film));
    EXPECT_TRUE(other.empty());
  }
}

// Music with a beat and no speech: the lines of a film of the same music, at their places in it,
// are refused, whether what passes for speech in the music is none or is laid over and fails.
TEST(FilmSpeech, RefusesSubtitlesOverMusicWithNoSpeech) {
  const std::vector<CueSpan> cues = SubtitlesTimedBy(TestFilmSpeech("beat-1.mkv"), {1, {0}, {}});
  std::vector<CueSpan> speech;
  try {
    speech = FindSpeech(TestFilm("no-speech-beat.mkv"), {});
  } catch (const FilmError& error) {
    EXPECT_STREQ(error.what(), "no speech was found in the film's sound");
    return;
  }
  EXPECT_THROW(align::Align(cues, speech), align::NoMatchError);
}

// What the film cannot tell is refused, and cues the film has no speech for are named: a few
// lines of another film, one line, and subtitles for a longer cut of the film, whose lines before
// and after the film's own keep the timing beside them.
TEST(FilmSpeech, RefusesOrNamesWhatTheFilmCannotTell) {
  const std::vector<CueSpan> speech = TestFilmSpeech("speech.mkv");
  const std::vector<CueSpan> other = TestFilmSpeech("other.mkv");
  const TrueTiming truth{1, {2'300}, {}};
  const std::vector<CueSpan> lines = SubtitlesTimedBy(speech, truth);
  EXPECT_THROW(align::Align(std::vector<CueSpan>(other.begin() + 10, other.begin() + 25),
                            SpeechOf("speech.mkv")),
               align::NoMatchError);
  EXPECT_THROW(align::Align(std::vector<CueSpan>(lines.begin() + 7, lines.begin() + 8),
                            SpeechOf("speech.mkv")),
               align::NoMatchError);
  // Twenty lines of a prologue before the film's own, and twenty after its end.
  std::vector<CueSpan> longer;
  const int64_t prologue = other[19].end + 2'000;
  for (size_t i = 0; i < 20; ++i) longer.push_back(other[i]);
  for (const CueSpan& line : lines) longer.push_back({line.start + prologue, line.end + prologue});
  const int64_t epilogue = longer.back().end + 3'000 - other[20].start;
  for (size_t i = 20; i < 40; ++i)
    longer.push_back({other[i].start + epilogue, other[i].end + epilogue});
  const align::Alignment found = align::Align(longer, SpeechOf("speech.mkv"));
  ASSERT_EQ(found.pieces.size(), 1u);
  EXPECT_NEAR(found.pieces[0].offset, truth.offsets[0] - static_cast<double>(prologue), kTolerance);
  ASSERT_EQ(found.unmatched.size(), 2u);
  EXPECT_EQ(found.unmatched[0].from, longer[0].start);
  EXPECT_EQ(found.unmatched[1].to, longer.back().start);
}

TEST(FilmSpeech, ListensToTheAudioStreamAsked) {
  const std::vector<CueSpan> speech = TestFilmSpeech("two-streams.mkv");
  const std::vector<CueSpan> cues = SubtitlesTimedBy(speech, {1, {900}, {}});
  // The default stream is background alone; the second is the film's sound.
  const align::Alignment found =
      align::Align(cues, FindSpeech(TestFilm("two-streams.mkv"), {1, 0, {}, {}, {}}));
  EXPECT_EQ(Misplaced(found, cues, {1, {900}, {}}), 0);
}

// A WAV file of `seconds` of silence at `rate` whose header says its sound has `claimed_bytes`.
std::filesystem::path Wav(const std::string& name, uint32_t rate, uint32_t seconds,
                          uint32_t claimed_bytes) {
  const std::filesystem::path path = TestFilm(name);
  std::ofstream out(path, std::ios::binary);
  const auto word = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
  };
  out << "RIFF";
  word(36 + claimed_bytes, 4);
  out << "WAVEfmt ";
  word(16, 4), word(1, 2), word(1, 2), word(rate, 4), word(rate * 2, 4), word(2, 2), word(16, 2);
  out << "data";
  word(claimed_bytes, 4);
  const std::string silence(std::min<uint64_t>(uint64_t{rate} * 2 * seconds, 1 << 20), '\0');
  out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
  return path;
}

// Errors: each a reason in one line for the user.
TEST(FilmSpeech, SaysWhyAFilmCannotBeRead) {
  const std::filesystem::path not_a_film = TestFilm("not a film.bin");
  {
    std::ofstream out(not_a_film, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  // A header that claims a sample rate no film has, or a sound of days in a file of seconds.
  const std::filesystem::path one_hertz = Wav("one hertz.wav", 1, 10, 20);
  const std::filesystem::path fastest = Wav("fastest.wav", 2'147'483'647, 1, 1 << 20);
  const std::filesystem::path days = Wav("days.wav", 8'000, 10, 0xFFFF'FFF0u);
  const struct {
    std::filesystem::path film;
    std::optional<int> audio_stream;
    const char* message;
  } cases[] = {
      {not_a_film, {}, "neither subtitles nor a film whose sound can be read"},
      {TestFilm("silent.mkv"), {}, "the film has no sound"},
      {TestFilm("two-streams.mkv"), 2,
       "the film has no audio stream 2 (its audio streams are 0 to 1)"},
      {TestFilm("speech.mkv"), 1, "the film has no audio stream 1 (its audio streams are 0 to 0)"},
      {TestFilm("two-streams.mkv"), {}, "no speech was found in the film's sound"},
      {one_hertz, {}, "the film's sound has a sample rate of 1 Hz, too low to carry speech"},
      {fastest,
       {},
       "the film's sound has a sample rate of 2147483647 Hz, higher than any sound is recorded at"},
      {days, {}, "no speech was found in the film's sound"},
  };
  for (const auto& c : cases) {
    try {
      FindSpeech(c.film, {c.audio_stream, 0, {}, {}, {}});
      ADD_FAILURE() << c.message;
    } catch (const FilmError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(FilmSpeech, FindsTheSpeechAroundADamagedStretch) {
  const std::vector<CueSpan> speech = TestFilmSpeech("damaged.mkv");
  const TrueTiming truth{1, {2'300}, {}};
  const std::vector<CueSpan> cues = SubtitlesTimedBy(speech, truth);
  const align::Alignment found = align::Align(cues, FindSpeech(TestFilm("damaged.mkv"), {}));
  EXPECT_EQ(Misplaced(found, cues, truth), 0);
}

TEST(FilmSpeech, TellsHowMuchHasBeenReadAndEndsAtAll) {
  std::vector<double> told;
  SpeechSearch search;
  search.progress = [&told](double done) { told.push_back(done); };
  FindSpeech(TestFilm("speech.mkv"), search);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
}

// A search asked to stop stops and says so, whether asked before it starts or while it reads,
// from its own thread or another; the time read it tells runs on to where it stopped.
TEST(FilmSpeech, StopsWhenAskedAndSaysSo) {
  {
    std::stop_source stop;
    stop.request_stop();
    SpeechSearch search;
    search.stop = stop.get_token();
    EXPECT_THROW(FindSpeech(TestFilm("speech.mkv"), search), SpeechSearchStopped);
  }
  for (const bool from_another_thread : {false, true}) {
    std::stop_source stop;
    SpeechSearch search;
    search.stop = stop.get_token();
    search.threads = 1;
    std::vector<std::pair<int64_t, int64_t>> told;
    std::jthread asker;
    search.time_read = [&](int64_t read, int64_t lasts) {
      told.emplace_back(read, lasts);
      if (told.size() != 1) return;
      if (from_another_thread) {
        asker = std::jthread([&stop] { stop.request_stop(); });
      } else {
        stop.request_stop();
      }
    };
    EXPECT_THROW(FindSpeech(TestFilm("speech.mkv"), search), SpeechSearchStopped);
    ASSERT_FALSE(told.empty());
    EXPECT_GT(told.front().second, 0);
    EXPECT_LE(told.front().first, told.front().second);
  }
}

// The chunks are decoded in whatever order their decoders' threads come: the speech is the same
// however many there are (with a codec whose decoder is deterministic).
TEST(FilmSpeech, FindsTheSameSpeechWithOneDecoderAsWithMany) {
  for (const char* film : {"mp3.avi", "opus.webm"}) {
    const std::vector<CueSpan> alone = FindSpeech(TestFilm(film), {{}, 1, {}, {}, {}});
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(FindSpeech(TestFilm(film), {{}, 7, {}, {}, {}}), alone) << film;
    }
  }
}

}  // namespace
}  // namespace tarvex::sound
