// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/sound_track.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/internal/assertion.h"
#include "sound/film_speech.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace tarvex::sound::internal {
namespace {

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ParametersFreer {
  void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;
using Parameters = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// FFmpeg's own unit of time, in which a film's start and duration are given (its macro for it is
// a C compound literal).
constexpr AVRational kFfmpegTimeBase{1, AV_TIME_BASE};

constexpr char kNotAFilm[] = "neither subtitles nor a film whose sound can be read";

// A decoder that starts in the middle of the sound needs a moment of it before it gives what
// decoding from the start gives: one frame of overlap for most codecs, a few for MP3's bit
// reservoir and Opus's pre-roll. A second covers them all with room.
constexpr int kSettlingSeconds = 1;
// A jump in the time stamps of more than a minute is damage, not a gap in the sound: the frames
// go on from where they were rather than filling it with silence.
constexpr int kLongestGapSeconds = 60;

// The index of the film's key points that a demuxer builds as it goes, in bytes: a point for
// every packet of sound it passes would take megabytes for a long film, each inserted with a
// move of those after it. The reader never seeks, so a small index thinned by halves costs
// nothing.
constexpr unsigned kIndexBytes = 1 << 16;

FormatContext OpenFilm(const std::filesystem::path& film) {
  const std::u8string name = film.u8string();  // FFmpeg takes UTF-8 names on every system
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) throw std::bad_alloc();
  raw->max_index_size = kIndexBytes;
  if (avformat_open_input(&raw, reinterpret_cast<const char*>(name.c_str()), nullptr, nullptr) <
      0) {
    throw FilmError(kNotAFilm);
  }
  FormatContext context(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) throw FilmError(kNotAFilm);
  return context;
}

int ChooseStream(const AVFormatContext& film, std::optional<int> audio_stream) {
  std::vector<int> audio;
  for (unsigned i = 0; i < film.nb_streams; ++i) {
    if (film.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio.push_back(static_cast<int>(i));
    }
  }
  if (audio.empty()) throw FilmError("the film has no sound");
  if (audio_stream) {
    if (*audio_stream < 0 || *audio_stream >= static_cast<int>(audio.size())) {
      throw FilmError("the film has no audio stream " + std::to_string(*audio_stream) +
                      " (its audio streams are 0 to " + std::to_string(audio.size() - 1) + ")");
    }
    return audio[static_cast<size_t>(*audio_stream)];
  }
  const auto marked = std::find_if(audio.begin(), audio.end(), [&film](int index) {
    return (film.streams[index]->disposition & AV_DISPOSITION_DEFAULT) != 0;
  });
  return marked != audio.end() ? *marked : audio.front();
}

const AVCodec& DecoderFor(const AVCodecParameters& parameters) {
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (codec == nullptr) {
    throw FilmError(std::string("the film's sound is in a form that cannot be decoded (") +
                    avcodec_get_name(parameters.codec_id) + ")");
  }
  return *codec;
}

CodecContext OpenDecoder(const AVCodecParameters& parameters, AVRational time_base) {
  const AVCodec& codec = DecoderFor(parameters);
  CodecContext decoder(avcodec_alloc_context3(&codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0) {
    throw FilmError("the film's sound cannot be decoded");
  }
  decoder->pkt_timebase = time_base;
  // The parts are the parallelism: each decoder keeps to its own thread.
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), &codec, nullptr) < 0) {
    throw FilmError(std::string("the film's sound cannot be decoded (") + codec.name + ")");
  }
  return decoder;
}

