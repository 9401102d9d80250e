// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/offset_votes.h"

#include <algorithm>
#include <cmath>

namespace tarvex::align::internal {
namespace {

constexpr size_t kBins = 2 * kMostOffset / kBinMillis + 1;
constexpr size_t kBlockBins = static_cast<size_t>(kCandidateSpacing) / kBinMillis;

// How many pairs a vote of every unit would count.
size_t PairsOf(std::span<const Unit> units, const std::vector<int64_t>& starts, double scale) {
  size_t pairs = 0;
  size_t low = 0;
  size_t high = 0;
  for (const Unit& unit : units) {
    const double at = scale * unit.start;
    while (low < starts.size() && static_cast<double>(starts[low]) < at - kMostOffset) ++low;
    high = std::max(high, low);
    while (high < starts.size() && static_cast<double>(starts[high]) <= at + kMostOffset) ++high;
    pairs += high - low;
  }
  return pairs;
}

// The mean of the offsets, within [low, high), of pairs of every `step`th unit: a candidate is
// that rather than its bins' middle, since the breaks are placed by how units fit it.
double MeanOffsetNear(std::span<const Unit> units, size_t step, const std::vector<int64_t>& starts,
                      double scale, double low, double high) {
  double sum = 0;
  double count = 0;
  size_t first = 0;  // the units are in order: the first start in reach only moves on
  for (size_t i = 0; i < units.size(); i += step) {
    const double at = scale * units[i].start;
    while (first < starts.size() && static_cast<double>(starts[first]) < at + low) ++first;
    for (size_t r = first; r < starts.size() && static_cast<double>(starts[r]) < at + high; ++r) {
      sum += static_cast<double>(starts[r]) - at;
      count += 1;
    }
  }
  return count > 0 ? sum / count : (low + high) / 2;
}

}  // namespace

OffsetVotes::OffsetVotes()
    : votes_(kBins), summed_(kBins), block_peak_((kBins + kBlockBins - 1) / kBlockBins) {}

void OffsetVotes::Vote(std::span<const Unit> units, const Reference& reference, double scale,
                       size_t budget) {
  const std::vector<int64_t>& starts = reference.whole_starts();
  const size_t pairs = PairsOf(units, starts, scale);
  step_ = std::max<size_t>(1, (pairs + budget - 1) / std::max<size_t>(1, budget));
  std::fill(votes_.begin(), votes_.end(), 0);
  size_t low = 0;
  for (size_t i = 0; i < units.size(); i += step_) {
    const int64_t at = std::llround(scale * units[i].start);
    // The units are in order and the scale positive: the window of starts only moves on.
    while (low < starts.size() && starts[low] < at - kMostOffset) ++low;
    // Offsets from 0 to 2 * kMostOffset, in 32 bits, whose division by the bin's width is a
    // multiplication.
    const int64_t base = kMostOffset - at;
    for (size_t j = low; j < starts.size(); ++j) {
      const auto shifted = static_cast<uint32_t>(starts[j] + base);
      if (shifted > static_cast<uint32_t>(2 * kMostOffset)) break;
      ++votes_[shifted / static_cast<uint32_t>(kBinMillis)];
    }
  }
  summed_[0] = summed_[kBins - 1] = 0;
  peak_ = 0;
  for (size_t k = 1; k + 1 < kBins; ++k) {
    summed_[k] = votes_[k - 1] + votes_[k] + votes_[k + 1];
    peak_ = std::max(peak_, summed_[k]);
  }
}

// The highest bin of block `b` and its value.
void OffsetVotes::MeasureBlock(size_t b) {
  const size_t first = b * kBlockBins;
  const size_t last = std::min(kBins, first + kBlockBins);
  size_t highest = first;
  for (size_t k = first + 1; k < last; ++k) {
    if (summed_[k] > summed_[highest]) highest = k;
  }
  block_peak_[b] = highest;
}

int32_t OffsetVotes::Peak(std::span<const Unit> units, const Reference& reference, double scale,
                          size_t budget) {
  Vote(units, reference, scale, budget);
  return peak_;
}

std::vector<double> OffsetVotes::Candidates(std::span<const Unit> units, const Reference& reference,
                                            double scale, size_t budget, int count) {
  Vote(units, reference, scale, budget);
  std::vector<double> offsets;
  if (peak_ <= 0) return offsets;
  // The peaks one by one, each the highest bin left, the bins within a second of it then
  // cleared: found through the highest bin of each block of a second, since a scan of all the
  // bins for each peak took a fifth of the search.
  for (size_t b = 0; b < block_peak_.size(); ++b) MeasureBlock(b);
  constexpr auto kSpacingBins = static_cast<size_t>(kCandidateSpacing) / kBinMillis;
  for (int c = 0; c < count; ++c) {
    size_t k = block_peak_[0];
    for (const size_t highest : block_peak_) {
      if (summed_[highest] > summed_[k]) k = highest;
    }
    if (summed_[k] <= 0) break;
    const auto from = static_cast<double>((static_cast<int64_t>(k) - 1) * kBinMillis - kMostOffset);
    offsets.push_back(
        MeanOffsetNear(units, step_, reference.whole_starts(), scale, from, from + 3 * kBinMillis));
    const size_t first = k >= kSpacingBins ? k - kSpacingBins : 0;
    const size_t last = std::min(kBins - 1, k + kSpacingBins);
    std::fill(summed_.begin() + static_cast<ptrdiff_t>(first),
              summed_.begin() + static_cast<ptrdiff_t>(last) + 1, 0);
    for (size_t b = first / kBlockBins; b <= last / kBlockBins; ++b) MeasureBlock(b);
  }
  return offsets;
}

}  // namespace tarvex::align::internal
