// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_FILM_STREAM_H_
#define TARVEX_SOUND_INTERNAL_FILM_STREAM_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "sound/internal/ffmpeg_objects.h"
#include "sound/internal/slices.h"

namespace tarvex::sound::internal {

// What a film that is neither subtitles nor sound that can be read is called.
inline constexpr char kNotAFilm[] = "neither subtitles nor a film whose sound can be read";

// The film opened, its streams found. Throws FilmError where it is not a film.
FormatContext OpenFilm(const std::filesystem::path& film);

// The indexes of the film's audio streams, in its order.
std::vector<int> AudioStreams(const AVFormatContext& film);
// The audio stream a match by speech listens to unless told (the film's default, or its first),
// counted from 0 among its audio streams; none where the film has no sound.
std::optional<int> DefaultAudioStream(const AVFormatContext& film);

// Where the film starts, in `stream`'s time base: the time that subtitles call zero.
int64_t OriginOf(const AVFormatContext& film, const AVStream& stream);

// A decoder for the stream of `parameters`, opened; throws FilmError.
CodecContext OpenDecoder(const AVCodecParameters& parameters, AVRational time_base);
// Throws FilmError where no decoder of ours takes the stream.
const AVCodec& DecoderFor(const AVCodecParameters& parameters);

// The film's one reader: the stream's packets in order, from the start to the end, with no seek.
// A film is opened once, so that its index (all of an MP4's samples: megabytes for a long film)
// is held once; and a demuxer's index, which grows by an entry a packet read (Matroska's) and
// is thinned by halves when full, is never asked where a time is.
class StreamReader {
 public:
  // Opens `film` and chooses its audio stream: the `audio_stream`-th (from 0) among its audio
  // streams, or its default. Throws FilmError.
  StreamReader(const std::filesystem::path& film, std::optional<int> audio_stream);

  // A decoder for the stream, for one chunk. Its parameters are those the film was opened
  // with: the stream's own may change as the reader reads on, on another thread.
  CodecContext OpenDecoder() const {
    return internal::OpenDecoder(*parameters_, stream_.time_base);
  }

  const AVFormatContext& film() const { return *film_; }
  const AVStream& stream() const { return stream_; }
  int64_t origin() const { return origin_; }

  // The stream's next packet, or none at its end: the reader's own, good until the next call.
  const AVPacket* NextPacket() {
    av_packet_unref(packet_.get());
    while (av_read_frame(film_.get(), packet_.get()) >= 0) {
      if (packet_->stream_index == stream_.index) return packet_.get();
      av_packet_unref(packet_.get());
    }
    return nullptr;
  }

  // The slice at whose start the packet stamped `stamp` lies, or the first after it.
  int64_t SliceAt(int64_t stamp) const {
    const int64_t from_origin = stamp - origin_;
    if (from_origin <= 0) return 0;
    return av_rescale_q_rnd(from_origin, stream_.time_base, {1, kSlicesPerSecond}, AV_ROUND_UP);
  }

  int64_t StampsIn(int64_t seconds) const {
    return av_rescale_q(seconds, {1, 1}, stream_.time_base);
  }

 private:
  FormatContext film_;
  AVStream& stream_;
  int64_t origin_;
  Parameters parameters_;
  Packet packet_;
};

inline int64_t StampOf(const AVPacket& packet) {
  return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_FILM_STREAM_H_
