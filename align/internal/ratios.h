// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_RATIOS_H_
#define TARVEX_ALIGN_INTERNAL_RATIOS_H_

#include <optional>
#include <span>

#include "core/time_mapping.h"

namespace tarvex::align::internal {

// A ratio of two usual frame rates: subtitles timed for `from` frames a second on a film that
// runs at `to` are `value` times too slow.
struct Ratio {
  double value;
  FrameRate from, to;
};

// Every ratio of two of the usual frame rates (23.976, 24, 25, 29.97, 30), once each; 1 first.
std::span<const Ratio> UsualRatios();

// The usual ratio `scale` lies at, where it lies within a fit's precision of one.
std::optional<Ratio> UsualRatioAt(double scale);

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_RATIOS_H_
