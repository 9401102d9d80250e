// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/stamp_change.h"

#include <stdexcept>
#include <utility>

namespace tarvex {

StampChange::StampChange(std::vector<MappingSegment> segments) : segments_(std::move(segments)) {
  // This has to come before the front() calls below, which are undefined on an empty vector.
  if (segments_.empty()) throw std::invalid_argument("a timing needs a segment");
  for (size_t i = 1; i < segments_.size(); ++i) {
    // Equal starts are refused too: 0, 5000, 5000 throws at i = 2. A single segment skips the
    // loop.
    if (segments_[i].from <= segments_[i - 1].from) {
      throw std::invalid_argument("a timing's segments start in order, each at its own time");
    }
  }
  mapping_ = segments_.front().mapping;
  from_ = segments_.front().from;
}

}  // namespace tarvex
