// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/decoys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "align/internal/offset_votes.h"
#include "align/internal/search.h"
#include "core/on_threads.h"
#include "core/usable_processors.h"

namespace tarvex::align::internal {
namespace {

constexpr int kShuffledDecoys = 15;
constexpr int kMostMovedDecoys = 2;
// How far out in the decoys' spread the file's score must lie, in standard deviations, and the
// least spread assumed where the decoys happen to agree among themselves. The best of a search
// spreads as an extreme does, with a long tail on one side only: five of its deviations past
// its mean are reached about once in a thousand searches.
constexpr double kSpreads = 5;
constexpr double kLeastSpread = 0.5;
// How many more units than the best decoy the file must have agree.
constexpr size_t kMarginOverBest = 2;
// The decoys searched first, and how far beyond what they need a file's score must lie for the
// rest to be spared: twice, where the least needed is six spreads past their mean.
constexpr size_t kFirstDecoys = 4;
constexpr size_t kFarBeyond = 2;

// A shuffle of `values` that is the same with every standard library: the generator's output is
// fixed by the standard, the distributions' algorithms are not.
void Shuffle(std::vector<double>& values, uint32_t seed) {
  std::mt19937_64 random(seed);
  for (size_t i = values.size(); i > 1; --i) {
    std::swap(values[i - 1], values[static_cast<size_t>(random() % i)]);
  }
}

std::vector<Unit> WithGapsShuffled(const std::vector<Unit>& units, uint32_t seed) {
  std::vector<double> gaps;
  for (size_t i = 1; i < units.size(); ++i) gaps.push_back(units[i].start - units[i - 1].start);
  Shuffle(gaps, seed);
  std::vector<Unit> decoy{units.front()};
  for (size_t i = 1; i < units.size(); ++i) {
    const double start = decoy.back().start + gaps[i - 1];
    decoy.push_back({start, start + units[i].end - units[i].start});
  }
  return decoy;
}

std::vector<Unit> Reversed(const std::vector<Unit>& units) {
  std::vector<Unit> decoy;
  const double first = units.front().start;
  const double last = units.back().start;
  for (size_t i = units.size(); i-- > 0;) {
    const double start = first + (last - units[i].start);
    decoy.push_back({start, start + units[i].end - units[i].start});
  }
  return decoy;
}

// The units moved by `by`, where the reference has cues enough within the search's reach of
// them to be a decoy at all.
bool MovedWhereTheReferenceIs(const std::vector<Unit>& units, const Reference& reference, double by,
                              std::vector<Unit>& decoy) {
  const std::vector<double>& starts = reference.starts();
  const double from = units.front().start + by - static_cast<double>(kMostOffset);
  const double to = units.back().start + by + static_cast<double>(kMostOffset);
  const auto within = std::lower_bound(starts.begin(), starts.end(), to) -
                      std::lower_bound(starts.begin(), starts.end(), from);
  if (static_cast<size_t>(within) < units.size()) return false;
  decoy = units;
  for (Unit& unit : decoy) unit.start += by, unit.end += by;
  return true;
}

}  // namespace

std::vector<std::vector<Unit>> DecoysOf(const std::vector<Unit>& units,
                                        const Reference& reference) {
  std::vector<std::vector<Unit>> decoys;
  if (units.empty()) return decoys;
  decoys.push_back(Reversed(units));
  for (int moved = 1; moved <= kMostMovedDecoys; ++moved) {
    std::vector<Unit> decoy;
    if (MovedWhereTheReferenceIs(units, reference, moved * kOutOfReach, decoy)) {
      decoys.push_back(std::move(decoy));
    }
  }
  for (int i = 0; i < kShuffledDecoys; ++i) {
    decoys.push_back(WithGapsShuffled(units, static_cast<uint32_t>(2027 + i)));
  }
  return decoys;
}

std::vector<size_t> DecoyScores(std::span<const std::vector<Unit>> decoys,
                                const Reference& reference, std::optional<size_t> ratio_budget) {
  std::vector<size_t> scores(decoys.size(), 0);
  OnThreads(decoys.size(), static_cast<size_t>(UsableProcessors()), [&] {
    return [&, search = Search(reference, ratio_budget)](size_t i) mutable {
      scores[i] = search.Run(decoys[i]).agreeing;
    };
  });
  return scores;
}

size_t NeededToBeat(const std::vector<size_t>& decoy_scores) {
  if (decoy_scores.empty()) return 1;
  double sum = 0;
  double squares = 0;
  size_t best = 0;
  for (const size_t score : decoy_scores) {
    sum += static_cast<double>(score);
    squares += static_cast<double>(score) * static_cast<double>(score);
    best = std::max(best, score);
  }
  const double count = static_cast<double>(decoy_scores.size());
  const double mean = sum / count;
  const double spread = std::sqrt(std::max(0.0, squares / count - mean * mean));
  const auto far_out =
      static_cast<size_t>(std::ceil(mean + kSpreads * std::max(spread, kLeastSpread)));
  return std::max(best + kMarginOverBest, far_out);
}

DecoyVerdict JudgeByDecoys(const std::vector<Unit>& units, const Reference& reference,
                           size_t agreeing, std::optional<size_t> ratio_budget) {
  const std::vector<std::vector<Unit>> decoys = DecoysOf(units, reference);
  const std::span<const std::vector<Unit>> all(decoys);
  const size_t first = std::min(all.size(), kFirstDecoys);
  std::vector<size_t> scores = DecoyScores(all.first(first), reference, ratio_budget);
  const size_t needed = NeededToBeat(scores);
  if (agreeing >= kFarBeyond * needed) {
    return {needed, *std::max_element(scores.begin(), scores.end())};
  }
  const std::vector<size_t> rest = DecoyScores(all.subspan(first), reference, ratio_budget);
  scores.insert(scores.end(), rest.begin(), rest.end());
  DecoyVerdict verdict{NeededToBeat(scores), *std::max_element(scores.begin(), scores.end())};
  std::vector<size_t> unmoved = scores;
  for (size_t i = std::min<size_t>(kMostMovedDecoys, decoys.size() - 1); i >= 1; --i) {
    if (decoys[i].front().start != units.front().start + static_cast<double>(i) * kOutOfReach) {
      continue;
    }
    verdict.moved_best = std::max(verdict.moved_best, scores[i]);
    unmoved.erase(unmoved.begin() + static_cast<ptrdiff_t>(i));
  }
  verdict.needed_unmoved = NeededToBeat(unmoved);
  return verdict;
}

}  // namespace tarvex::align::internal
