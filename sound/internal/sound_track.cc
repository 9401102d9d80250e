// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/sound_track.h"

#include <algorithm>
#include <limits>
#include <memory>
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
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

constexpr char kNotAFilm[] = "neither subtitles nor a film whose sound can be read";

// A decoder that starts from a seek point needs a moment of sound before it gives what decoding
// from the start gives: one frame of overlap for most codecs, a few for MP3's bit reservoir and
// Opus's pre-roll. A second covers them all with room; the seek aims at twice that before the
// part, and where it lands later than a second before (an index that is coarse or off), it aims
// further back, and at last the part is decoded from the film's start.
constexpr int kSettlingSeconds = 1;
constexpr int kSeekLeadsSeconds[] = {2, 30, 300};

// The seek landed too late for the decoder to settle before the part starts.
struct SeekLandedLate {};

// A jump in the time stamps of more than a minute is damage, not a gap in the sound: the frames
// go on from where they were rather than filling it with silence.
constexpr int kLongestGapSeconds = 60;

FormatContext OpenFilm(const std::filesystem::path& film) {
  const std::u8string name = film.u8string();  // FFmpeg takes UTF-8 names on every system
  AVFormatContext* raw = nullptr;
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

CodecContext OpenDecoder(const AVStream& stream) {
  const AVCodec& codec = DecoderFor(*stream.codecpar);
  CodecContext decoder(avcodec_alloc_context3(&codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) {
    throw FilmError("the film's sound cannot be decoded");
  }
  decoder->pkt_timebase = stream.time_base;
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
  return av_rescale_q(film.start_time, AV_TIME_BASE_Q, stream.time_base);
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

class PartDecoder {
 public:
  PartDecoder(const std::filesystem::path& film, const SoundTrack& track)
      : film_(OpenFilm(film)),
        stream_(*film_->streams[track.stream_index]),
        decoder_(OpenDecoder(stream_)),
        origin_(OriginOf(*film_, stream_)),
        sample_rate_(track.sample_rate),
        packet_(av_packet_alloc()),
        frame_(av_frame_alloc()) {
    if (!packet_ || !frame_) throw std::bad_alloc();
  }

  // Starts reading `lead_seconds` before sample `sample`, where the film allows it; the first
  // frame decoded must then come a second or more before `sample`, or Run throws
  // SeekLandedLate.
  void SeekBefore(int64_t sample, int lead_seconds) {
    const int64_t target = sample - int64_t{lead_seconds} * sample_rate_;
    if (target <= 0) return;
    const int64_t stamp = origin_ + av_rescale_q(target, {1, sample_rate_}, stream_.time_base);
    if (av_seek_frame(film_.get(), stream_.index, stamp, AVSEEK_FLAG_BACKWARD) >= 0) {
      avcodec_flush_buffers(decoder_.get());
      latest_first_position_ = sample - int64_t{kSettlingSeconds} * sample_rate_;
    }
  }

  // Decodes until `collector` has its frames or the sound ends.
  void Run(FrameCollector& collector) {
    while (!collector.done() && av_read_frame(film_.get(), packet_.get()) >= 0) {
      const bool ours = packet_->stream_index == stream_.index;
      const int sent = ours ? avcodec_send_packet(decoder_.get(), packet_.get()) : 0;
      av_packet_unref(packet_.get());
      if (!ours) continue;
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++damaged_;
      ReceiveFrames(collector);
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
      if (decoded_ == 1 && position > latest_first_position_) throw SeekLandedLate();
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
    return av_rescale_q_rnd(frame.best_effort_timestamp - origin_, stream_.time_base,
                            {1, sample_rate_},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  FormatContext film_;
  AVStream& stream_;
  CodecContext decoder_;
  int64_t origin_;
  int sample_rate_;
  Packet packet_;
  Frame frame_;
  MonoMixer mixer_;
  int64_t latest_first_position_ = std::numeric_limits<int64_t>::max();
  int64_t next_position_ = 0;
  int64_t decoded_ = 0;
  int64_t damaged_ = 0;
};

}  // namespace

SoundTrack OpenSoundTrack(const std::filesystem::path& film, std::optional<int> audio_stream) {
  const FormatContext context = OpenFilm(film);
  SoundTrack track;
  track.stream_index = ChooseStream(*context, audio_stream);
  const AVStream& stream = *context->streams[track.stream_index];
  DecoderFor(*stream.codecpar);
  track.sample_rate = stream.codecpar->sample_rate;
  if (track.sample_rate <= 0) throw FilmError("the film's sound has no sample rate");
  int64_t duration = context->duration;  // in AV_TIME_BASE
  if (duration == AV_NOPTS_VALUE && stream.duration != AV_NOPTS_VALUE) {
    duration = av_rescale_q(stream.duration, stream.time_base, AV_TIME_BASE_Q);
  }
  track.frames = duration == AV_NOPTS_VALUE ? 0 : duration * kFramesPerSecond / AV_TIME_BASE;
  track.seekable = context->pb != nullptr && (context->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 &&
                   track.frames > 0;
  return track;
}

void DecodeFrames(const std::filesystem::path& film, const SoundTrack& track, int64_t first,
                  int64_t last, const FrameSink& sink, std::atomic<int64_t>& frames_done) {
  const int64_t wanted = FrameBegin(first, track.sample_rate);
  if (first > 0 && track.seekable) {
    for (const int lead : kSeekLeadsSeconds) {
      PartDecoder part(film, track);
      part.SeekBefore(wanted, lead);
      FrameCollector collector(track.sample_rate, first, last, sink, frames_done);
      try {
        part.Run(collector);
        return;
      } catch (const SeekLandedLate&) {
        // Nothing was handed on yet: the first frame decoded is where the check is made.
      }
    }
  }
  PartDecoder part(film, track);
  FrameCollector collector(track.sample_rate, first, last, sink, frames_done);
  part.Run(collector);
}

}  // namespace tarvex::sound::internal
