// SPDX-License-Identifier: GPL-3.0-or-later
// The sound read in chunks on many threads: the slices it gives, against the whole and against
// FFmpeg's own loop.
#include "sound/internal/sound_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/internal/slice_levels.h"
#include "sound/internal/speech_detector.h"
#include "testing/test_films.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tarvex::sound {
namespace {

using testing_support::TestFilm;

// Takes the slices of every chunk as they come, each where the film has it, and checks that a
// chunk's slices come in order and that no slice comes twice.
class SliceRecorder : public internal::SliceReceiver {
 public:
  SliceRecorder(int sample_rate, int decoders) {
    for (int i = 0; i < decoders; ++i) decoders_.push_back(std::make_unique<Decoder>(sample_rate));
  }

  void Slice(int decoder, int64_t slice, const internal::Listened& listened) override {
    Decoder& d = *decoders_[static_cast<size_t>(decoder)];
    if (d.next >= 0) {
      EXPECT_EQ(slice, d.next) << "decoder " << decoder;
    }
    d.next = slice + 1;
    const internal::SliceLevels measured = d.meter.Measure(listened.samples);
    const std::lock_guard lock(mutex_);
    const auto at = static_cast<size_t>(slice);
    if (levels.size() <= at) {
      levels.resize(at + 1);
      seen.resize(at + 1);
    }
    EXPECT_FALSE(seen[at]) << "slice " << slice << " came twice";
    levels[at] = measured;
    seen[at] = true;
  }

  void ChunkDone(int decoder) override {
    decoders_[static_cast<size_t>(decoder)]->next = -1;
    const std::lock_guard lock(mutex_);
    ++chunks;
  }

  std::vector<internal::SliceLevels> levels;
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

// Where the sound of `film` ends, in samples from the film's start, as FFmpeg's own loop of
// reading and decoding gives it, with none of the chunks' work: every packet as the demuxer gives
// it, its side data with it (the samples to drop at a sound's start or end).
int64_t PlainSoundEnd(const std::filesystem::path& film) {
  AVFormatContext* format = nullptr;
  const std::string name = film.string();
  EXPECT_EQ(avformat_open_input(&format, name.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, stream->codecpar);
  decoder->pkt_timebase = stream->time_base;
  EXPECT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int rate = stream->codecpar->sample_rate;
  const int64_t origin = format->start_time == AV_NOPTS_VALUE
                             ? 0
                             : av_rescale_q(format->start_time, {1, AV_TIME_BASE}, {1, rate});
  int64_t end = 0;
  const auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const int64_t at =
          av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, rate}) - origin;
      end = std::max(end, at + frame->nb_samples);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) == 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(decoder, packet);
      receive();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return end;
}

// The chunks hand their decoders each packet's side data: where it says to drop samples at the
// sound's end (Opus's padding in WebM, Vorbis's in Ogg), the slices end where FFmpeg's own loop
// ends them, not some samples later.
TEST(SoundTrack, EndsWhereFfmpegEndsTheSound) {
  for (const char* film : {"opus.webm", "vorbis.ogg"}) {
    SCOPED_TRACE(film);
    internal::SoundTrack track(TestFilm(film), {});
    SliceRecorder recorder(track.facts().sample_rate, 2);
    std::atomic<int64_t> done = 0;
    track.Decode(2, recorder, done, {6'337, SIZE_MAX});
    EXPECT_EQ(
        static_cast<int64_t>(recorder.levels.size()),
        PlainSoundEnd(TestFilm(film)) * internal::kSlicesPerSecond / track.facts().sample_rate);
  }
}

// The phrases of `a` with no counterpart in `b`, and of `b` with none in `a`: a phrase's
// counterpart starts and ends within kEdgeMillis of it.
constexpr int64_t kEdgeMillis = 50;
constexpr int64_t kLongestBlip = 300;

std::vector<CueSpan> Unpaired(const std::vector<CueSpan>& a, const std::vector<CueSpan>& b) {
  std::vector<CueSpan> unpaired;
  for (const auto& [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    for (const CueSpan& phrase : *from) {
      const bool paired = std::any_of(to->begin(), to->end(), [&phrase](const CueSpan& other) {
        return std::abs(other.start - phrase.start) <= kEdgeMillis &&
               std::abs(other.end - phrase.end) <= kEdgeMillis;
      });
      if (!paired) unpaired.push_back(phrase);
    }
  }
  return unpaired;
}

// The slices of chunks decoded apart are those of the whole: each chunk's decoder settles before
// its first slice, which lies on the same grid, with no gap and no overlap at the seams. Sample
// for sample, where the codec's decoder is deterministic. AAC's, AC-3's and E-AC-3's fill some
// quiet bands with noise from a random state, which a decoder that starts elsewhere holds
// otherwise: there the slices' speech is the same but for a rare slice on a word's edge, or a
// blip at the noise floor. For the same chunks, the slices are the same whichever decoder takes
// which.
TEST(SoundTrack, DecodedInChunksGivesTheSlicesOfTheWhole) {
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
      auto recorder = std::make_unique<SliceRecorder>(track.facts().sample_rate, decoders);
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
          << "chunks of " << chunking.slices << " slices or " << chunking.bytes << " bytes";
      // The decoders' noise lies far below speech, and tips a frame at the edge of a word now
      // and then, or a blip near the noise floor: every phrase of either has its counterpart in
      // the other, starting and ending within a few frames of it, but for a rare blip.
      const std::vector<CueSpan> speech_in_chunks =
          internal::SpeechSpans(internal::SpeechSlices(chunks->levels));
      const std::vector<CueSpan> speech_in_whole =
          internal::SpeechSpans(internal::SpeechSlices(whole->levels));
      if (c.exact) {
        EXPECT_EQ(speech_in_chunks, speech_in_whole);
      } else {
        const std::vector<CueSpan> unpaired = Unpaired(speech_in_chunks, speech_in_whole);
        EXPECT_LE(unpaired.size(), 2u)
            << "chunks of " << chunking.slices << " slices or " << chunking.bytes << " bytes";
        for (const CueSpan& blip : unpaired) EXPECT_LT(blip.end - blip.start, kLongestBlip);
      }
      if (!c.exact) continue;
      for (size_t i = 0; i < whole->levels.size(); ++i) {
        ASSERT_EQ(chunks->levels[i], whole->levels[i]) << "frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::sound
