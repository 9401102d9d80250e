// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_TIMING_H_
#define TARVEX_ALIGN_INTERNAL_TIMING_H_

#include <cstddef>
#include <span>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// A timing of the file: one scale, and an offset for each piece, t' = scale * t + offset. A
// piece holds the units that start at its `from` or later, up to the next piece's; the first
// holds every unit before that too. Pieces by time rather than by unit, so that one timing
// serves the units it was found on and all of the file's alike.
struct Timing {
  double scale = 1;
  std::vector<double> from;     // in order; from[0] is where the first piece was found to start
  std::vector<double> offsets;  // milliseconds, one a piece
  // The pieces that are scenes the reference lacks (a film cut shorter than the file): their
  // units have no counterpart, and are laid in order in the cut between the pieces beside them
  // rather than where their offset, the one before's, maps them. Empty where there are none.
  std::vector<bool> lacking{};

  size_t pieces() const { return offsets.size(); }
  bool Lacking(size_t piece) const { return piece < lacking.size() && lacking[piece]; }
  // The piece a unit that starts at `start` is in.
  size_t PieceAt(double start) const;
  double Map(double t, size_t piece) const { return scale * t + offsets[piece]; }
  double MapStart(const Unit& unit) const { return Map(unit.start, PieceAt(unit.start)); }
};

// A timing of one piece.
Timing PlainTiming(double scale, double offset);

// Whether each unit's start, mapped by `timing`, agrees with a start of the reference.
std::vector<bool> AgreementOf(std::span<const Unit> units, const Reference& reference,
                              const Timing& timing);
size_t AgreeingUnder(std::span<const Unit> units, const Reference& reference, const Timing& timing);
// How many of each piece's units agree under `timing`, piece by piece.
std::vector<size_t> AgreeingByPiece(std::span<const Unit> units, const Reference& reference,
                                    const Timing& timing);

// The units [first, last) of each piece of `timing`: piece p's are [bounds[p], bounds[p + 1]).
std::vector<size_t> PieceBounds(std::span<const Unit> units, const Timing& timing);

// Refits each piece's offset by least squares over the pairs of a unit's start, mapped, and the
// nearest start of the reference, pairs further apart than `tolerance` left out; a piece with
// no pair keeps its offset. Starts alone: where a cue starts is where its line is spoken, in
// every subtitler's file and in the film's speech, while where it ends follows a reader's pace
// and would pull the fit off the starts.
void FitOffsets(std::span<const Unit> units, const Reference& reference, double tolerance,
                Timing& timing);

// Against a reference of speech, which a subtitler's cue starts up to `lead` before, sets to
// none the offset of each piece that is in time already: where a cue that starts within `lead`
// before the speech it is paired with is where it belongs, and only how far it lies beyond that
// counts, no offset lays the pairs better than one within `unseen` of none. The least squares
// would take the lead for an offset, and move a file in time by it.
void KeepWhereInTime(std::span<const Unit> units, const Reference& reference, double tolerance,
                     double lead, double unseen, Timing& timing);

// The scale that, with an offset for each piece, lays the same pairs best; the timing's own
// where there are too few pairs to tell.
double FittedScale(std::span<const Unit> units, const Reference& reference, double tolerance,
                   const Timing& timing);

// How much better `a` lays the units on the reference than `b`, in nats: over the units that
// agree under either, each one's distance to the nearest start, at most kAgreeingStart, taken for
// a normal error, the log of the likelihood ratio of the two. Ten is a strong preference; below
// zero, `b` is the better.
double EvidenceFor(std::span<const Unit> units, const Reference& reference, const Timing& a,
                   const Timing& b);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_TIMING_H_
