// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/sound_track.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
// Where a seek lands later than asked (an index that is coarse or off), it is asked again this
// much earlier, then from the film's start.
constexpr int kSeekLeadsSeconds[] = {0, 10, 120};

// A part takes the film's packets a batch at a time, of this many seconds or bytes, whichever
// comes first: few enough seeks of the one reader, little memory in the batches of every part.
constexpr int kBatchSeconds = 8;
constexpr size_t kBatchBytes = size_t{1} << 20;

// A jump in the time stamps of more than a minute is damage, not a gap in the sound: the frames
// go on from where they were rather than filling it with silence.
constexpr int kLongestGapSeconds = 60;

// The index of the film's key points that the reader builds as it goes, in bytes: a point for
// every packet of sound it passes would take megabytes for a long film.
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
  FrameCollector(int sample_rate, int64_t first, int64_t last, const FrameSink& sink,
                 std::atomic<int64_t>& frames_done)
      : sample_rate_(sample_rate),
        frame_(first),
        last_(last),
        next_sample_(FrameBegin(first, sample_rate)),
        sink_(sink),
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
    sink_(frame_, buffer_);
    frames_done_.fetch_add(1, std::memory_order_relaxed);
    ++frame_;
    StartFrame();
  }

  int sample_rate_;
  int64_t frame_;
  int64_t last_;
  int64_t next_sample_;
  const FrameSink& sink_;
  std::atomic<int64_t>& frames_done_;
  std::vector<float> buffer_;
};

// The film's one reader, shared by the parts' decoders: a film is opened once, so that its index
// (all of an MP4's samples: megabytes for a long film) is held once, and the parts take turns
// at it, each seeking to where it left off. Reading is a small share of the work; decoding, the
// parts do at once.
class SharedReader {
 public:
  explicit SharedReader(const std::filesystem::path& film, std::optional<int> audio_stream)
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
    ReadPackets(opening_cursor_, opening_);
  }

  // A decoder for the stream, for one part. Its parameters are those the film was opened with:
  // the stream's own may change as the reader reads on.
  CodecContext OpenDecoder() const {
    return tarvex::sound::internal::OpenDecoder(*parameters_, stream_.time_base);
  }

  const AVFormatContext& film() const { return *film_; }
  const AVStream& stream() const { return stream_; }
  int64_t origin() const { return origin_; }

  // Where a part is in the stream: the time stamp its next packet must be at or after.
  struct Cursor {
    uint64_t part;                  // which part's, from NewCursor
    int64_t next = AV_NOPTS_VALUE;  // none: from the film's start
    bool ended = false;
  };

  Cursor NewCursor() { return {++parts_}; }

  // Fills `batch` with the stream's next packets for `cursor`, and moves it past them. Leaves
  // `batch` empty once the stream has ended.
  void ReadBatch(Cursor& cursor, std::vector<Packet>& batch) {
    batch.clear();
    if (cursor.ended) return;
    const std::lock_guard lock(mutex_);
    if (cursor.next == AV_NOPTS_VALUE) {
      TakeOpening(cursor, batch);
      return;
    }
    if (last_part_ != cursor.part) {
      SeekTo(cursor.next);  // another part read last: this one's packets are elsewhere
      last_part_ = cursor.part;
    }
    ReadPackets(cursor, batch);
  }

 private:
  // The film's first batch, read once, before any seek: what a demuxer gives only when it reads
  // from the start (an encoder's delay to skip, marked on the first packet) comes with it. A
  // part that starts at the film's start takes it, and reads on from where it ends.
  void TakeOpening(Cursor& cursor, std::vector<Packet>& batch) {
    for (const Packet& packet : opening_) {
      Packet copy(av_packet_clone(packet.get()));
      if (!copy) throw std::bad_alloc();
      batch.push_back(std::move(copy));
    }
    cursor.next = opening_cursor_.next;
    cursor.ended = opening_cursor_.ended;
    // With no stamps at all, the stream cannot be found again by seeking: it is read on from
    // here, by this part alone.
    if (cursor.next == AV_NOPTS_VALUE) last_part_ = cursor.part;
  }

  // Reads packets for `cursor` from where the reader is.
  void ReadPackets(Cursor& cursor, std::vector<Packet>& batch) {
    int64_t first = AV_NOPTS_VALUE;
    size_t bytes = 0;
    const int64_t batch_length = av_rescale_q(kBatchSeconds, {1, 1}, stream_.time_base);
    bool taken_before = false;
    for (;;) {
      Packet packet = NextPacket();
      if (!packet) {
        cursor.ended = true;
        return;
      }
      // A packet is the part's when it is later than the last it took: by its stamp, or, where
      // it has none (some containers stamp only the first of a few), by the one before it.
      const int64_t stamp = StampOf(*packet);
      if (stamp != AV_NOPTS_VALUE) {
        taken_before = cursor.next != AV_NOPTS_VALUE && stamp < cursor.next;
        if (taken_before) continue;
        cursor.next = stamp + 1;
        if (first == AV_NOPTS_VALUE) first = stamp;
      } else if (taken_before) {
        continue;
      }
      bytes += static_cast<size_t>(packet->size);
      batch.push_back(std::move(packet));
      if (bytes >= kBatchBytes ||
          (first != AV_NOPTS_VALUE && cursor.next - first >= batch_length)) {
        return;
      }
    }
  }

  static int64_t StampOf(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  }

  // The stream's next packet, or none at its end. A packet held back by SeekTo comes first.
  Packet NextPacket() {
    if (held_) return std::move(held_);
    while (av_read_frame(film_.get(), packet_.get()) >= 0) {
      if (packet_->stream_index == stream_.index) {
        // Its own copy of the data, which a decoder on another thread reads while this one
        // reads on.
        Packet packet(av_packet_alloc());
        if (!packet || av_packet_make_refcounted(packet_.get()) < 0) throw std::bad_alloc();
        av_packet_move_ref(packet.get(), packet_.get());
        return packet;
      }
      av_packet_unref(packet_.get());
    }
    return nullptr;
  }

  // Puts the reader at or before the packet at `stamp`: a seek that lands later is made again
  // earlier, and at last the film is read from its start.
  void SeekTo(int64_t stamp) {
    for (const int lead : kSeekLeadsSeconds) {
      const int64_t target = stamp - av_rescale_q(lead, {1, 1}, stream_.time_base);
      held_.reset();
      if (av_seek_frame(film_.get(), stream_.index, target, AVSEEK_FLAG_BACKWARD) < 0) break;
      held_ = NextPacket();
      if (!held_) return;
      const int64_t landed = StampOf(*held_);
      if (landed != AV_NOPTS_VALUE && landed <= stamp) return;
    }
    SeekToStart();
  }

  void SeekToStart() {
    held_.reset();
    if (avformat_seek_file(film_.get(), -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0) {
      throw FilmError("the film cannot be read again from its start");
    }
  }

  std::mutex mutex_;
  FormatContext film_;
  AVStream& stream_;
  int64_t origin_;
  Parameters parameters_;
  Packet packet_;
  Packet held_;
  std::atomic<uint64_t> parts_ = 0;
  uint64_t last_part_ = 0;  // whose packets the reader is at, from NewCursor; 0: nobody's
  Cursor opening_cursor_{0};
  std::vector<Packet> opening_;
};

