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

// A picture, as one number: its place, size and pixels, not its colours, which a fade changes
// from one subtitle to the next while the same cue shows.
uint64_t PictureOf(const AVSubtitleRect& rect) {
  uint64_t hash = 14695981039346656037u;  // 64-bit FNV-1a
  const auto add = [&hash](const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  };
  const int place[] = {rect.x, rect.y, rect.w, rect.h};
  add(place, sizeof place);
  for (int y = 0; y < rect.h; ++y) {
    add(rect.data[0] + static_cast<ptrdiff_t>(y) * rect.linesize[0], static_cast<size_t>(rect.w));
  }
  return hash;
}

// The pictures a subtitle shows; none clears the screen.
std::vector<uint64_t> PicturesOf(const AVSubtitle& subtitle) {
  std::vector<uint64_t> pictures;
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect& rect = *subtitle.rects[i];
    if (rect.type != SUBTITLE_BITMAP || rect.w <= 0 || rect.h <= 0 || rect.data[0] == nullptr ||
        rect.linesize[0] < rect.w) {
      continue;
    }
    const uint64_t picture = PictureOf(rect);
    if (std::find(pictures.begin(), pictures.end(), picture) == pictures.end()) {
      pictures.push_back(picture);
    }
  }
  return pictures;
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
  std::vector<Shown> now;
  for (const uint64_t picture : PicturesOf(subtitle)) {
    // A picture still showing goes on showing: only its end is told anew.
    const auto before = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& shown) {
      return shown.picture == picture && (!shown.end || *shown.end >= start);
    });
    if (before != shown_.end()) {
      now.push_back({picture, before->start, end});
      shown_.erase(before);
    } else {
      now.push_back({picture, start, end});
    }
  }
  for (const Shown& gone : shown_) Close(gone, start);
  shown_ = std::move(now);
}

// A picture is gone by `at`, or by the end its stream gave it where that is sooner.
void PictureCues::Close(const Shown& shown, int64_t at) {
  const int64_t end = shown.end ? std::min(*shown.end, at) : at;
  if (end > shown.start) cues_.push_back({{shown.start, end}, {}, {}});
}

std::vector<SubtitleCue> PictureCues::Finish(int64_t unended) {
  for (const Shown& shown : shown_) Close(shown, shown.end ? *shown.end : shown.start + unended);
  shown_.clear();
  // A subtitle may be stamped before the one it follows (a DVD's start delayed past the next
  // packet's): the cues in the order they show, those of pictures that came and went together
  // one.
  std::sort(cues_.begin(), cues_.end(), [](const SubtitleCue& a, const SubtitleCue& b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  cues_.erase(std::unique(cues_.begin(), cues_.end(),
                          [](const SubtitleCue& a, const SubtitleCue& b) {
                            return a.span.start == b.span.start && a.span.end == b.span.end;
                          }),
              cues_.end());
  return std::move(cues_);
}

}  // namespace tarvex::sound::internal
