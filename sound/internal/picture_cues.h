// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_PICTURE_CUES_H_
#define TARVEX_SOUND_INTERNAL_PICTURE_CUES_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "core/cue_reader.h"
#include "sound/internal/ffmpeg_objects.h"

namespace tarvex::sound::internal {

// Whether the stream holds pictures whose display times are read by decoding them: Blu-ray's
// (PGS), a DVD's or DVB's.
bool IsPictureSubtitles(AVCodecID codec);

// A stream of picture subtitles, decoded packet by packet for when each picture shows. A
// picture's packet rarely says how long it stays, and never alone: its decoded subtitle says
// where it starts and, where the stream gives one, ends, relative to the packet; the next subtitle,
// a picture or an empty screen, takes its place. Only the times are kept, and no text: the
// pictures are let go as soon as they are told from the one before.
class PictureCues {
 public:
  // A decoder for `stream`, whose times count from `origin` (FFmpeg's unit, AV_TIME_BASE).
  // Throws FilmError where none takes it.
  PictureCues(const AVStream& stream, int64_t origin);

  // The stream's next packet, in the film's order; a damaged one is passed over.
  void Decode(AVPacket& packet);

  // The cues, in the order they show. A picture still shown at the end, whose end the stream does
  // not give, is given `unended` milliseconds.
  std::vector<SubtitleCue> Finish(int64_t unended);

 private:
  struct Shown {
    int64_t start = 0;
    std::optional<int64_t> end;
    uint64_t picture = 0;
  };

  void Take(const AVSubtitle& subtitle, int64_t stamp);
  void Close(int64_t at);

  CodecContext decoder_;
  int64_t origin_;
  std::optional<Shown> shown_;
  std::vector<SubtitleCue> cues_;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_PICTURE_CUES_H_
