// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_SEARCH_H_
#define TARVEX_ALIGN_INTERNAL_SEARCH_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "align/internal/offset_votes.h"
#include "align/internal/ratios.h"
#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// What a search found: the best timing of the units it searched, how many of them agree under
// it, and the offsets that were put forward at its scale.
struct Found {
  Timing timing;
  std::optional<Ratio> ratio;  // where the scale is a usual ratio of frame rates
  std::vector<Unit> searched;  // the units searched: all of the file's, or a sample of a huge one
  size_t agreeing = 0;         // of them
  std::vector<double> candidates;
  size_t ratio_budget = 0;  // the pairs its look at each ratio counted
};

// How many units a search looks at, at most: a feature film has one or two thousand, and a
// sample this large of a file of a million finds its timing as surely.
inline constexpr size_t kMostSearchedUnits = 20'000;

// The search for the timing that lays a file's units over the reference: for the usual ratios
// whose votes peak highest, and for 1, the candidate offsets and the best way through them with
// breaks (PiecePath); a frame-rate change only where it lays the units clearly better than no
// change, and a scale refined from it only where that is clearly better again (EvidenceFor).
// The very same search is run on the decoys, so that what it finds in the file is judged
// against what it finds where nothing can match. One a thread: it holds the votes' bins.
class Search {
 public:
  // `ratio_budget`, where given, is the pairs the look at each ratio counts; else the search
  // chooses, and says in Found what it took.
  explicit Search(const Reference& reference, std::optional<size_t> ratio_budget = std::nullopt)
      : reference_(reference), ratio_budget_(ratio_budget) {}

  Found Run(const std::vector<Unit>& units);

  // The offsets that the votes put forward at `scale` for `units`.
  std::vector<double> Candidates(const std::vector<Unit>& units, double scale);

 private:
  const Reference& reference_;
  std::optional<size_t> ratio_budget_;
  OffsetVotes votes_;
};

// A timing's scale moves no unit by more than this from where its usual ratio, or 1, puts it,
// in milliseconds: no viewer sees it, and nothing tells it from noise.
inline constexpr double kUnseenDrift = 40;
// The evidence, in nats, that a scale must bring to be taken over a simpler one.
inline constexpr double kScaleEvidence = 10;

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_SEARCH_H_
