// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_FFMPEG_OBJECTS_H_
#define TARVEX_SOUND_INTERNAL_FFMPEG_OBJECTS_H_

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace tarvex::sound::internal {

// Owners of FFmpeg's objects, each freed by FFmpeg's own call for it.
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
struct BufferUnref {
  void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;
using BufferRef = std::unique_ptr<AVBufferRef, BufferUnref>;
using Parameters = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// A decoded subtitle, which FFmpeg hands back in a struct of the caller's: its pictures freed by
// FFmpeg's call for them however its use ends.
class Subtitle {
 public:
  Subtitle() = default;
  Subtitle(const Subtitle&) = delete;
  Subtitle& operator=(const Subtitle&) = delete;
  ~Subtitle() { avsubtitle_free(&subtitle_); }
  AVSubtitle* get() { return &subtitle_; }
  const AVSubtitle* operator->() const { return &subtitle_; }

 private:
  AVSubtitle subtitle_{};
};

// FFmpeg's own unit of time, in which a film's start and duration are given (its macro for it is
// a C compound literal).
constexpr AVRational kFfmpegTimeBase{1, AV_TIME_BASE};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_FFMPEG_OBJECTS_H_
