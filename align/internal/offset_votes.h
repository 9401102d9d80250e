// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_OFFSET_VOTES_H_
#define TARVEX_ALIGN_INTERNAL_OFFSET_VOTES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// The offsets looked at: up to an hour either way, voted for in bins of a tenth of a second.
inline constexpr int64_t kMostOffset = 3'600'000;
inline constexpr int64_t kBinMillis = 100;
// Candidate offsets lie at least this far apart.
inline constexpr double kCandidateSpacing = 1'000;

// Every pair of a unit's start, scaled, and a start of the reference within an hour of it votes
// for its offset: at the right scale a piece's units agree with their counterparts at one
// offset, where chance spreads its pairs over all of them. A vote counts at most `budget` pairs,
// from every unit or, where that would be more, from every so many: a feature film's thousand
// cues against its thousand are some two million pairs a scale, and a file of cues piled
// densely would be its square; a sample of them finds the same peaks, which stand some tens of
// votes above the rest for any file that has a counterpart. Holds the bins, used over and over.
class OffsetVotes {
 public:
  OffsetVotes();

  // How high the votes at `scale` peak, summed over three bins against a cue's jitter.
  int32_t Peak(std::span<const Unit> units, const Reference& reference, double scale,
               size_t budget);

  // The offsets whose votes peak highest, at most `count` of them at least a second apart, each
  // the mean of the offsets of the pairs that voted for its peak.
  std::vector<double> Candidates(std::span<const Unit> units, const Reference& reference,
                                 double scale, size_t budget, int count);

 private:
  void Vote(std::span<const Unit> units, const Reference& reference, double scale, size_t budget);

  void MeasureBlock(size_t block);

  std::vector<int32_t> votes_;
  std::vector<int32_t> summed_;     // each bin's votes and its neighbours'
  std::vector<size_t> block_peak_;  // the highest bin of each second's bins
  int32_t peak_ = 0;
  size_t step_ = 1;  // which units the last vote counted: every step_th
};

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_OFFSET_VOTES_H_
