// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/sliding_least.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace tarvex::sound::internal {
namespace {

// Each value's least over its window, looked for value by value.
std::vector<float> PlainLeast(const std::vector<float>& values, int reach, int direction) {
  std::vector<float> least(values.size());
  const auto count = static_cast<int>(values.size());
  for (int i = 0; i < count; ++i) {
    const int from = direction > 0 ? std::max(0, i - reach) : i;
    const int to = direction > 0 ? i : std::min(count - 1, i + reach);
    least[static_cast<size_t>(i)] =
        *std::min_element(values.begin() + from, values.begin() + to + 1);
  }
  return least;
}

// Lengths that end a block, fall just past one or short of the first, windows of one value and
// of more than all; values that rise, fall and repeat, as levels do.
TEST(LeastReaching, IsTheLeastOfEachWindow) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(0, 12);
  for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{24}, size_t{25}, size_t{26},
                             size_t{100}, size_t{1'001}}) {
    std::vector<float> values(count);
    for (float& value : values) value = static_cast<float>(level(random));
    for (const int reach : {0, 1, 4, 24, 25, 2'000}) {
      for (const int direction : {+1, -1}) {
        SCOPED_TRACE(std::to_string(count) + " values, reach " + std::to_string(reach) +
                     (direction > 0 ? " before" : " after"));
        EXPECT_EQ(LeastReaching(values, reach, direction), PlainLeast(values, reach, direction));
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::sound::internal
