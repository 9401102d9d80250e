// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/match_picture.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

// Turns a file's cues, the reference and an optional alignment into the plain data that the match
// window draws. PictureOf keeps each cue's own span and asks MappedTime for the matched one, both
// ends going through the piece that holds the cue's start, so that no cue is split by a break.
// Without an alignment, both spans are the same and no breaks are listed. MappedTime needs at
// least one piece, and pieces in ascending order of `from`.
int64_t MappedTime(const align::Alignment& alignment, int64_t t, int64_t line) {
  // As the pass maps it: by the piece the line's first stamp is in, a stretch laid in a cut
  // squeezed, a time before the start at the start.
  const align::Alignment::Piece* in = &alignment.pieces.front();
  for (const align::Alignment::Piece& piece : alignment.pieces) {
    if (piece.from > line) break;
    in = &piece;
  }
  const double scale = in->squeeze.value_or(alignment.scale);
  return std::max<int64_t>(0, std::llround(scale * static_cast<double>(t) + in->offset));
}

namespace {

bool Within(const std::vector<align::Alignment::Unmatched>& ranges, int64_t start) {
  for (const align::Alignment::Unmatched& range : ranges) {
    // Both limits belong to the range, so one with equal ends still matches a cue starting exactly
    // there.
    if (start >= range.from && start <= range.to) return true;
  }
  return false;
}

}  // namespace

MatchPicture PictureOf(const std::vector<SubtitleCue>& cues, const std::vector<CueSpan>& reference,
                       bool reference_is_speech, const align::Alignment* alignment) {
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
      cue.after = {MappedTime(*alignment, cue.before.start, cue.before.start),
                   MappedTime(*alignment, cue.before.end, cue.before.start)};
      cue.unmatched = Within(alignment->unmatched, cue.before.start) ||
                      Within(alignment->not_placed, cue.before.start);
    }
    picture.cues.push_back(std::move(cue));
  }
  if (alignment != nullptr) {
    // Three pieces give two breaks: the first piece has none before it.
    for (size_t i = 1; i < alignment->pieces.size(); ++i) {
      picture.breaks_before.push_back(alignment->pieces[i].from);
      picture.breaks_after.push_back(
          MappedTime(*alignment, alignment->pieces[i].from, alignment->pieces[i].from));
    }
  }
  return picture;
}

}  // namespace tarvex
