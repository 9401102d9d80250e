// SPDX-License-Identifier: GPL-3.0-or-later
// The subtitle streams of films made by the tests: each kind of text ffmpeg muxes, read for its
// cues' display times, and what a film says of its streams.
#include "sound/film_subtitles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/cue_reader.h"
#include "testing/test_films.h"

namespace tarvex::sound {
namespace {

using testing_support::TestFilm;

// The cues of an SRT file that make-test-films muxed into films, as the file times them.
std::vector<CueSpan> SpansOf(const std::string& srt) {
  std::vector<CueSpan> spans;
  for (const SubtitleCue& cue : ReadSubtitleCues(TestFilm(srt))) spans.push_back(cue.span);
  return spans;
}

std::vector<CueSpan> SpansOf(const FilmSubtitleStream& stream) {
  std::vector<CueSpan> spans;
  for (const SubtitleCue& cue : stream.cues) spans.push_back(cue.span);
  return spans;
}

struct KindCase {
  const char* film;
  const char* codec;
  // MP4's timed text shows one cue at a time: the muxer ends a cue where the next one starts.
  bool one_at_a_time = false;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.film; }

class EveryTextKind : public testing::TestWithParam<KindCase> {};

// The stream's cues are the file's it was muxed from, to the millisecond, their text too: an MP4's
// empty samples between cues are no cues, and an ASS event's text is its last field alone.
// Where the container shows one cue at a time, a cue ends where the next one starts.
TEST_P(EveryTextKind, IsReadForTheTimesItsCuesShow) {
  const FilmSubtitles found = ReadFilmSubtitles(TestFilm(GetParam().film), {});
  ASSERT_EQ(found.streams.size(), 1u);
  const FilmSubtitleStream& stream = found.streams[0];
  EXPECT_EQ(stream.number, 0);
  EXPECT_EQ(stream.language, "eng");
  EXPECT_EQ(stream.codec, GetParam().codec);
  EXPECT_TRUE(stream.text);
  EXPECT_FALSE(stream.forced);
  EXPECT_TRUE(stream.read);
  std::vector<CueSpan> muxed = SpansOf("stream-cues.srt");
  for (size_t i = 0; GetParam().one_at_a_time && i + 1 < muxed.size(); ++i) {
    muxed[i].end = std::min(muxed[i].end, muxed[i + 1].start);
  }
  EXPECT_EQ(SpansOf(stream), muxed);
  ASSERT_FALSE(stream.cues.empty());
  EXPECT_EQ(stream.cues.front().text, "line 1");
  EXPECT_EQ(stream.cues.back().text, "line " + std::to_string(stream.cues.size()));
  EXPECT_EQ(found.default_audio_stream, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sound, EveryTextKind,
    testing::Values(KindCase{"subrip.mkv", "subrip"}, KindCase{"ass.mkv", "ass"},
                    KindCase{"webvtt.mkv", "webvtt"}, KindCase{"mov_text.mp4", "mov_text", true},
                    // Its index wrong at the last cue: the film read through after all.
                    KindCase{"subrip-misindexed.mkv", "subrip"}),
    [](const testing::TestParamInfo<KindCase>& info) {
      const bool misindexed = std::string(info.param.film).find("misindexed") != std::string::npos;
      return std::string(info.param.codec) + (misindexed ? "_misindexed" : "");
    });

struct PictureCase {
  const char* film;
  const char* codec;
  // How far a cue's end may be from the file's: a DVD's picture says when it ends in steps of
  // 1024/90000 s, which its encoder counts down to.
  int64_t end_within = 0;
  bool sound = true;
  // Shown one at a time, a cue ending where the next one starts; else as the file has them,
  // overlapping cues shown together.
  bool one_at_a_time = true;
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.film; }

class EveryPictureKind : public testing::TestWithParam<PictureCase> {};

// The pictures show where the file they were made of shows its cues, one at a time (a cue that
// the next overlaps ends where it starts): each from the display set that shows it to the one
// that clears it or shows the next (Blu-ray's), or for as long as its own commands say (a
// DVD's), or until the empty page that follows it (DVB's). Shown together, as a disc shows
// overlapping cues, each picture is a cue of its own, from when it appears to when it goes,
// whatever else shows beside it, and a change of colours, as a fade makes, is no new cue. They
// have no text.
TEST_P(EveryPictureKind, IsReadForTheTimesItsPicturesShow) {
  const FilmSubtitles found = ReadFilmSubtitles(TestFilm(GetParam().film), {});
  ASSERT_EQ(found.streams.size(), 1u);
  const FilmSubtitleStream& stream = found.streams[0];
  EXPECT_EQ(stream.codec, GetParam().codec);
  EXPECT_FALSE(stream.text);
  EXPECT_TRUE(stream.pictures);
  EXPECT_FALSE(stream.forced);
  EXPECT_TRUE(stream.read);
  std::vector<CueSpan> made = SpansOf("stream-cues.srt");
  for (size_t i = 0; GetParam().one_at_a_time && i + 1 < made.size(); ++i) {
    made[i].end = std::min(made[i].end, made[i + 1].start);
  }
  const std::vector<CueSpan> shown = SpansOf(stream);
  ASSERT_EQ(shown.size(), made.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].start, made[i].start) << "cue " << i + 1;
    EXPECT_LE(shown[i].end, made[i].end) << "cue " << i + 1;
    EXPECT_GE(shown[i].end, made[i].end - GetParam().end_within) << "cue " << i + 1;
    EXPECT_EQ(stream.cues[i].text, "");
  }
  EXPECT_EQ(found.default_audio_stream, GetParam().sound ? std::optional<int>(0) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Sound, EveryPictureKind,
    testing::Values(PictureCase{"pgs.mkv", "hdmv_pgs_subtitle"},
                    PictureCase{"stream-cues.sup", "hdmv_pgs_subtitle", 0, false},
                    PictureCase{"pgs-unindexed.mkv", "hdmv_pgs_subtitle"},
                    PictureCase{"pgs-together.mkv", "hdmv_pgs_subtitle", 0, true, false},
                    PictureCase{"pgs-misindexed.mkv", "hdmv_pgs_subtitle"},
                    PictureCase{"dvdsub.mkv", "dvd_subtitle", 12},
                    PictureCase{"pgs-mkvmerge.mkv", "hdmv_pgs_subtitle"},
                    PictureCase{"dvdsub-mkvmerge.mkv", "dvd_subtitle", 12},
                    PictureCase{"dvbsub.ts", "dvb_subtitle"}),
    [](const testing::TestParamInfo<PictureCase>& info) {
      std::string name = info.param.film;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Every subtitle stream is described, in the film's order; the text streams not marked forced
// are read, or the one asked for alone, forced or not.
TEST(FilmSubtitles, DescribesEveryStreamAndReadsThoseThatMayServe) {
  const struct {
    std::optional<int> asked;
    std::vector<bool> read;
  } cases[] = {{{}, {true, true, false}}, {0, {true, false, false}}, {2, {false, false, true}}};
  const std::vector<CueSpan> shown[] = {SpansOf("short-cues.srt"), SpansOf("stream-cues.srt"),
                                        SpansOf("forced-cues.srt")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked ? "stream " + std::to_string(*c.asked) + " asked" : "none asked");
    const FilmSubtitles found = ReadFilmSubtitles(TestFilm("several.mkv"), c.asked);
    ASSERT_EQ(found.streams.size(), 3u);
    const char* languages[] = {"fre", "eng", "eng"};
    for (size_t i = 0; i < found.streams.size(); ++i) {
      const FilmSubtitleStream& stream = found.streams[i];
      EXPECT_EQ(stream.number, static_cast<int>(i));
      EXPECT_EQ(stream.language, languages[i]);
      EXPECT_EQ(stream.codec, "subrip");
      EXPECT_EQ(stream.forced, i == 2);
      EXPECT_EQ(stream.read, c.read[i]) << i;
      EXPECT_EQ(SpansOf(stream), c.read[i] ? shown[i] : std::vector<CueSpan>()) << i;
    }
  }
  // Picture streams alike: the forced one is described and passed over.
  const FilmSubtitles pictures = ReadFilmSubtitles(TestFilm("several-pictures.mkv"), {});
  ASSERT_EQ(pictures.streams.size(), 3u);
  const char* codecs[] = {"hdmv_pgs_subtitle", "dvd_subtitle", "hdmv_pgs_subtitle"};
  const std::vector<CueSpan> pictured[] = {
      {}, SpansOf("stream-cues.srt"), SpansOf("short-cues.srt")};
  for (size_t i = 0; i < pictures.streams.size(); ++i) {
    const FilmSubtitleStream& stream = pictures.streams[i];
    EXPECT_EQ(stream.codec, codecs[i]) << i;
    EXPECT_TRUE(stream.pictures) << i;
    EXPECT_EQ(stream.forced, i == 0) << i;
    EXPECT_EQ(stream.read, i != 0) << i;
    EXPECT_EQ(stream.cues.size(), pictured[i].size()) << i;
  }
  // A film without subtitle streams reads none, and says it has sound all the same.
  const FilmSubtitles none = ReadFilmSubtitles(TestFilm("speech.mkv"), {});
  EXPECT_TRUE(none.streams.empty());
  EXPECT_EQ(none.default_audio_stream, 0);
  EXPECT_EQ(ReadFilmSubtitles(TestFilm("silent.mkv"), {}).default_audio_stream, std::nullopt);
}

TEST(FilmSubtitles, SaysWhyAStreamCannotBeRead) {
  const std::string not_a_film = "not a film with subtitles.bin";
  {
    std::ofstream out(TestFilm(not_a_film), std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  const struct {
    const char* film;
    std::optional<int> asked;
    const char* message;
  } cases[] = {
      {"several.mkv", 3,
       "the film has no subtitle stream 3 (its subtitle streams are 0 (fre, subrip), 1 (eng, "
       "subrip), 2 (eng, subrip))"},
      {"speech.mkv", 0, "the film has no subtitle stream 0 (it has none)"},
      {not_a_film.c_str(), {}, "neither subtitles nor a film whose sound can be read"},
  };
  for (const auto& c : cases) {
    try {
      ReadFilmSubtitles(TestFilm(c.film), c.asked);
      ADD_FAILURE() << c.message;
    } catch (const FilmError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tarvex::sound
