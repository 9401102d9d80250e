// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/aligner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "align/internal/breaks.h"
#include "align/internal/counterparts.h"
#include "align/internal/decoys.h"
#include "align/internal/offset_votes.h"
#include "align/internal/placement.h"
#include "align/internal/reference.h"
#include "align/internal/runner_up.h"
#include "align/internal/search.h"
#include "align/internal/significance.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"
#include "core/stamp_layout.h"
#include "core/time_stamp.h"

namespace tarvex::align {
namespace {

using internal::Found;
using internal::kAgreeingStart;
using internal::kMostOffset;
using internal::Placement;
using internal::Reference;
using internal::Timing;
using internal::Unit;
using internal::UnitRun;

// A rival timing that has this share of the found one's agreeing units makes the match
// ambiguous, where it beats the decoys itself.
constexpr double kAmbiguousShare = 0.8;

std::string Seconds(double millis) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.3f s", std::round(millis) / 1000);
  return text;
}

// The fewest of `units` that must agree for the piece to stand on its own at `chance`.
size_t NeededAlone(size_t units, double chance) {
  for (size_t agreeing = 0; agreeing <= units; ++agreeing) {
    if (align::internal::EvidenceAgainstChance(agreeing, units, chance) >=
        align::internal::kPieceEvidence) {
      return agreeing;
    }
  }
  return units + 1;
}

// How many of the searched units must agree: to beat the decoys, and for the piece holding most
// of them to stand on its own.
size_t Needed(const Found& found, const Reference& reference, size_t to_beat_decoys) {
  const std::vector<Unit>& units = found.searched;
  const std::vector<size_t> bounds = align::internal::PieceBounds(units, found.timing);
  const std::vector<size_t> agreeing =
      align::internal::AgreeingByPiece(units, reference, found.timing);
  const size_t all_agreeing = std::accumulate(agreeing.begin(), agreeing.end(), size_t{0});
  size_t needed = to_beat_decoys;
  for (size_t p = 0; p < found.timing.pieces(); ++p) {
    if (found.timing.Lacking(p)) continue;
    const size_t count = bounds[p + 1] - bounds[p];
    const double chance =
        align::internal::ChanceInPiece(units, bounds[p], bounds[p + 1], reference, found.timing, p);
    // The other pieces' agreeing units count with this one's.
    const size_t others = all_agreeing - agreeing[p];
    needed = std::max(needed, NeededAlone(count, chance) + others);
  }
  return needed;
}

[[noreturn]] void RefuseAsNoMatch(const Found& found, size_t needed, size_t by_chance) {
  std::string reason = "does not match the reference: at best ";
  reason += std::to_string(found.agreeing);
  reason += " of its ";
  reason += std::to_string(found.searched.size());
  reason += " cues start where the reference's do, where its own cues shuffled reach ";
  reason += std::to_string(by_chance);
  reason += " by chance; a match needs ";
  reason += std::to_string(needed);
  throw NoMatchError(reason);
}

// How long before the speech a subtitler starts a cue, at most; and the least offset that is
// told from none against speech: a detector finds a line's onset some tens of milliseconds either
// side of where it is heard (a breath before it, a soft first sound), and no viewer tells a
// subtitle a tenth of a second early from one in time.
constexpr double kLeadBeforeSpeech = 250;
constexpr double kUnseenOffset = 100;
// Left in time, a file keeps all but this share of its agreeing cues, a fifth: the cues led by
// nearly a quarter of a second and started a little late by the detector agree no more.
constexpr size_t kKeptShare = 5;

// A file in time against speech is left in time, where that keeps its cues where they agree:
// leads past what a start may lie from the speech's and still agree (a quarter of a second) are
// the lead's and the offset's both, and no offset within the unseen would take them off the
// speech.
void KeepWhereInTime(const std::vector<Unit>& units, const Reference& reference, Timing& timing) {
  Timing in_time = timing;
  align::internal::KeepWhereInTime(units, reference, kAgreeingStart, kLeadBeforeSpeech,
                                   kUnseenOffset, in_time);
  const size_t agreeing = align::internal::AgreeingUnder(units, reference, timing);
  if (align::internal::AgreeingUnder(units, reference, in_time) + agreeing / kKeptShare >=
      agreeing) {
    timing = in_time;
  }
}

// How far from its neighbours a stretch laid in a cut keeps: the pass rounds to the millisecond.
constexpr double kLaidMargin = 2;

// Piece `p` of `timing`, a scene the reference lacks, laid in the cut: from where the piece
// before it ends to where the next begins, at the timing before it where that leaves it room,
// else squeezed in.
Alignment::Piece LaidInCut(const Timing& timing, const std::vector<Unit>& units,
                           const std::vector<size_t>& bounds, size_t p) {
  const double file_from = units[bounds[p]].start;
  double file_to = file_from;
  for (size_t i = bounds[p]; i < bounds[p + 1]; ++i) file_to = std::max(file_to, units[i].end);
  const double cut_from = timing.Map(units[bounds[p] - 1].end, p - 1) + kLaidMargin;
  const double cut_to = p + 1 < timing.pieces()
                            ? timing.Map(units[bounds[p + 1]].start, p + 1) - kLaidMargin
                            : HUGE_VAL;
  const double as_before = timing.Map(file_from, p - 1);
  Alignment::Piece piece{std::llround(file_from), timing.offsets[p - 1], timing.scale};
  if (timing.Map(file_to, p - 1) <= cut_to && as_before >= cut_from) return piece;
  const double room = std::max(0.0, cut_to - cut_from);
  const double length = std::max(1.0, timing.scale * (file_to - file_from));
  piece.squeeze = std::clamp(timing.scale * room / length, 1e-6, timing.scale);
  piece.offset = std::min(cut_from, cut_to) - *piece.squeeze * file_from;
  return piece;
}

// The runs of units of one placement each, in order.
std::vector<std::pair<UnitRun, Placement>> PlacementRuns(const std::vector<Placement>& placements) {
  std::vector<std::pair<UnitRun, Placement>> runs;
  for (size_t i = 0; i < placements.size(); ++i) {
    if (i > 0 && placements[i] == runs.back().second) {
      runs.back().first.last = i;
    } else {
      runs.push_back({{i, i}, placements[i]});
    }
  }
  return runs;
}

std::string StampOf(double millis) {
  char text[kMaxStampText];
  return std::string(text,
                     RenderStamp(FieldsOfMillis(std::max<int64_t>(0, std::llround(millis))), text));
}

// "the cues from 00:01:00,000 to 00:20:00,000".
std::string CuesFromTo(const std::vector<Unit>& units, const UnitRun& run) {
  return "the cues from " + StampOf(units[run.first].start) + " to " +
         StampOf(units[run.last].start);
}

// A stretch the timing leaves without a counterpart that fits clearly elsewhere has one: where
// that is out of the file's order, the reference has its scenes in another order, which one
// timing of pieces in order cannot lay, and the file is refused, naming both.
void RefuseScenesInAnotherOrder(const std::vector<Unit>& units, const Reference& reference,
                                const Timing& timing, const std::vector<Placement>& placements) {
  const std::vector<double> claimed =
      align::internal::ClaimedStarts(units, reference, timing, placements);
  for (const auto& [run, placement] : PlacementRuns(placements)) {
    if (placement != Placement::kWithoutCounterpart) continue;
    const std::optional<align::internal::ElsewhereFit> elsewhere = align::internal::FitsElsewhere(
        units, run, reference, timing.scale, -static_cast<double>(kMostOffset) + timing.offsets[0],
        static_cast<double>(kMostOffset) + timing.offsets[0], claimed);
    if (!elsewhere) continue;
    const size_t piece = timing.PieceAt(units[run.first].start);
    const size_t beside = piece > 0 ? piece - 1 : std::min(piece + 1, timing.pieces() - 1);
    throw NoMatchError(
        "its scenes are in another order than the reference's: " + CuesFromTo(units, run) +
        " fit at " + Seconds(elsewhere->offset) + ", out of their place among those at " +
        Seconds(timing.offsets[beside]) + "; the reference looks like another cut of the film");
  }
}

// A timing is written only where it places most of the file by the cues' own evidence; the
// cues that lie past the reference's first or last cue, which nothing could place, aside. Where
// fewer are placed, what fits where is said.
void RefuseWhereFewArePlaced(const std::vector<Unit>& units, const Reference& reference,
                             const Timing& timing, const std::vector<Placement>& placements) {
  size_t placed = 0;
  size_t placeable = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const double at = timing.MapStart(units[i]);
    if (at < reference.starts().front() - kAgreeingStart ||
        at > reference.last_end() + kAgreeingStart) {
      continue;
    }
    ++placeable;
    placed += placements[i] == Placement::kPlaced ? 1 : 0;
  }
  if (2 * placed >= placeable) return;
  std::string fits;
  const std::vector<size_t> bounds = align::internal::PieceBounds(units, timing);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (timing.Lacking(p) || bounds[p] == bounds[p + 1]) continue;
    fits += fits.empty() ? "" : ", and ";
    fits += CuesFromTo(units, {bounds[p], bounds[p + 1] - 1}) + " at " + Seconds(timing.offsets[p]);
  }
  throw NoMatchError("only " + std::to_string(placed) + " of its " + std::to_string(placeable) +
                     " cues within the reference's time are placed by their own evidence (" + fits +
                     "); the rest fit nowhere: the reference looks like another film or "
                     "another cut of it");
}

