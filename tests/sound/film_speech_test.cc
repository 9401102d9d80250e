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
#include <string>
#include <vector>

#include "core/aligner.h"
#include "sound/internal/frame_levels.h"
#include "sound/internal/sound_track.h"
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
int Misplaced(const Alignment& alignment, const std::vector<CueSpan>& cues,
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
    const Alignment found = Align(cues, SpeechOf(film));
    EXPECT_EQ(found.pieces.size(), 1u);
    ASSERT_EQ(cues.size(), speech.size());
    for (size_t i = 0; i < cues.size(); ++i) {
      const double mapped =
          found.scale * static_cast<double>(cues[i].start) + found.pieces[0].offset;
      EXPECT_NEAR(mapped, static_cast<double>(speech[i].start), kTolerance) << "cue " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sound, EveryUsualForm,
                         testing::Values(FilmCase{"aac.mp4"}, FilmCase{"mp3.avi"},
                                         FilmCase{"ac3-surround.ts"}, FilmCase{"eac3.mkv"},
                                         FilmCase{"opus.webm"}, FilmCase{"vorbis.ogg"},
                                         FilmCase{"flac.mka"}, FilmCase{"pcm.wav"},
                                         FilmCase{"dts-surround.mkv"}, FilmCase{"wma.asf"},
                                         FilmCase{"picture-and-sound.mkv"}),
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
  const Alignment found = Align(cues, SpeechOf("speech.mkv"));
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
  EXPECT_THROW(Align(cues, SpeechOf("speech.mkv")), NoMatchError);
}

TEST(FilmSpeech, ListensToTheAudioStreamAsked) {
  const std::vector<CueSpan> speech = TestFilmSpeech("two-streams.mkv");
  const std::vector<CueSpan> cues = SubtitlesTimedBy(speech, {1, {900}, {}});
  // The default stream is background alone; the second is the film's sound.
  const Alignment found = Align(cues, FindSpeech(TestFilm("two-streams.mkv"), {1, 0, {}}));
  EXPECT_EQ(Misplaced(found, cues, {1, {900}, {}}), 0);
}

// Errors: each a reason in one line for the user.
TEST(FilmSpeech, SaysWhyAFilmCannotBeRead) {
  const std::filesystem::path not_a_film = TestFilm("not a film.bin");
  {
    std::ofstream out(not_a_film, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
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
  };
  for (const auto& c : cases) {
    try {
      FindSpeech(c.film, {c.audio_stream, 0, {}});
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
  const Alignment found = Align(cues, FindSpeech(TestFilm("damaged.mkv"), {}));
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

// The chunks are decoded in whatever order their decoders' threads come: the speech is the same
// however many there are (with a codec whose decoder is deterministic).
TEST(FilmSpeech, FindsTheSameSpeechWithOneDecoderAsWithMany) {
  for (const char* film : {"mp3.avi", "opus.webm"}) {
    const std::vector<CueSpan> alone = FindSpeech(TestFilm(film), {{}, 1, {}});
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(FindSpeech(TestFilm(film), {{}, 7, {}}), alone) << film;
    }
  }
}

// Takes the frames of every chunk as they come, each where the film has it, and checks that a
// chunk's frames come in order and that no frame comes twice.
class FrameRecorder : public internal::FrameReceiver {
 public:
  FrameRecorder(int sample_rate, int decoders) {
    for (int i = 0; i < decoders; ++i) decoders_.push_back(std::make_unique<Decoder>(sample_rate));
  }

  void Frame(int decoder, int64_t frame, std::span<const float> samples) override {
    Decoder& d = *decoders_[static_cast<size_t>(decoder)];
    if (d.next >= 0) {
      EXPECT_EQ(frame, d.next) << "decoder " << decoder;
    }
    d.next = frame + 1;
    const internal::FrameLevels measured = d.meter.Measure(samples);
    const std::lock_guard lock(mutex_);
    const auto at = static_cast<size_t>(frame);
    if (levels.size() <= at) {
      levels.resize(at + 1);
      seen.resize(at + 1);
    }
    EXPECT_FALSE(seen[at]) << "frame " << frame << " came twice";
    levels[at] = measured;
    seen[at] = true;
  }

  void ChunkDone(int decoder) override {
    decoders_[static_cast<size_t>(decoder)]->next = -1;
    const std::lock_guard lock(mutex_);
    ++chunks;
  }

  std::vector<internal::FrameLevels> levels;
  std::vector<bool> seen;
  int chunks = 0;

 private:
  struct Decoder {
    explicit Decoder(int sample_rate) : meter(sample_rate) {}
    internal::LevelMeter meter;
    int64_t next = -1;
  };
  std::vector<std::unique_ptr<Decoder>> decoders_;
  std::mutex mutex_;
};

// The frames of chunks decoded apart are those of the whole: each chunk's decoder settles before
// its first frame, which lies on the same grid, with no gap and no overlap at the seams. Sample
// for sample, where the codec's decoder is deterministic. AAC's, AC-3's and E-AC-3's fill some
// quiet bands with noise from a random state, which a decoder that starts elsewhere holds
// otherwise: there the frames' speech is the same but for a rare frame on a word's edge. For
// the same chunks, the frames are the same whichever decoder takes which.
TEST(SoundTrack, DecodedInChunksGivesTheFramesOfTheWhole) {
  const struct {
    const char* film;
    bool exact;
  } cases[] = {{"mp3.avi", true},         {"opus.webm", true}, {"vorbis.ogg", true},
               {"flac.mka", true},        {"wma.asf", true},   {"pcm.wav", true},
               {"aac.mp4", false},        {"eac3.mkv", false}, {"ac3-surround.ts", false},
               {"dts-surround.mkv", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.film);
    const std::filesystem::path path = TestFilm(c.film);
    const auto decoded = [&](int decoders, const internal::Chunking& chunking) {
      internal::SoundTrack track(path, {});
      auto recorder = std::make_unique<FrameRecorder>(track.facts().sample_rate, decoders);
      std::atomic<int64_t> done = 0;
      track.Decode(decoders, *recorder, done, chunking);
      EXPECT_EQ(done.load(), static_cast<int64_t>(recorder->levels.size()));
      EXPECT_EQ(std::count(recorder->seen.begin(), recorder->seen.end(), false), 0)
          << "frames that no chunk gave";
      return recorder;
    };
    const auto whole = decoded(1, {std::numeric_limits<int64_t>::max(), SIZE_MAX});
    ASSERT_GT(whole->levels.size(), 15'000u);
    ASSERT_EQ(whole->chunks, 1);
    // Seams at odd places, not on a second; and, for some, wherever the bytes run out.
    for (const internal::Chunking chunking :
         {internal::Chunking{6'337, SIZE_MAX}, internal::Chunking{100'000, 160'000}}) {
      const auto chunks = decoded(3, chunking);
      EXPECT_GT(chunks->chunks, 2);
      ASSERT_EQ(chunks->levels.size(), whole->levels.size());
      // Which decoder took which chunk changes nothing, in any codec.
      EXPECT_EQ(decoded(1, chunking)->levels, chunks->levels)
          << "chunks of " << chunking.frames << " frames or " << chunking.bytes << " bytes";
      // The decoders' noise lies far below speech, and tips a frame at the edge of a word now
      // and then: at most one frame in 5,000.
      const std::vector<bool> speech_in_chunks = internal::SpeechFrames(chunks->levels);
      const std::vector<bool> speech_in_whole = internal::SpeechFrames(whole->levels);
      size_t differ = 0;
      for (size_t i = 0; i < speech_in_whole.size(); ++i) {
        differ += speech_in_chunks[i] != speech_in_whole[i];
      }
      EXPECT_LE(differ, c.exact ? 0 : whole->levels.size() / 5'000)
          << "chunks of " << chunking.frames << " frames or " << chunking.bytes << " bytes";
      if (!c.exact) continue;
      for (size_t i = 0; i < whole->levels.size(); ++i) {
        ASSERT_EQ(chunks->levels[i], whole->levels[i]) << "frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::sound
