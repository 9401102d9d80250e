// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/match_picture.h"

#include <cmath>

namespace tarvex {

int64_t MappedTime(const Alignment& alignment, int64_t t) {
  double offset = 0;
  for (const Alignment::Piece& piece : alignment.pieces) {
    if (piece.from > t) break;
    offset = piece.offset;
  }
  return std::llround(alignment.scale * static_cast<double>(t) + offset);
}

MatchPicture PictureOf(const std::vector<SubtitleCue>& cues, const std::vector<CueSpan>& reference,
                       bool reference_is_speech, const Alignment* alignment) {
  MatchPicture picture;
  picture.reference = reference;
  picture.reference_is_speech = reference_is_speech;
  picture.timed = alignment != nullptr;
  picture.cues.reserve(cues.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    MatchPicture::Cue cue;
    cue.number = i + 1;
    cue.before = cues[i].span;
    cue.after = cue.before;
    cue.text = cues[i].text;
    if (alignment != nullptr) {
      cue.after = {MappedTime(*alignment, cue.before.start),
                   MappedTime(*alignment, cue.before.end)};
      for (const Alignment::Unmatched& unmatched : alignment->unmatched) {
        if (cue.before.start >= unmatched.from && cue.before.start <= unmatched.to) {
          cue.unmatched = true;
        }
      }
    }
    picture.cues.push_back(std::move(cue));
  }
  if (alignment != nullptr) {
    for (size_t i = 1; i < alignment->pieces.size(); ++i) {
      picture.breaks_before.push_back(alignment->pieces[i].from);
      picture.breaks_after.push_back(MappedTime(*alignment, alignment->pieces[i].from));
    }
  }
  return picture;
}

}  // namespace tarvex
