// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_MATCH_PICTURE_H_
#define TARVEX_UI_MATCH_PICTURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "core/cue_reader.h"
#include "core/cue_span.h"

namespace tarvex {

// What the match window draws: along the film's time, the reference (where people speak, or the
// reference file's cues), the file's cues as they are and as the timing found lays them, and
// where the timing breaks. Times in milliseconds.
struct MatchPicture {
  struct Cue {
    size_t number = 0;  // from 1, in the file's order
    CueSpan before;
    CueSpan after;  // as `before` where no timing was found
    // Named by the match: no counterpart in the reference, or not placed by its own evidence.
    bool unmatched = false;
    std::string text;
  };
  std::vector<CueSpan> reference;
  bool reference_is_speech = false;
  std::vector<Cue> cues;
  // Whether a timing was found: without one, the cues are drawn as they are only.
  bool timed = false;
  // Where each piece after the first starts: in the file's own time, and in the film's.
  std::vector<int64_t> breaks_before;
  std::vector<int64_t> breaks_after;
};

// The picture of `cues` (the file's, in its order) laid over `reference` by `alignment`, or not
// laid at all where it is null (a refusal). The one place the window reads an Alignment.
MatchPicture PictureOf(const std::vector<SubtitleCue>& cues, const std::vector<CueSpan>& reference,
                       bool reference_is_speech, const align::Alignment* alignment);

// Where `alignment` takes the file's time `t`: t' = scale * t + the offset of t's piece.
int64_t MappedTime(const align::Alignment& alignment, int64_t t, int64_t line);

}  // namespace tarvex

#endif  // TARVEX_UI_MATCH_PICTURE_H_
