// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_PLACEMENT_H_
#define TARVEX_ALIGN_INTERNAL_PLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "align/internal/counterparts.h"
#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// What the evidence says of each unit once the timing is found: placed where its own evidence
// puts it, without a counterpart in the reference, or placed by neither (a cue at a break that
// fits neither side clearly, or both).
enum class Placement : uint8_t { kPlaced, kWithoutCounterpart, kNotPlaced };

// Whether `unit` clearly fits the reference at piece `piece`'s offset: its start agrees with a
// start of the reference, and the reference covers most of its time there. Either alone comes
// by chance in a dense reference; both together seldom do, where a cue's own counterpart has
// both.
bool ClearlyFits(const Reference& reference, const Unit& unit, const Timing& timing, size_t piece);

// Makes a piece of its own of each short stretch that fits clearly elsewhere than its piece puts
// it, between the units beside it: a scene of a minute or so between two breaks close together,
// too short to pay for two breaks in the way through the candidates, or to be among them.
void AddShortPieces(std::span<const Unit> units, const Reference& reference, Timing& timing);

// Makes a piece of its own of the scene in each stretch without counterpart (WithoutCounterpart)
// that fits clearly where it keeps the file's order between the units beside the stretch, the
// rest of the stretch laid in order beside it: a scene the way put beside the wrong break, or a
// short piece between two, is then placed by its own evidence, where naming it as without
// counterpart would say it has none.
void PlaceStretchesInOrder(std::span<const Unit> units, const Reference& reference, Timing& timing);

// Makes a piece of its own of the part of each stretch the reference lacks that fits clearly in
// the cut it is laid in: a short scene the film has between two it has not, passed over with
// them as one.
void FindPiecesInCuts(std::span<const Unit> units, const Reference& reference, Timing& timing);

// Moves the start of each stretch the reference lacks past the units that clearly fit the piece
// before it, then to the longest pause among the few either side, and the start of the piece
// after it to the longest pause among its first few: a scene begins after a pause. The way
// passes over a cue or two of a piece that brings less there than the break's place is worth to
// it, and takes for a piece the first or last cues of a scene passed over that fall on its lines
// by chance.
void TrimLacking(std::span<const Unit> units, const Reference& reference, Timing& timing);

// Each unit's placement under `timing`: the units of pieces the reference lacks and of the
// stretches without counterpart (WithoutCounterpart) have none; next to each break, those
// before the last that clearly fits the piece before it (and not the one after), and after the
// first that clearly fits the piece after it, are not placed.
std::vector<Placement> PlacementsOf(std::span<const Unit> units, const Reference& reference,
                                    const Timing& timing);

// Names as not placed a unit or two placed between units of one piece that are not: what places
// the units either side places them, and theirs did not; the fit of so few among misfits is
// chance's.
void NameIslands(std::span<const Unit> units, const Timing& timing,
                 std::vector<Placement>& placements);

// Names as not placed, rather than as without counterpart, each stretch laid in a cut where the
// film's time there holds lines of the reference that no unit placed meets, a few or more: a
// short scene the film has between two it lacks may be among them, too short to be told from
// chance, or the stretch may have none there; nothing tells which. Where the cut holds no such
// lines (a scene removed, the film going on a pause later), the stretch has no counterpart.
// Changes what is said of the stretch only: it is laid in the cut alike.
void NameWhatTheCutMayHold(std::span<const Unit> units, const Reference& reference,
                           const Timing& timing, std::vector<Placement>& placements);

// A stretch of units that the timing leaves without a counterpart but that agrees clearly
// elsewhere: where, and how many of its units agree there.
struct ElsewhereFit {
  double offset;
  size_t agreeing;
};

// The starts of the reference that the units placed agree with, in order.
std::vector<double> ClaimedStarts(std::span<const Unit> units, const Reference& reference,
                                  const Timing& timing, const std::vector<Placement>& placements);

// Where the units [first, last] agree with the reference at one offset of their own within
// [lowest, highest], with starts that no unit placed has (`claimed`): beyond what the same search
// finds in their own cues with their gaps shuffled, reversed. A stretch that repeats lines the file
// has placed already (a recap) finds them taken.
std::optional<ElsewhereFit> FitsElsewhere(std::span<const Unit> units, const UnitRun& run,
                                          const Reference& reference, double scale, double lowest,
                                          double highest, const std::vector<double>& claimed);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_PLACEMENT_H_