Alignment AlignmentOf(const Timing& timing, const Found& found, const std::vector<Unit>& units,
                      const Reference& reference, const std::vector<Placement>& placements) {
  Alignment alignment;
  alignment.scale = timing.scale;
  if (found.ratio && found.ratio->value != 1) {
    alignment.frame_rates = std::pair{found.ratio->from, found.ratio->to};
  }
  const std::vector<size_t> bounds = align::internal::PieceBounds(units, timing);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (timing.Lacking(p) && p > 0 && bounds[p] < bounds[p + 1]) {
      alignment.pieces.push_back(LaidInCut(timing, units, bounds, p));
      continue;
    }
    alignment.pieces.push_back({p == 0 ? 0 : std::llround(timing.from[p]), timing.offsets[p], {}});
  }
  for (const auto& [run, placement] : PlacementRuns(placements)) {
    if (placement == Placement::kPlaced) continue;
    // Split where a stretch laid in a cut begins or ends: its cues are said to be laid there,
    // the others to keep their piece's timing.
    std::vector<Alignment::Unmatched>& named =
        placement == Placement::kNotPlaced ? alignment.not_placed : alignment.unmatched;
    for (size_t first = run.first, i = run.first; i <= run.last; ++i) {
      const bool laid = timing.Lacking(timing.PieceAt(units[i].start));
      if (i < run.last && timing.Lacking(timing.PieceAt(units[i + 1].start)) == laid) continue;
      named.push_back({std::llround(units[first].start), std::llround(units[i].start)});
      first = i + 1;
    }
  }
  alignment.agreeing = align::internal::AgreeingUnder(units, reference, timing);
  alignment.cue_times = units.size();
  return alignment;
}

}  // namespace

