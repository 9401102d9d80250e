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
#include "align/internal/reference.h"
#include "align/internal/runner_up.h"
#include "align/internal/search.h"
#include "align/internal/significance.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex {
namespace {

using align::internal::Found;
using align::internal::Reference;
using align::internal::Timing;
using align::internal::Unit;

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

Alignment AlignmentOf(const Timing& timing, const Found& found, const std::vector<Unit>& units,
                      const Reference& reference) {
  Alignment alignment;
  alignment.scale = timing.scale;
  if (found.ratio && found.ratio->value != 1) {
    alignment.frame_rates = std::pair{found.ratio->from, found.ratio->to};
  }
  for (size_t p = 0; p < timing.pieces(); ++p) {
    alignment.pieces.push_back({p == 0 ? 0 : std::llround(timing.from[p]), timing.offsets[p]});
  }
  for (const align::internal::UnitRun& run :
       align::internal::WithoutCounterpart(units, reference, timing)) {
    alignment.unmatched.push_back(
        {std::llround(units[run.first].start), std::llround(units[run.last].start)});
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
    if (frame_rates) {
      const TimeMapping rates = TimeMapping::FrameRates(frame_rates->first, frame_rates->second);
      mapping = TimeMapping(rates.numerator(), offset * rates.denominator(), rates.denominator());
    } else if (scale != 1) {
      constexpr int64_t kDenominator = 1'000'000;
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

Alignment Align(std::span<const CueSpan> file, std::span<const CueSpan> reference_spans) {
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
      align::internal::JudgeByDecoys(units, reference, found.agreeing);
  const size_t needed = std::max(needed_alone, decoys.needed);
  if (found.agreeing < needed) RefuseAsNoMatch(found, needed, decoys.best);

  Timing timing = found.timing;
  align::internal::PlaceBreaks(units, reference, timing);
  align::internal::FitOffsets(units, reference, align::internal::kAgreeingStart, timing);
  Alignment alignment = AlignmentOf(timing, found, units, reference);
  alignment.needed = needed;
  return alignment;
}

}  // namespace tarvex
