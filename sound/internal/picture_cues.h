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
// where it starts and, where the stream gives one, ends, relative to the packet; the next
// subtitle, of pictures or an empty screen, shows the whole screen anew. Each picture in it is a
// cue of its own, from the subtitle where it appears to the one where it is gone: a disc shows
// overlapping cues as two pictures together, each going when its cue ends, and a broadcast shows
// the page again every so often for those who tune in. Pictures that come and go together are
// one cue (the lines of one, shown apart). Only the times are kept, and no text: the pictures
// are let go as soon as they are told from those before.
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
    uint64_t picture = 0;
    int64_t start = 0;
    std::optional<int64_t> end;
  };

  void Take(const AVSubtitle& subtitle, int64_t stamp);
  void Close(const Shown& shown, int64_t at);

  CodecContext decoder_;
  int64_t origin_;
  std::vector<Shown> shown_;
  std::vector<SubtitleCue> cues_;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_PICTURE_CUES_H_