StampChange Alignment::Change() const {
  std::vector<MappingSegment> segments;
  for (const Piece& piece : pieces) {
    const auto offset = static_cast<int64_t>(std::llround(piece.offset));
    TimeMapping mapping = TimeMapping::Offset(offset);
    constexpr int64_t kDenominator = 1'000'000;
    if (piece.squeeze && *piece.squeeze != scale) {
      mapping = TimeMapping(std::max<int64_t>(1, std::llround(*piece.squeeze * kDenominator)),
                            offset * kDenominator, kDenominator);
    } else if (frame_rates) {
      const TimeMapping rates = TimeMapping::FrameRates(frame_rates->first, frame_rates->second);
      mapping = TimeMapping(rates.numerator(), offset * rates.denominator(), rates.denominator());
    } else if (scale != 1) {
      mapping =
          TimeMapping(std::llround(scale * kDenominator), offset * kDenominator, kDenominator);
    }
    segments.push_back({piece.from, mapping});
  }
  return StampChange(std::move(segments));
}

size_t CueMoments(std::span<const CueSpan> cues) {
  return align::internal::MomentsOf(align::internal::UnitsOf(cues));
}

bool Alignment::ChangesNothing() const {
  return pieces.size() == 1 && std::llround(pieces[0].offset) == 0 && scale == 1 && !frame_rates;
}