// Where the film starts, in the stream's time base: the time that subtitles call zero.
int64_t OriginOf(const AVFormatContext& film, const AVStream& stream) {
  if (film.start_time == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(film.start_time, kFfmpegTimeBase, stream.time_base);
}

// A decoded frame's samples mixed down to mono. Where the sound has a centre channel and more,
// the centre alone: a film's dialogue is there, its music and effects mostly elsewhere.
class MonoMixer {
 public:
  MonoMixer() = default;
  MonoMixer(const MonoMixer&) = delete;
  MonoMixer& operator=(const MonoMixer&) = delete;
  ~MonoMixer() { av_channel_layout_uninit(&converter_layout_); }

  std::span<const float> Mix(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    const int count = frame.nb_samples;
    const float* const* planes = PlanarFloat(frame);
    mono_.assign(static_cast<size_t>(count), 0.0f);
    const int centre = av_channel_layout_index_from_channel(&frame.ch_layout, AV_CHAN_FRONT_CENTER);
    if (channels >= 3 && centre >= 0) {
      std::copy(planes[centre], planes[centre] + count, mono_.begin());
      return mono_;
    }
    const float weight = 1.0f / static_cast<float>(channels);
    for (int channel = 0; channel < channels; ++channel) {
      const float* samples = planes[channel];
      for (int i = 0; i < count; ++i) mono_[static_cast<size_t>(i)] += weight * samples[i];
    }
    return mono_;
  }

 private:
  // The frame's samples as planar floats: as they come from most decoders, converted otherwise
  // (at the same rate and layout, which keeps no state from one frame to the next).
  const float* const* PlanarFloat(const AVFrame& frame) {
    if (frame.format == AV_SAMPLE_FMT_FLTP) {
      return reinterpret_cast<const float* const*>(frame.extended_data);
    }
    const int channels = frame.ch_layout.nb_channels;
    if (!converter_ || converter_format_ != frame.format ||
        av_channel_layout_compare(&converter_layout_, &frame.ch_layout) != 0 ||
        converter_rate_ != frame.sample_rate) {
      SwrContext* raw = nullptr;
      // This FFmpeg takes the layouts by plain pointers, and only reads them.
      AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
      if (swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, layout,
                              static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                              nullptr) < 0) {
        throw FilmError("the film's sound cannot be converted");
      }
      converter_.reset(raw);
      if (swr_init(raw) < 0) throw FilmError("the film's sound cannot be converted");
      converter_format_ = frame.format;
      converter_rate_ = frame.sample_rate;
      av_channel_layout_uninit(&converter_layout_);
      av_channel_layout_copy(&converter_layout_, &frame.ch_layout);
    }
    planes_.resize(static_cast<size_t>(channels));
    plane_pointers_.resize(static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
      planes_[static_cast<size_t>(channel)].resize(static_cast<size_t>(frame.nb_samples));
      plane_pointers_[static_cast<size_t>(channel)] = planes_[static_cast<size_t>(channel)].data();
    }
    if (swr_convert(converter_.get(), reinterpret_cast<uint8_t**>(plane_pointers_.data()),
                    frame.nb_samples, const_cast<const uint8_t**>(frame.extended_data),
                    frame.nb_samples) != frame.nb_samples) {
      throw FilmError("the film's sound cannot be converted");
    }
    return plane_pointers_.data();
  }

  std::vector<float> mono_;
  Resampler converter_;
  int converter_format_ = -1;
  int converter_rate_ = 0;
  AVChannelLayout converter_layout_{};
  std::vector<std::vector<float>> planes_;
  std::vector<float*> plane_pointers_;
};

// Lays decoded samples on the frame grid and hands on whole frames [first, last).
class FrameCollector {
 public:
  FrameCollector(int sample_rate, int64_t first, int64_t last, FrameReceiver& receiver, int decoder,
                 std::atomic<int64_t>& frames_done)
      : sample_rate_(sample_rate),
        frame_(first),
        last_(last),
        next_sample_(FrameBegin(first, sample_rate)),
        receiver_(receiver),
        decoder_(decoder),
        frames_done_(frames_done) {
    StartFrame();
  }

  bool done() const { return frame_ >= last_; }
  int64_t next_sample() const { return next_sample_; }

  // Takes `samples`, of which the first is sample `position` of the sound. Samples before the
  // next one wanted (a decoder settling, an overlap) are passed over; a gap is silence.
  void Take(int64_t position, std::span<const float> samples) {
    if (position > next_sample_ + int64_t{kLongestGapSeconds} * sample_rate_) {
      position = next_sample_;
    }
    while (!done() && position > next_sample_) {
      const int64_t silence = std::min(position - next_sample_, Room());
      Append(std::vector<float>(static_cast<size_t>(silence), 0.0f));
    }
    const int64_t skipped = next_sample_ - position;
    if (skipped >= static_cast<int64_t>(samples.size())) return;
    samples = samples.subspan(static_cast<size_t>(std::max<int64_t>(skipped, 0)));
    while (!done() && !samples.empty()) {
      const size_t taken = std::min(samples.size(), static_cast<size_t>(Room()));
      Append(samples.first(taken));
      samples = samples.subspan(taken);
    }
  }

