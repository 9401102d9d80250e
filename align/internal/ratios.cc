// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/ratios.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvex::align::internal {
namespace {

constexpr FrameRate kUsualRates[] = {{23976, 1000}, {24, 1}, {25, 1}, {29970, 1000}, {30, 1}};

// Where a fitted scale lies this close to a usual ratio, it is that ratio: the least squares over
// a feature film's cues fix a scale to some 1e-6, and the nearest two ratios lie 1e-3 apart.
constexpr double kSnapToRatio = 3e-5;

double ValueOf(FrameRate rate) {
  return static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
}

std::vector<Ratio> MakeUsualRatios() {
  std::vector<Ratio> ratios{{1.0, {25, 1}, {25, 1}}};
  for (const FrameRate& from : kUsualRates) {
    for (const FrameRate& to : kUsualRates) {
      const double value = ValueOf(from) / ValueOf(to);
      const bool known = std::any_of(ratios.begin(), ratios.end(), [value](const Ratio& r) {
        return std::abs(r.value / value - 1) < 1e-9;
      });
      if (!known) ratios.push_back({value, from, to});
    }
  }
  return ratios;
}

}  // namespace

std::span<const Ratio> UsualRatios() {
  static const std::vector<Ratio> ratios = MakeUsualRatios();
  return ratios;
}

std::optional<Ratio> UsualRatioAt(double scale) {
  for (const Ratio& ratio : UsualRatios()) {
    if (std::abs(scale / ratio.value - 1) < kSnapToRatio) return ratio;
  }
  return std::nullopt;
}

}  // namespace tarvex::align::internal
