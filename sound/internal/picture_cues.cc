// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/picture_cues.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "sound/film_error.h"

namespace tarvex::sound::internal {
namespace {

// A subtitle's end that says nothing: a stream of Blu-ray's gives none at all, its pictures
// cleared by the next display set, and a DVD's picture may have no stop command.
bool EndGiven(const AVSubtitle& subtitle) {
  return subtitle.end_display_time != std::numeric_limits<uint32_t>::max() &&
         subtitle.end_display_time > subtitle.start_display_time;
}

// What a subtitle shows, as one number: its pictures' places, sizes, pixels and colours. A
// broadcast sends the page shown again every so often for those who tune in, which is no new
// cue; another picture in its place is.
uint64_t PictureOf(const AVSubtitle& subtitle) {
  uint64_t hash = 14695981039346656037u;  // 64-bit FNV-1a
  const auto add = [&hash](const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  };
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect& rect = *subtitle.rects[i];
    const int place[] = {rect.x, rect.y, rect.w, rect.h, rect.nb_colors};
    add(place, sizeof place);
    if (rect.data[0] != nullptr && rect.linesize[0] >= rect.w) {
      for (int y = 0; y < rect.h; ++y) {
        add(rect.data[0] + static_cast<ptrdiff_t>(y) * rect.linesize[0],
            static_cast<size_t>(rect.w));
      }
    }
    if (rect.data[1] != nullptr && rect.nb_colors > 0) {
      add(rect.data[1], static_cast<size_t>(rect.nb_colors) * 4);
    }
  }
  return hash;
}

// Whether anything shows: a subtitle of no picture, or of none with a pixel, clears the screen.
bool ShowsAnything(const AVSubtitle& subtitle) {
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect& rect = *subtitle.rects[i];
    if (rect.type == SUBTITLE_BITMAP && rect.w > 0 && rect.h > 0) return true;
  }
  return false;
}

int64_t Millis(int64_t stamp) { return av_rescale_q(stamp, kFfmpegTimeBase, {1, 1000}); }

}  // namespace

bool IsPictureSubtitles(AVCodecID codec) {
  return codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE || codec == AV_CODEC_ID_DVD_SUBTITLE ||
         codec == AV_CODEC_ID_DVB_SUBTITLE;
}

PictureCues::PictureCues(const AVStream& stream, int64_t origin) : origin_(origin) {
  const char* const name = avcodec_get_name(stream.codecpar->codec_id);
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) {
    throw FilmError(std::string("the film's subtitle pictures are in a form that cannot be "
                                "decoded (") +
                    name + ")");
  }
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) throw std::bad_alloc();
  if (avcodec_parameters_to_context(decoder_.get(), stream.codecpar) < 0) throw std::bad_alloc();
  // The packets' stamps are turned into the subtitle's own (AV_TIME_BASE) by the decoding.
  decoder_->pkt_timebase = stream.time_base;
  decoder_->thread_count = 1;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
    throw FilmError(std::string("the film's subtitle pictures cannot be decoded (") + name + ")");
  }
}

void PictureCues::Decode(AVPacket& packet) {
  if (packet.pts == AV_NOPTS_VALUE) packet.pts = packet.dts;
  if (packet.pts == AV_NOPTS_VALUE) return;
  const int64_t stamp = av_rescale_q(packet.pts, decoder_->pkt_timebase, kFfmpegTimeBase);
  Subtitle subtitle;
  int got = 0;
  if (avcodec_decode_subtitle2(decoder_.get(), subtitle.get(), &got, &packet) < 0 || got == 0) {
    return;
  }
  Take(*subtitle.get(), subtitle.get()->pts != AV_NOPTS_VALUE ? subtitle.get()->pts : stamp);
}

void PictureCues::Take(const AVSubtitle& subtitle, int64_t stamp) {
  const int64_t at = Millis(stamp - origin_);
  const int64_t start = at + subtitle.start_display_time;
  const std::optional<int64_t> end =
      EndGiven(subtitle) ? std::optional<int64_t>(at + subtitle.end_display_time) : std::nullopt;
  if (!ShowsAnything(subtitle)) {
    Close(start);
    return;
  }
  const uint64_t picture = PictureOf(subtitle);
  // The same picture again, while it shows, goes on showing: only its end is told anew.
  if (shown_ && shown_->picture == picture && (!shown_->end || *shown_->end >= start)) {
    shown_->end = end;
    return;
  }
  Close(start);
  shown_ = Shown{start, end, picture};
}

// Whatever shows is gone by `at`, or by the end its stream gave it where that is sooner.
void PictureCues::Close(int64_t at) {
  if (!shown_) return;
  const int64_t end = shown_->end ? std::min(*shown_->end, at) : at;
  if (end > shown_->start) cues_.push_back({{shown_->start, end}, {}, {}});
  shown_.reset();
}

std::vector<SubtitleCue> PictureCues::Finish(int64_t unended) {
  if (shown_) Close(shown_->end ? *shown_->end : shown_->start + unended);
  // A subtitle may be stamped before the one it follows (a DVD's start delayed past the next
  // packet's): the cues in the order they show.
  std::stable_sort(cues_.begin(), cues_.end(), [](const SubtitleCue& a, const SubtitleCue& b) {
    return a.span.start < b.span.start;
  });
  return std::move(cues_);
}

}  // namespace tarvex::sound::internal