 private:
  int64_t Room() const {
    return FrameBegin(frame_ + 1, sample_rate_) - FrameBegin(frame_, sample_rate_) -
           static_cast<int64_t>(buffer_.size());
  }

  void StartFrame() {
    buffer_.clear();
    buffer_.reserve(static_cast<size_t>(FrameBegin(frame_ + 1, sample_rate_) -
                                        FrameBegin(frame_, sample_rate_)));
  }

  void Append(std::span<const float> samples) {
    buffer_.insert(buffer_.end(), samples.begin(), samples.end());
    next_sample_ += static_cast<int64_t>(samples.size());
    if (Room() > 0) return;
    receiver_.Frame(decoder_, frame_, buffer_);
    frames_done_.fetch_add(1, std::memory_order_relaxed);
    ++frame_;
    StartFrame();
  }

  int sample_rate_;
  int64_t frame_;
  int64_t last_;
  int64_t next_sample_;
  FrameReceiver& receiver_;
  int decoder_;
  std::atomic<int64_t>& frames_done_;
  std::vector<float> buffer_;
};

// What a decoder reads of a packet besides its data, and where that data lies among its chunk's
// bytes. The rare packet with side data (samples to drop at the sound's start or end, new
// parameters) keeps it in a packet of its own, with no data, shared by the chunks it is in.
struct ChunkPacket {
  int64_t pts = AV_NOPTS_VALUE;
  int64_t dts = AV_NOPTS_VALUE;
  int64_t duration = 0;
  size_t offset = 0;
  int size = 0;
  int flags = 0;
  std::shared_ptr<const AVPacket> side_data;
};

