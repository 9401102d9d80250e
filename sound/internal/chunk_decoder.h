// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_CHUNK_DECODER_H_
#define TARVEX_SOUND_INTERNAL_CHUNK_DECODER_H_

#include <algorithm>
#include <cstdint>
#include <stop_token>

#include "sound/internal/chunks.h"
#include "sound/internal/ffmpeg_objects.h"
#include "sound/internal/film_stream.h"
#include "sound/internal/mixdown.h"

namespace tarvex::sound::internal {

// The buffers a decoder decodes its frames into: one for all of a frame's planes, from a pool
// of the decoder's own. FFmpeg's own takes one for each plane, each in an allocation of its
// reference, for every frame.
class FrameBuffers {
 public:
  FrameBuffers() = default;
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  // The pool is let go of once the last of its buffers is.
  ~FrameBuffers() { av_buffer_pool_uninit(&pool_); }

  // Gives `decoder` its frames' buffers from here, for as long as both live.
  void Serve(AVCodecContext& decoder) {
    decoder.opaque = this;
    decoder.get_buffer2 = [](AVCodecContext* context, AVFrame* frame, int flags) {
      return static_cast<FrameBuffers*>(context->opaque)->Get(*context, *frame, flags);
    };
  }

 private:
  int Get(AVCodecContext& context, AVFrame& frame, int flags) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const int planes = av_sample_fmt_is_planar(format) ? channels : 1;
    // A decoder that cannot take buffers from elsewhere is given FFmpeg's, as FFmpeg asks.
    const bool takes_ours = context.codec != nullptr &&
                            (context.codec->capabilities & AV_CODEC_CAP_DR1) != 0 &&
                            context.codec_type == AVMEDIA_TYPE_AUDIO;
    if (!takes_ours || planes < 1 || planes > AV_NUM_DATA_POINTERS) {
      return avcodec_default_get_buffer2(&context, &frame, flags);
    }
    int line_size = 0;
    // Each plane's samples rounded up to a whole 32, so that every plane is aligned as the
    // decoders' vector code needs.
    const int size = av_samples_get_buffer_size(&line_size, channels, frame.nb_samples, format, 0);
    if (size < 0) return size;
    if (!pool_ || static_cast<size_t>(size) > pool_size_) {
      av_buffer_pool_uninit(&pool_);
      pool_ = av_buffer_pool_init(static_cast<size_t>(size), av_buffer_allocz);
      if (!pool_) return AVERROR(ENOMEM);
      pool_size_ = static_cast<size_t>(size);
    }
    frame.buf[0] = av_buffer_pool_get(pool_);
    if (!frame.buf[0]) return AVERROR(ENOMEM);
    const int filled = av_samples_fill_arrays(frame.data, &line_size, frame.buf[0]->data, channels,
                                              frame.nb_samples, format, 0);
    if (filled < 0) {
      av_buffer_unref(&frame.buf[0]);
      return filled;
    }
    frame.linesize[0] = line_size;
    frame.extended_data = frame.data;
    return 0;
  }

  AVBufferPool* pool_ = nullptr;
  size_t pool_size_ = 0;
};

// Decodes one chunk with a decoder of its own, settling on the packets before its first slice,
// into its slices.
class ChunkDecoder {
 public:
  ChunkDecoder(const StreamReader& reader, int sample_rate)
      : reader_(reader),
        decoder_(reader.OpenDecoder()),
        sample_rate_(sample_rate),
        packet_(av_packet_alloc()),
        frame_(av_frame_alloc()) {
    if (!packet_ || !frame_) throw std::bad_alloc();
    buffers_.Serve(*decoder_);
  }

  // Decodes `chunk` into `collector`. A decoder decodes one chunk: one flushed and given
  // another would keep what some codecs draw their noise from (AAC's, AC-3's), and the slices
  // would then hang on which thread took which chunk. The chunk outlives the decoder.
  // Asked to `stop`, it leaves the chunk at its next packet.
  void Run(const Chunk& chunk, SliceCollector& collector, const std::stop_token& stop = {}) {
    if (!chunk.bytes.empty()) {
      // The chunk's bytes, lent: the decoder lets go of every reference to them when it is
      // closed, before the chunk is.
      chunk_bytes_.reset(av_buffer_create(
          const_cast<uint8_t*>(chunk.bytes.data()), chunk.bytes.size(), [](void*, uint8_t*) {},
          nullptr, AV_BUFFER_FLAG_READONLY));
      if (!chunk_bytes_) throw std::bad_alloc();
    }
    for (const ChunkPacket& packet : chunk.packets) {
      if (next_position_ == AV_NOPTS_VALUE && StampOf(packet) != AV_NOPTS_VALUE) {
        next_position_ = PositionOfStamp(StampOf(packet));
      }
      const int sent = Send(chunk, packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++damaged_;
      ReceiveFrames(collector);
      if (collector.done() || stop.stop_requested()) return;
    }
    if (avcodec_send_packet(decoder_.get(), nullptr) >= 0) ReceiveFrames(collector);
  }

  int64_t decoded() const { return decoded_; }
  int64_t damaged() const { return damaged_; }

 private:
  // Sends `packet` as the demuxer gave it, its data where it lies in the chunk's bytes.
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
    if (packet.size > 0) {
      // The decoder takes a reference of its own to what it is sent.
      sent.buf = chunk_bytes_.get();
      sent.data = const_cast<uint8_t*>(chunk.DataOf(packet));
    } else {
      sent.data = const_cast<uint8_t*>(kNoData);  // copied, as data the decoder is not given
    }
    sent.size = packet.size;
    const int result = avcodec_send_packet(decoder_.get(), &sent);
    sent.buf = nullptr;      // the chunk's, not the packet's
    av_packet_unref(&sent);  // its side data
    return result;
  }

  void ReceiveFrames(SliceCollector& collector) {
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
  BufferRef chunk_bytes_;  // before the decoder, which holds references to them, is closed
  FrameBuffers buffers_;   // likewise
  CodecContext decoder_;
  int sample_rate_;
  Packet packet_;
  Frame frame_;
  MonoMixer mixer_;
  int64_t next_position_ = AV_NOPTS_VALUE;
  int64_t decoded_ = 0;
  int64_t damaged_ = 0;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_CHUNK_DECODER_H_
