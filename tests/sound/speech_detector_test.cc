// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/speech_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <vector>

#include "sound/internal/sound_track.h"

namespace tarvex {

void PrintTo(const CueSpan& span, std::ostream* out) {
  *out << '{' << span.start << ", " << span.end << '}';
}

namespace sound::internal {
namespace {

// A film's slices, level by level: a quiet background, onto which stretches are laid. Sound
// spread evenly over the four speech bands is 6 dB louder in them together than in one.
class Slices {
 public:
  explicit Slices(int count, float background = -50) {
    levels_.assign(static_cast<size_t>(count), Level(background, background + 8));
  }

  // Slices [from, to) at `band` in every speech band and `whole` in all.
  Slices& Set(int from, int to, float band, float whole) {
    for (int i = from; i < to; ++i) levels_[static_cast<size_t>(i)] = Level(band, whole);
    return *this;
  }

  // Slices [from, to) of speech standing `rise` above the background `under`.
  Slices& Speak(int from, int to, float under = -50, float rise = 15) {
    return Set(from, to, under + rise, under + rise + 7);
  }

  // Slices [from, to) at `level` in one speech band alone, and in all.
  Slices& SetOneBand(int from, int to, size_t band, float level) {
    for (int i = from; i < to; ++i) {
      levels_[static_cast<size_t>(i)].speech[band] = LevelOfDecibels(level);
      levels_[static_cast<size_t>(i)].whole = LevelOfDecibels(level + 1);
    }
    return *this;
  }

  std::vector<CueSpan> Speech() const { return SpeechSpans(SpeechSlices(levels_)); }
  const std::vector<SliceLevels>& levels() const { return levels_; }

 private:
  static SliceLevels Level(float band_decibels, float whole_decibels) {
    const ::tarvex::sound::internal::Level band = LevelOfDecibels(band_decibels);
    return {{band, band, band, band}, LevelOfDecibels(whole_decibels)};
  }

