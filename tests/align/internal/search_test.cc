// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/search.h"

#include <gtest/gtest.h>

#include <vector>

#include "align/internal/reference.h"
#include "align/internal/units.h"
#include "testing/cue_timings.h"

namespace tarvex::align::internal {
namespace {

// A round of the search puts forward four offsets at a scale, and the next round four more from
// the units left without a counterpart; a round that gains no piece ends it. A plain offset is
// found in two rounds.
TEST(Search, PutsForwardFourOffsetsARound) {
  for (const int cues : {40, 300}) {
    const std::vector<CueSpan> film = testing_support::FilmCues(cues, 7);
    const Reference reference(
        testing_support::ReferenceFor(film, {1, {3'000}, {}}, {100, 0.1, 0.1, 0.1, 0.05}, 3));
    Search search(reference);
    const Found found = search.Run(UnitsOf(film));
    EXPECT_EQ(found.timing.pieces(), 1u) << cues;
    EXPECT_EQ(found.candidates.size(), 8u) << cues;
  }
}

// The offsets put forward for the runner-up, sixteen at most: one for each piece of a film cut
// every quarter of an hour, and room for the peaks chance makes.
TEST(Search, PutsForwardSixteenOffsetsAtMost) {
  // Forty units, each at an offset of its own, a second and more from the others'.
  std::vector<Unit> units;
  std::vector<CueSpan> spans;
  for (int i = 0; i < 40; ++i) {
    const double start = 1'000'000 + 100'000.0 * i;
    units.push_back({start, start + 1'000});
    const auto at = static_cast<int64_t>(start) + 5'000 * i + 50;
    spans.push_back({at, at + 500});
  }
  const Reference reference(spans);
  Search search(reference);
  EXPECT_EQ(search.Candidates(units, 1).size(), 16u);
}

}  // namespace
}  // namespace tarvex::align::internal
