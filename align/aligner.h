// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_ALIGNER_H_
#define TARVEX_ALIGN_ALIGNER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/cue_span.h"
#include "core/errors.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"

namespace tarvex::align {

// The timing found for a file of cues against a reference: one scale for the whole file and an
// offset that changes at breaks, t' = scale * t + offset of the piece t is in.
struct Alignment {
  struct Piece {
    int64_t from;   // the file's own time the piece starts at; the first starts at 0
    double offset;  // milliseconds
    // A scene the reference lacks (the film is another cut), laid in order in the cut between
    // the pieces beside it, its times squeezed by this factor where the cut leaves too little
    // room: t' = squeeze * t + offset. Its cues are named in `unmatched`.
    std::optional<double> squeeze{};
  };
  // Cues that have no counterpart in the reference (it, or the film, covers only part of the
  // file): those that start from `from` to `to`, the file's own times. They keep the timing of
  // the piece they are in.
  struct Unmatched {
    int64_t from;
    int64_t to;
  };

  double scale = 1;
  // The frame rates whose ratio the scale is, where it is one of the usual ratios other than 1:
  // subtitles timed for `first` frames a second on a film that runs at `second`.
  std::optional<std::pair<FrameRate, FrameRate>> frame_rates;
  std::vector<Piece> pieces;
  std::vector<Unmatched> unmatched;
  // Cues that fit neither where the timing puts them nor clearly anywhere else: those that start
  // from `from` to `to`. They keep the timing of the piece they are in, and are named.
  std::vector<Unmatched> not_placed;

  // The evidence, counted in the times at which the file's cues start (cues that start
  // together count once): how many of them start where the reference's do, mapped as found; of
  // how many; and how many had to, to beat what the same search finds in the file's own cues
  // shuffled.
  size_t agreeing = 0;
  size_t cue_times = 0;
  size_t needed = 0;

  // The exact mapping of each piece, for the pass.
  StampChange Change() const;
  // Whether it changes no time: the file is already in time.
  bool ChangesNothing() const;
};

// The reference does not clearly tell where the file's cues belong: the message says what was
// found and what was missing. The timing is not changed.
class NoMatchError : public ShiftError {
 public:
  using ShiftError::ShiftError;
};

// The fewest different times a file's cues must start at for Align to tell their timing: it
// refuses fewer as too few. A reference that starts cues at fewer tells nothing either.
inline constexpr size_t kLeastCueMoments = 6;

// How many different times `cues` start at, as Align counts them: cues that start together
// count once, and cues that show for no time not at all.
size_t CueMoments(std::span<const CueSpan> cues);

// Finds the timing that lays `file`'s cues over `reference`'s: a scale among the ratios of the
// usual frame rates (23.976, 24, 25, 29.97, 30) refined to the best value near it, an offset of
// up to an hour either way, and breaks, each a new offset from one cue on. The spans need not be
// in order, nor apart.
//
// It is right or it refuses (NoMatchError): a timing is taken only where it beats clearly what
// the very same search finds in decoys of the file, its own cues shuffled, reversed and moved
// out of reach; where no clearly different timing fits nearly as well; and where the file has
// cues at enough different times to tell. Each part of it earns its place: a scale only where
// it lays the cues clearly better than none, a break only where each piece stands on its own
// against chance; pieces keep their order, and a break falls in the longest pause between the
// cues that clearly fit either side. Cues that have no counterpart keep the timing of the piece
// beside them and are named in `unmatched`.
//
// Where the reference is the speech in a film, the cues' own lead before it (a subtitler starts a
// cue up to a quarter of a second before the line is heard) is no offset: a file in time stays so.
enum class ReferenceKind { kSubtitles, kSpeech };
Alignment Align(std::span<const CueSpan> file, std::span<const CueSpan> reference,
                ReferenceKind kind = ReferenceKind::kSubtitles);

}  // namespace tarvex::align

#endif  // TARVEX_ALIGN_ALIGNER_H_