  std::vector<SliceLevels> levels_;
};

// The levels are averaged over a syllable's few slices: a span found may begin or end a slice
// earlier or later than the speech.
void ExpectSpansNear(const std::vector<CueSpan>& found, const std::vector<CueSpan>& speech) {
  ASSERT_EQ(found.size(), speech.size()) << testing::PrintToString(found);
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_NEAR(found[i].start, speech[i].start, 10) << i;
    EXPECT_NEAR(found[i].end, speech[i].end, 10) << i;
  }
}

TEST(SpeechDetector, FindsSpeechAboveTheBackgroundAndJoinsItsWords) {
  Slices slices(3'000);
  slices
      .Speak(500, 620)      // a phrase...
      .Speak(640, 700)      // ...with a pause of a fifth of a second in it
      .Speak(720, 800)      // and a word after a breath: the same phrase
      .Speak(1'200, 1'260)  // a phrase, alone
      .Speak(2'000, 2'004)  // a click: shorter than any syllable
      .Speak(2'400, 2'405)  // quick syllables, each shorter than a word, with dips between
      .Speak(2'415, 2'420)
      .Speak(2'430, 2'435)
      .Speak(2'950, 3'000);  // speech cut off by the film's end
  ExpectSpansNear(slices.Speech(),
                  {{5'000, 8'000}, {12'000, 12'600}, {24'000, 24'350}, {29'500, 29'990}});
}

// A syllable swells before it is loud enough to be told for speech: its span starts where it is
// first heard above the background, but no further back than 0.15 s.
TEST(SpeechDetector, StartsWhereASyllableSwells) {
  Slices slices(3'000);
  slices.Set(492, 500, -46, -38).Speak(500, 600);          // heard 80 ms before it is loud
  slices.Set(1'170, 1'200, -46, -38).Speak(1'200, 1'300);  // a hum of 300 ms before it
  ExpectSpansNear(slices.Speech(), {{4'920, 6'000}, {11'840, 13'000}});
}

TEST(SpeechDetector, FollowsTheBackgroundAsItChanges) {
  // Music or noise under the dialogue: a louder background for a minute, and speech standing
  // above each as clearly; the background's coming in and going are not speech.
  Slices slices(12'000);
  slices.Set(3'000, 9'000, -38, -30).Speak(1'000, 1'100).Speak(5'000, 5'100, -38);
  ExpectSpansNear(slices.Speech(), {{10'000, 11'000}, {50'000, 51'000}});
}

TEST(SpeechDetector, TakesNoSoundThatIsNotSpeechForSpeech) {
  Slices slices(6'000, -110);
  // Speech now and then, which sets how loud the film is: -25 dB a band.
  std::vector<CueSpan> speech;
  for (int at = 0; at < 6'000; at += 600) {
    slices.Speak(at + 100, at + 200, -60, 35);
    speech.push_back({(at + 100) * 10, (at + 200) * 10});
  }
  // A rumble or a shot: loud, but its rise is nearly all outside the speech bands.
  slices.Set(420, 460, -40, -10);
  // A note of music: one band alone.
  slices.SetOneBand(1'500, 1'560, 1, -25);
  // Bands that the codec all but emptied, flickering far below what is heard.
  for (int i = 2'150; i < 2'350; i += 2) slices.Set(i, i + 1, -75, -68);
  // Barely above the background.
  slices.Set(4'600, 4'650, -106, -98);
  ExpectSpansNear(slices.Speech(), speech);
}

// A beat: a stroke loud in every speech band twice a second, 25 dB over the background, is no
// speech, however long it goes on; lines spoken 7 dB over it are, each where it is spoken, the
// strokes just after it not joined to it. Judged in stretches, the same.
TEST(SpeechDetector, TakesABeatForNoSpeechAndHearsSpeechOverIt) {
  Slices slices(9'000, -60);
  for (int at = 0; at < 9'000; at += 50) slices.Set(at, at + 10, -35, -28);
  const std::vector<CueSpan> lines{{1'525, 1'725}, {3'225, 3'375}, {5'625, 5'925}, {7'425, 7'525}};
  std::vector<CueSpan> speech;
  for (const CueSpan& line : lines) {
    slices.Set(static_cast<int>(line.start), static_cast<int>(line.end), -28, -21);
    speech.push_back({line.start * 10, line.end * 10});
  }
  ExpectSpansNear(slices.Speech(), speech);
  const std::vector<bool> whole = SpeechSlices(slices.levels());
  for (const size_t stretch : {size_t{333}, size_t{2'000}}) {
    EXPECT_EQ(SpeechSlices(slices.levels(), stretch, 3), whole) << stretch;
  }
}

// A film judged a stretch at a time is judged as a whole: random speech over a background that
// changes, wherever the stretches end.
TEST(SpeechDetector, JudgesAFilmInStretchesAsAWhole) {
  std::mt19937 random(5);
  std::vector<SliceLevels> levels(50'000);
  float background = -50;
  for (size_t i = 0; i < levels.size(); ++i) {
    if (random() % 3'000 == 0) background = std::uniform_real_distribution<float>(-70, -30)(random);
    const bool speaking = (i / 97) % 5 == 2 && random() % 4 != 0;
    for (Level& band : levels[i].speech) {
      band = LevelOfDecibels(background + std::uniform_real_distribution<float>(-3, 3)(random) +
                             (speaking ? 12.0f : 0.0f));
    }
    levels[i].whole = LevelOfDecibels(background + 8 + (speaking ? 10.0f : 0.0f));
  }
  const std::vector<bool> whole = SpeechSlices(levels, levels.size());
  ASSERT_GT(std::count(whole.begin(), whole.end(), true), 5'000);
  for (const size_t stretch : {size_t{333}, size_t{7'777}, kStretchSlices}) {
    EXPECT_EQ(SpeechSlices(levels, stretch), whole) << stretch;
    // Judged on several threads at once, each stretch apart: the same slices.
    EXPECT_EQ(SpeechSlices(levels, stretch, 5), whole) << stretch << " on five threads";
  }
}

TEST(SpeechDetector, FindsNothingInNothing) {
  EXPECT_EQ(Slices(0).Speech(), std::vector<CueSpan>{});
  EXPECT_EQ(Slices(1).Speech(), std::vector<CueSpan>{});
  EXPECT_EQ(Slices(1'000, -120).Speech(), std::vector<CueSpan>{});
}

// A film's header may claim any duration; its size says how much sound it can hold, at 4 kb/s
// at the least, and room is made for no more: a file of ten minutes that claims a month is given
// room for hours, not weeks.
TEST(SoundTrack, BelievesNoMoreOfAHeaderThanTheFileCanHold) {
  constexpr int64_t kMonth = int64_t{30} * 24 * 3'600 * kSlicesPerSecond;
  constexpr uintmax_t kTenMinutesOfFilm = 60'000'000;  // bytes
  EXPECT_EQ(SlicesTheFilmCanHold(kMonth, kTenMinutesOfFilm), 12'000'000);
  EXPECT_EQ(SlicesTheFilmCanHold(720'000, kTenMinutesOfFilm), 720'000);
  EXPECT_EQ(SlicesTheFilmCanHold(-5, kTenMinutesOfFilm), 0);
  EXPECT_EQ(SlicesTheFilmCanHold(720'000, 0), 0);
}

}  // namespace
}  // namespace sound::internal
}  // namespace tarvex
