// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_DECOYS_H_
#define TARVEX_ALIGN_INTERNAL_DECOYS_H_

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "align/internal/offset_votes.h"
#include "align/internal/reference.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {

// Files that cannot match the reference but are made of the file's own cues: its gaps shuffled,
// its order reversed, and, where the reference is long enough to hold other cues there, the
// file moved out of the search's reach. Each keeps the file's cues' number, lengths and spacing,
// so the search finds in them as much as such a file finds by chance alone, however small the
// file and however large the search. The same decoys on every run: every shuffle is seeded.
std::vector<std::vector<Unit>> DecoysOf(const std::vector<Unit>& units, const Reference& reference);

// How far a decoy moved out of reach is moved: past the hour either way that the search looks
// at, and a minute more. The decoys moved so are the second and third, where there are any.
inline constexpr double kOutOfReach = 2.0 * kMostOffset + 60'000;

// How many of each decoy's units agree under the best timing the search finds for it; the
// searches run at once, one a processor.
std::vector<size_t> DecoyScores(std::span<const std::vector<Unit>> decoys,
                                const Reference& reference,
                                std::optional<size_t> ratio_budget = std::nullopt);

// How many units must agree for a timing to beat the decoys clearly: more than the best of them
// by a margin, and far out in their spread.
size_t NeededToBeat(const std::vector<size_t>& decoy_scores);

// How many of the file's units must agree to beat its decoys clearly, where `agreeing` do under
// the timing found for it, and how many agree in the best of them. The decoys are searched a
// few first: where the file's score lies so far beyond theirs that no more could bring them
// near it, as a feature film's with its counterpart does, the rest are not searched.
// The decoys moved out of reach are judged with the rest; where one of them scores past what is
// needed, the file matches beyond the search's reach, which the refusal says.
struct DecoyVerdict {
  size_t needed;
  size_t best;
  size_t moved_best = 0;      // of those moved out of reach
  size_t needed_unmoved = 0;  // to beat the others
};
DecoyVerdict JudgeByDecoys(const std::vector<Unit>& units, const Reference& reference,
                           size_t agreeing, std::optional<size_t> ratio_budget = std::nullopt);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_DECOYS_H_