// A part's decoder: its packets from the shared reader, decoded into frames.
class PartDecoder {
 public:
  PartDecoder(SharedReader& reader, int sample_rate)
      : reader_(reader),
        decoder_(reader.OpenDecoder()),
        sample_rate_(sample_rate),
        frame_(av_frame_alloc()),
        cursor_(reader.NewCursor()) {
    if (!frame_) throw std::bad_alloc();
  }

  // Starts `settling` samples before sample `sample` (a part's first frame), so that the decoder
  // has settled by then.
  void StartBefore(int64_t sample, int64_t settling) {
    const int64_t start = sample - settling;
    if (start <= 0) return;
    cursor_.next =
        reader_.origin() + av_rescale_q(start, {1, sample_rate_}, reader_.stream().time_base);
  }

  // Decodes until `collector` has its frames or the sound ends.
  void Run(FrameCollector& collector) {
    std::vector<Packet> batch;
    while (!collector.done()) {
      reader_.ReadBatch(cursor_, batch);
      if (batch.empty()) break;
      for (const Packet& packet : batch) {
        const int sent = avcodec_send_packet(decoder_.get(), packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) ++damaged_;
        ReceiveFrames(collector);
        if (collector.done()) break;
      }
    }
    if (!collector.done() && avcodec_send_packet(decoder_.get(), nullptr) >= 0) {
      ReceiveFrames(collector);
    }
    if (decoded_ == 0 && damaged_ > 0) {
      throw FilmError("the film's sound is damaged: none of it can be decoded");
    }
  }

 private:
  void ReceiveFrames(FrameCollector& collector) {
    for (;;) {
      const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      if (received < 0) {
        ++damaged_;
        return;
      }
      ++decoded_;
      const int64_t position = PositionOf(*frame_);
      next_position_ = position + frame_->nb_samples;
      if (frame_->sample_rate == sample_rate_ && !collector.done()) {
        collector.Take(position, mixer_.Mix(*frame_));
      }
      av_frame_unref(frame_.get());
    }
  }

  // The frame's first sample, counted from the film's start: by its time stamp, or following
  // the frame before where it has none.
  int64_t PositionOf(const AVFrame& frame) const {
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return next_position_;
    return av_rescale_q_rnd(frame.best_effort_timestamp - reader_.origin(),
                            reader_.stream().time_base, {1, sample_rate_},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  SharedReader& reader_;
  CodecContext decoder_;
  int sample_rate_;
  Frame frame_;
  SharedReader::Cursor cursor_;
  MonoMixer mixer_;
  int64_t next_position_ = 0;
  int64_t decoded_ = 0;
  int64_t damaged_ = 0;
};

SoundTrack::Facts FactsOf(const SharedReader& reader) {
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
  facts.seekable =
      film.pb != nullptr && (film.pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 && facts.frames > 0;
  return facts;
}

}  // namespace

struct SoundTrack::Reader : SharedReader {
  using SharedReader::SharedReader;
};

SoundTrack::SoundTrack(const std::filesystem::path& film, std::optional<int> audio_stream)
    : reader_(std::make_unique<Reader>(film, audio_stream)), facts_(FactsOf(*reader_)) {}

SoundTrack::~SoundTrack() = default;

void SoundTrack::DecodeFrames(int64_t first, int64_t last, const FrameSink& sink,
                              std::atomic<int64_t>& frames_done) {
  PartDecoder part(*reader_, facts_.sample_rate);
  if (first > 0) {
    part.StartBefore(FrameBegin(first, facts_.sample_rate),
                     int64_t{kSettlingSeconds} * facts_.sample_rate);
  }
  FrameCollector collector(facts_.sample_rate, first, last, sink, frames_done);
  part.Run(collector);
}

}  // namespace tarvex::sound::internal
