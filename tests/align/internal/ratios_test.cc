// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/ratios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tarvex::align::internal {
namespace {

// The ratios of two of the usual frame rates, each once: 24 / 23.976 is 30 / 29.97 and 23.976 /
// 29.97 is 24 / 30, and so are their inverses; 1 first.
TEST(Ratios, AreEachUsualRatioOnce) {
  const std::span<const Ratio> ratios = UsualRatios();
  EXPECT_EQ(ratios.size(), 17u);
  EXPECT_EQ(ratios.front().value, 1);
  for (size_t i = 0; i < ratios.size(); ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_GT(std::abs(ratios[i].value / ratios[j].value - 1), 1e-4);
  }
}

// A fitted scale within 3e-5 of a usual ratio is that ratio, for any of them; one further off
// is a scale of its own.
TEST(Ratios, TakeAScaleWithinThreeInAHundredThousand) {
  const struct {
    double off;
    bool taken;
  } cases[] = {{0, true},       {1e-5, true},     {-1e-5, true}, {2.9e-5, true}, {-2.9e-5, true},
               {3.1e-5, false}, {-3.1e-5, false}, {6e-5, false}, {2e-4, false}};
  for (const Ratio& ratio : UsualRatios()) {
    for (const auto& c : cases) {
      const std::optional<Ratio> at = UsualRatioAt(ratio.value * (1 + c.off));
      ASSERT_EQ(at.has_value(), c.taken) << ratio.value << " off by " << c.off;
      if (at) {
        EXPECT_EQ(at->value, ratio.value);
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::align::internal