int64_t StampOf(const ChunkPacket& packet) {
  return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

std::shared_ptr<const AVPacket> SideDataOf(const AVPacket& packet) {
  if (packet.side_data_elems == 0) return nullptr;
  Packet holder(av_packet_alloc());
  if (!holder || av_packet_copy_props(holder.get(), &packet) < 0) throw std::bad_alloc();
  return std::shared_ptr<const AVPacket>(holder.release(), [](const AVPacket* held) {
    AVPacket* freed = const_cast<AVPacket*>(held);
    av_packet_free(&freed);
  });
}

// A stretch of the stream for one decoder: the frames it hands on, [first, last), and its
// packets, from a second before its first frame's time (those the decoder settles on) to a
// second past the packet that starts the next chunk. The packets' data lies end to end in one
// buffer: a packet of sound is a few hundred bytes, and held each as FFmpeg's own packet and
// buffer it took nearly as much again, in five allocations a packet on the reader's thread. On
// eight decoders a two-hour film was read so in 1.3 s and 61 MiB at peak, and is read in 1.0 s
// and 57 MiB now. (Letting each of those packets go as soon as its decoder had it took 53 MiB
// but 2.0 s, the decoders' frees meeting the reader's allocations.)
struct Chunk {
  int64_t first = 0;
  int64_t last = INT64_MAX;
  std::vector<ChunkPacket> packets;
  std::vector<uint8_t> bytes;
  size_t own_bytes = 0;  // of the packets from its first frame on, by which it is cut

  void Add(ChunkPacket packet, const uint8_t* data) {
    packet.offset = bytes.size();
    if (packet.size > 0) bytes.insert(bytes.end(), data, data + packet.size);
    packets.push_back(std::move(packet));
  }
  const uint8_t* DataOf(const ChunkPacket& packet) const { return bytes.data() + packet.offset; }
};

// The film's one reader: the stream's packets in order, from the start to the end, with no seek.
// A film is opened once, so that its index (all of an MP4's samples: megabytes for a long film)
// is held once; and a demuxer's index, which grows by an entry a packet read (Matroska's) and
// is thinned by halves when full, is never asked where a time is.
class StreamReader {
 public:
  StreamReader(const std::filesystem::path& film, std::optional<int> audio_stream)
      : film_(OpenFilm(film)),
        stream_(*film_->streams[ChooseStream(*film_, audio_stream)]),
        origin_(OriginOf(*film_, stream_)),
        parameters_(avcodec_parameters_alloc()),
        packet_(av_packet_alloc()) {
    if (!packet_ || !parameters_ ||
        avcodec_parameters_copy(parameters_.get(), stream_.codecpar) < 0) {
      throw std::bad_alloc();
    }
    DecoderFor(*stream_.codecpar);
    // The other streams are not read at all where the container can skip them: a film's
    // picture is most of its bytes.
    for (unsigned i = 0; i < film_->nb_streams; ++i) {
      if (film_->streams[i] != &stream_) film_->streams[i]->discard = AVDISCARD_ALL;
    }
  }

  // A decoder for the stream, for one chunk. Its parameters are those the film was opened
  // with: the stream's own may change as the reader reads on, on another thread.
  CodecContext OpenDecoder() const {
    return tarvex::sound::internal::OpenDecoder(*parameters_, stream_.time_base);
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

  // The frame at whose start the packet stamped `stamp` lies, or the first after it.
  int64_t FrameAt(int64_t stamp) const {
    const int64_t from_origin = stamp - origin_;
    if (from_origin <= 0) return 0;
    return av_rescale_q_rnd(from_origin, stream_.time_base, {1, kFramesPerSecond}, AV_ROUND_UP);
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

int64_t StampOf(const AVPacket& packet) {
  return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// A chunk's buffer is reserved at its start for the bytes it is expected to hold: at most these,
// where the chunking names no bytes to cut at (a test's, cutting by frames alone).
constexpr size_t kMostBytesExpected = size_t{8} << 20;
// The step in which it is reserved.
constexpr size_t kRoomStep = size_t{64} << 10;

// Cuts the stream into chunks as it is read: a new chunk starts at a stamped packet once the
// chunk before has its frames or its bytes, and takes with it a copy of the packets of the
// second before; the chunk before takes those of the second after, so that its decoder gives
// all of its last frame, whatever it holds back. Packets without a stamp (some containers stamp
// only the first of a few) go with the packet before them.
class Chunker {
 public:
  Chunker(const StreamReader& reader, const Chunking& chunking)
      : reader_(reader), chunking_(chunking), settling_(reader.StampsIn(kSettlingSeconds)) {}

  // Adds a copy of `packet`; the chunks that have all their packets now are put in `ready`.
  void Add(const AVPacket& packet, std::vector<Chunk>& ready) {
    ready.clear();
    const int64_t stamp = StampOf(packet);
    if (stamp != AV_NOPTS_VALUE) {
      while (!closing_.empty() && closing_.front().until <= stamp) {
        last_bytes_ = closing_.front().chunk.bytes.size();
        ready.push_back(std::move(closing_.front().chunk));
        closing_.pop_front();
      }
      const int64_t frame = reader_.FrameAt(stamp);
      if (!current_.packets.empty() && frame > current_.first &&
          (frame - current_.first >= chunking_.frames || current_.own_bytes >= chunking_.bytes)) {
        Cut(frame, stamp);
      }
      while (recent_ < current_.packets.size() &&
             StampOf(current_.packets[recent_]) < stamp - settling_) {
        ++recent_;
      }
    }
    const ChunkPacket facts{packet.pts,  packet.dts,   packet.duration,   0,
                            packet.size, packet.flags, SideDataOf(packet)};
    for (Closing& closing : closing_) closing.chunk.Add(facts, packet.data);
    current_.Add(facts, packet.data);
    current_.own_bytes += static_cast<size_t>(packet.size);
  }

  // The chunks not yet ready, at the end of the stream: the last runs to the end of the sound.
  std::vector<Chunk> Finish() {
    std::vector<Chunk> rest;
    for (Closing& closing : closing_) rest.push_back(std::move(closing.chunk));
    closing_.clear();
    rest.push_back(std::move(current_));
    return rest;
  }

 private:
  struct Closing {
    Chunk chunk;
    int64_t until;  // the stamp from which it takes no more packets
  };

  // Ends the current chunk just before the frame `frame`, at whose start the packet stamped
  // `stamp` lies: the next one starts there, with the packets of the second before, which are
  // the last ones read.
  void Cut(int64_t frame, int64_t stamp) {
    Chunk next;
    next.first = frame;
    // Room for as many bytes as the last whole chunk held, and a sixteenth more, so that the
    // buffer is seldom grown, which would take it to twice what it holds: the chunks of a stream
    // are much alike, cut at the same bytes or the same length. Before a chunk is whole, room
    // for the bytes a chunk is cut at and an eighth more (but for a chunking that does not cut
    // by bytes).
    const size_t expected = last_bytes_ > 0 ? last_bytes_ + last_bytes_ / 16
                                            : std::min(chunking_.bytes, kMostBytesExpected) / 8 * 9;
    // In whole steps, so that a chunk's buffer fits in the place of one let go before it.
    next.bytes.reserve((expected / kRoomStep + 1) * kRoomStep);
    for (size_t i = recent_; i < current_.packets.size(); ++i) {
      next.Add(current_.packets[i], current_.DataOf(current_.packets[i]));
    }
    current_.last = frame;
    closing_.push_back({std::move(current_), stamp + settling_});
    current_ = std::move(next);
    recent_ = 0;
  }

  const StreamReader& reader_;
  Chunking chunking_;
  int64_t settling_;
  Chunk current_;
  std::deque<Closing> closing_;  // ended, taking the packets of the second after their end
  // The first of the current chunk's packets read in the last second, by stamp: the current
  // chunk holds them all, since it starts with the second before its own first packet.
  size_t recent_ = 0;
  size_t last_bytes_ = 0;  // in the last chunk that was whole
};

// Decodes one chunk with a decoder of its own, settling on its first second, into its frames.
class ChunkDecoder {
 public:
  ChunkDecoder(const StreamReader& reader, int sample_rate)
      : reader_(reader),
        decoder_(reader.OpenDecoder()),
        sample_rate_(sample_rate),
        packet_(av_packet_alloc()),
        frame_(av_frame_alloc()) {
    if (!packet_ || !frame_) throw std::bad_alloc();
  }

  // Decodes `chunk` into `collector`. A decoder decodes one chunk: one flushed and given
  // another would keep what some codecs draw their noise from (AAC's, AC-3's), and the frames
  // would then hang on which thread took which chunk.
  void Run(const Chunk& chunk, FrameCollector& collector) {
    for (const ChunkPacket& packet : chunk.packets) {
      if (next_position_ == AV_NOPTS_VALUE && StampOf(packet) != AV_NOPTS_VALUE) {
        next_position_ = PositionOfStamp(StampOf(packet));
      }
      const int sent = Send(chunk, packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++damaged_;
      ReceiveFrames(collector);
      if (collector.done()) return;
    }
    if (avcodec_send_packet(decoder_.get(), nullptr) >= 0) ReceiveFrames(collector);
  }

  int64_t decoded() const { return decoded_; }
  int64_t damaged() const { return damaged_; }

 private:
  // Sends `packet` as the demuxer gave it. Its data is not FFmpeg's to keep, so the decoder
  // takes a copy, padded as decoders need.
  int Send(const Chunk& chunk, const ChunkPacket& packet) {
    // Data that is empty is still data, as the demuxer's was: a packet with none would end the
    // decoder's stream.
    static const uint8_t kNoData[AV_INPUT_BUFFER_PADDING_SIZE] = {};
    AVPacket& sent = *packet_;
    if (packet.side_data && av_packet_copy_props(&sent, packet.side_data.get()) < 0) {
      throw std::bad_alloc();
    }
    sent.pts = packet.pts;
    sent.dts = packet.dts;
    sent.duration = packet.duration;
    sent.flags = packet.flags;
    sent.data = const_cast<uint8_t*>(packet.size > 0 ? chunk.DataOf(packet) : kNoData);
    sent.size = packet.size;
    const int result = avcodec_send_packet(decoder_.get(), &sent);
    av_packet_unref(&sent);  // its side data; the data is the chunk's
    return result;
  }

  void ReceiveFrames(FrameCollector& collector) {
    for (;;) {
      const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      if (received < 0) {
        ++damaged_;
        return;
      }
      ++decoded_;
      const int64_t position = frame_->best_effort_timestamp == AV_NOPTS_VALUE
                                   ? std::max<int64_t>(next_position_, 0)
                                   : PositionOfStamp(frame_->best_effort_timestamp);
      next_position_ = position + frame_->nb_samples;
      if (frame_->sample_rate == sample_rate_ && !collector.done()) {
        collector.Take(position, mixer_.Mix(*frame_));
      }
      av_frame_unref(frame_.get());
    }
  }

  // The sample at `stamp`, counted from the film's start.
  int64_t PositionOfStamp(int64_t stamp) const {
    return av_rescale_q_rnd(stamp - reader_.origin(), reader_.stream().time_base, {1, sample_rate_},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  const StreamReader& reader_;
  CodecContext decoder_;
  int sample_rate_;
  Packet packet_;
  Frame frame_;
  MonoMixer mixer_;
  int64_t next_position_ = AV_NOPTS_VALUE;
  int64_t decoded_ = 0;
  int64_t damaged_ = 0;
};

// The chunks read and not yet taken by a decoder: a few, so that memory stays flat however long
// the film. A decoder that finds none waits for the reader, which reads a chunk in well under a
// millisecond, while decoding it takes a good part of a second.
constexpr size_t kQueuedChunks = 2;

class ChunkQueue {
 public:
  explicit ChunkQueue(size_t room) : room_(room) {}

  // False where the work has been stopped.
  bool Put(Chunk chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || chunks_.size() < room_; });
    if (stopped_) return false;
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
  }

  // The next chunk; none once the reader has put its last, or the work has been stopped.
  std::optional<Chunk> Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || ended_ || !chunks_.empty(); });
    if (stopped_ || chunks_.empty()) return std::nullopt;
    Chunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    changed_.notify_all();
    return chunk;
  }

  // The reader has put its last chunk.
  void End() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Stops the work where it is, keeping the first failure for Rethrow().
  void Stop(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    stopped_ = true;
    changed_.notify_all();
  }
  // Once every thread is done with the queue.
  void Rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  size_t room_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
  bool ended_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

SoundTrack::Facts FactsOf(const StreamReader& reader) {
  const AVFormatContext& film = reader.film();
  const AVStream& stream = reader.stream();
  SoundTrack::Facts facts;
  facts.sample_rate = stream.codecpar->sample_rate;
  if (facts.sample_rate <= 0) throw FilmError("the film's sound has no sample rate");
  int64_t duration = film.duration;  // in AV_TIME_BASE
  if (duration == AV_NOPTS_VALUE && stream.duration != AV_NOPTS_VALUE) {
    duration = av_rescale_q(stream.duration, stream.time_base, kFfmpegTimeBase);
  }
  facts.frames = duration == AV_NOPTS_VALUE ? 0 : duration * kFramesPerSecond / AV_TIME_BASE;
  return facts;
}

}  // namespace

struct SoundTrack::Reader : StreamReader {
  using StreamReader::StreamReader;
};

SoundTrack::SoundTrack(const std::filesystem::path& film, std::optional<int> audio_stream)
    : reader_(std::make_unique<Reader>(film, audio_stream)), facts_(FactsOf(*reader_)) {}

SoundTrack::~SoundTrack() = default;

void SoundTrack::Decode(int decoders, FrameReceiver& receiver, std::atomic<int64_t>& frames_done,
                        const Chunking& chunking) {
  TARVEX_ASSERT(decoders > 0 && chunking.frames > 0, "a sound is decoded by some decoder");
  ChunkQueue queue(kQueuedChunks);
  std::atomic<int64_t> decoded = 0;
  std::atomic<int64_t> damaged = 0;
  std::vector<std::jthread> workers;
  for (int decoder = 0; decoder < decoders; ++decoder) {
    workers.emplace_back([&, decoder] {
      try {
        while (std::optional<Chunk> chunk = queue.Take()) {
          ChunkDecoder part(*reader_, facts_.sample_rate);
          FrameCollector collector(facts_.sample_rate, chunk->first, chunk->last, receiver, decoder,
                                   frames_done);
          part.Run(*chunk, collector);
          receiver.ChunkDone(decoder);
          decoded += part.decoded();
          damaged += part.damaged();
        }
      } catch (...) {
        queue.Stop(std::current_exception());
      }
    });
  }
  try {
    Chunker chunker(*reader_, chunking);
    std::vector<Chunk> ready;
    bool going = true;
    const auto put = [&queue, &going](std::vector<Chunk>& chunks) {
      for (Chunk& chunk : chunks) going = going && queue.Put(std::move(chunk));
    };
    while (going) {
      const AVPacket* packet = reader_->NextPacket();
      if (packet == nullptr) break;
      chunker.Add(*packet, ready);
      put(ready);
    }
    ready = chunker.Finish();
    put(ready);
    queue.End();
  } catch (...) {
    queue.Stop(std::current_exception());
  }
  workers.clear();
  queue.Rethrow();
  if (decoded == 0 && damaged > 0) {
    throw FilmError("the film's sound is damaged: none of it can be decoded");
  }
}

}  // namespace tarvex::sound::internal
