// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/stamp_change.h"

#include <stdexcept>
#include <utility>

namespace tarvex {

// The direction alone says which way the stamps move, so an amount below zero is refused; both
// zero and kLatestStampMillis are accepted.
StampChange::StampChange(const AmountShift& amount) : how_(amount) {
  if (amount.millis < 0 || amount.millis > kLatestStampMillis) {
    throw std::invalid_argument("an amount runs from zero to 9999:59:59,999");
  }
}

StampChange::StampChange(std::vector<MappingSegment> segments) {
  if (segments.empty()) throw std::invalid_argument("a timing needs a segment");
  // Equal starts are refused too: starts of 0, 5000 and 5000 throw at i = 2.
  for (size_t i = 1; i < segments.size(); ++i) {
    if (segments[i].from <= segments[i - 1].from) {
      throw std::invalid_argument("a timing's segments start in order, each at its own time");
    }
  }
  // Read before the move below, which leaves `segments` without its contents.
  from_ = segments.front().from;
  how_ = MappedTiming{std::move(segments)};
}

StampChange& StampChange::From(int64_t millis) {
  // With segments at 1000 and 5000, From(3000) sets only this start.
  from_ = millis;
  // A single mapping starts where the change does; a timing of several keeps its segments.
  if (MappedTiming* timing = std::get_if<MappedTiming>(&how_);
      timing && timing->segments.size() == 1) {
    timing->segments.front().from = millis;
  }
  return *this;
}

}  // namespace tarvex
