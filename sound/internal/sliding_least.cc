// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/sliding_least.h"

#include <algorithm>
#include <cstddef>

namespace tarvex::sound::internal {

// Finds the least of each value and up to `reach` neighbours on one side, walking a reversed copy
// for direction -1 and turning the result back to line up with the input. `reach` must not be
// negative: -1 would make a window of 0 to divide by. Empty input gives an empty result.
std::vector<float> LeastReaching(const std::vector<float>& values, int reach, int direction) {
  const size_t count = values.size();
  const size_t window = static_cast<size_t>(reach) + 1;
  // The values in the order walked: back to front for the least of those after.
  std::vector<float> walked(values);
  if (direction < 0) std::reverse(walked.begin(), walked.end());
  std::vector<float> to_block_end(count);
  for (size_t end = count; end > 0;) {
    const size_t start = (end - 1) / window * window;
    float least = walked[end - 1];
    for (size_t i = end; i-- > start;) to_block_end[i] = least = std::min(least, walked[i]);
    end = start;
  }
  std::vector<float> least(count);
  for (size_t start = 0; start < count; start += window) {
    float from_block_start = walked[start];
    for (size_t i = start; i < std::min(count, start + window); ++i) {
      from_block_start = std::min(from_block_start, walked[i]);
      // With a window of 3, value 4 covers 2 to 4: to_block_end[2] gives 2, from_block_start 3 and
      // 4.
      least[i] =
          i < window ? from_block_start : std::min(from_block_start, to_block_end[i + 1 - window]);
    }
  }
  if (direction < 0) std::reverse(least.begin(), least.end());
  return least;
}

}  // namespace tarvex::sound::internal