Alignment Align(std::span<const CueSpan> file, std::span<const CueSpan> reference_spans,
                ReferenceKind kind) {
  const std::vector<Unit> units = align::internal::UnitsOf(file);
  if (units.empty()) throw NoMatchError("no cues to match");
  const Reference reference(reference_spans);
  if (reference.empty()) throw NoMatchError("the reference holds no cues to match against");
  if (const size_t moments = align::internal::MomentsOf(units); moments < kLeastCueMoments) {
    throw NoMatchError("too few cues to tell where they belong: they start at " +
                       std::to_string(moments) + (moments == 1 ? " time" : " different times") +
                       ", and at least " + std::to_string(kLeastCueMoments) + " are needed");
  }

  align::internal::Search search(reference);
  const Found found = search.Run(units);
  if (found.candidates.empty()) {
    throw NoMatchError(
        "does not match the reference: no cue of the reference starts within an hour of its "
        "cues, as far as a match looks");
  }
  // Lines that repeat fit one line on as well as where they belong, and their decoys, shuffled
  // alike, as well again: told first, as the more useful reason.
  const size_t needed_alone = Needed(found, reference, 0);
  const align::internal::RunnerUp rival =
      align::internal::RunnerUpOf(found.searched, reference, found.timing,
                                  search.Candidates(found.searched, found.timing.scale));
  if (rival.agreeing >= needed_alone && static_cast<double>(rival.agreeing) >=
                                            kAmbiguousShare * static_cast<double>(found.agreeing)) {
    const size_t main_piece = found.timing.PieceAt(found.searched[found.searched.size() / 2].start);
    throw NoMatchError(
        "matches the reference two ways about as well, as lines that repeat do: " +
        std::to_string(found.agreeing) + " of its " + std::to_string(found.searched.size()) +
        " cues start where the reference's do at " + Seconds(found.timing.offsets[main_piece]) +
        ", and " + std::to_string(rival.agreeing) + " others at " + Seconds(rival.offset));
  }
  const align::internal::DecoyVerdict decoys =
      align::internal::JudgeByDecoys(units, reference, found.agreeing, found.ratio_budget);
  const size_t needed = std::max(needed_alone, decoys.needed);
  if (found.agreeing < needed) {
    // The file moved out of the search's reach that matches far better than the rest of its
    // decoys matches beyond the hour: the hour is what stopped it.
    if (decoys.moved_best >= std::max(needed_alone, decoys.needed_unmoved)) {
      throw NoMatchError(
          "does not match the reference within an hour either way, as far as a match looks, "
          "but moved " +
          std::to_string(std::llround(align::internal::kOutOfReach / 60'000)) + " minutes, " +
          std::to_string(decoys.moved_best) + " of its " + std::to_string(units.size()) +
          " cues start where the reference's do: shift it within an hour of the reference "
          "first, then match it");
    }
    RefuseAsNoMatch(found, needed, decoys.best);
  }

  Timing timing = found.timing;
  align::internal::PlaceBreaks(units, reference, timing);
  align::internal::FitOffsets(units, reference, align::internal::kAgreeingStart, timing);
  align::internal::AddShortPieces(units, reference, timing);
  align::internal::FindPiecesInCuts(units, reference, timing);
  if (kind == ReferenceKind::kSpeech) KeepWhereInTime(units, reference, timing);
  align::internal::TrimLacking(units, reference, timing);
  align::internal::PlaceStretchesInOrder(units, reference, timing);
  std::vector<Placement> placements = align::internal::PlacementsOf(units, reference, timing);
  RefuseScenesInAnotherOrder(units, reference, timing, placements);
  RefuseWhereFewArePlaced(units, reference, timing, placements);
  align::internal::NameWhatTheCutMayHold(units, reference, timing, placements);
  Alignment alignment = AlignmentOf(timing, found, units, reference, placements);
  alignment.needed = needed;
  return alignment;
}

}  // namespace tarvex::align
