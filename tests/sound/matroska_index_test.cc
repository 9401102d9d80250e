// SPDX-License-Identifier: GPL-3.0-or-later
// A Matroska film's subtitle blocks read through its index, judged against FFmpeg's own reading
// of the whole film; and the films whose index will not do, which are left to FFmpeg.
#include "sound/internal/matroska_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/internal/film_stream.h"
#include "testing/test_films.h"

namespace tarvex::sound::internal {
namespace {

using testing_support::TestFilm;

// A block as a packet: its stream, its time and length in milliseconds (a remuxed film's time
// base may be another), and its bytes.
struct Block {
  int stream;
  int64_t pts;
  int64_t duration;
  std::vector<uint8_t> data;
  bool operator==(const Block&) const = default;
};

void PrintTo(const Block& block, std::ostream* out) {
  *out << "stream " << block.stream << " at " << block.pts << " for " << block.duration << ", "
       << block.data.size() << " bytes";
}

Block BlockOf(const AVFormatContext& film, const AVPacket& packet) {
  const AVRational time_base = film.streams[packet.stream_index]->time_base;
  return {packet.stream_index, av_rescale_q(packet.pts, time_base, {1, 1000}),
          av_rescale_q(packet.duration, time_base, {1, 1000}),
          std::vector<uint8_t>(packet.data, packet.data + packet.size)};
}

std::vector<int> SubtitleStreams(const AVFormatContext& film) {
  std::vector<int> streams;
  for (unsigned i = 0; i < film.nb_streams; ++i) {
    if (film.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      streams.push_back(static_cast<int>(i));
    }
  }
  return streams;
}

// Every subtitle block, as FFmpeg reads them from the whole film.
std::vector<Block> ReadThrough(AVFormatContext& film) {
  std::vector<Block> blocks;
  Packet packet(av_packet_alloc());
  while (av_read_frame(&film, packet.get()) >= 0) {
    if (film.streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      blocks.push_back(BlockOf(film, *packet));
    }
    av_packet_unref(packet.get());
  }
  return blocks;
}

// Through the index, each block is the very packet FFmpeg makes of it, and none is missed:
// pictures of each kind, compressed by zlib too (as mkvmerge muxes them), text, and several
// streams at once.
TEST(MatroskaIndex, ReadsEveryBlockOfTheStreamsAsFfmpegDoes) {
  for (const char* name : {"pgs.mkv", "dvdsub.mkv", "pgs-mkvmerge.mkv", "dvdsub-mkvmerge.mkv",
                           "subrip.mkv", "ass.mkv", "several.mkv", "several-pictures.mkv"}) {
    SCOPED_TRACE(name);
    const FormatContext film = OpenFilm(TestFilm(name));
    const std::vector<int> streams = SubtitleStreams(*film);
    const std::optional<SubtitleIndex> index = IndexSubtitles(TestFilm(name), *film, streams);
    ASSERT_TRUE(index.has_value());
    std::vector<Block> indexed;
    EXPECT_TRUE(ReadIndexedBlocks(TestFilm(name), *index, [&](AVPacket& packet) {
      indexed.push_back(BlockOf(*film, packet));
    }));
    // A remuxed film's blocks are the original's, inflated: judged against those, whether this
    // build of FFmpeg inflates them or not.
    std::string original = name;
    if (const size_t remuxed = original.find("-mkvmerge"); remuxed != std::string::npos) {
      original.erase(remuxed, std::strlen("-mkvmerge"));
    }
    const FormatContext judge = OpenFilm(TestFilm(original));
    const std::vector<Block> through = ReadThrough(*judge);
    ASSERT_FALSE(through.empty());
    EXPECT_EQ(indexed, through);
  }
}

// A film without an index (muxed where it could not seek back to write one), one whose index
// names a place where the block is not, and one not Matroska: not read through the index.
TEST(MatroskaIndex, LeavesToFfmpegTheFilmsItsIndexWillNotDo) {
  {
    const FormatContext film = OpenFilm(TestFilm("pgs-unindexed.mkv"));
    EXPECT_FALSE(IndexSubtitles(TestFilm("pgs-unindexed.mkv"), *film, SubtitleStreams(*film)));
  }
  {
    const FormatContext film = OpenFilm(TestFilm("mov_text.mp4"));
    EXPECT_FALSE(IndexSubtitles(TestFilm("mov_text.mp4"), *film, SubtitleStreams(*film)));
  }
  const FormatContext film = OpenFilm(TestFilm("pgs-misindexed.mkv"));
  const std::optional<SubtitleIndex> index =
      IndexSubtitles(TestFilm("pgs-misindexed.mkv"), *film, SubtitleStreams(*film));
  ASSERT_TRUE(index.has_value());
  size_t taken = 0;
  EXPECT_FALSE(
      ReadIndexedBlocks(TestFilm("pgs-misindexed.mkv"), *index, [&](AVPacket&) { ++taken; }));
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace tarvex::sound::internal
