// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_LINE_MAPPING_H_
#define TARVEX_CORE_INTERNAL_LINE_MAPPING_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/stamp_change.h"
#include "core/time_mapping.h"

namespace tarvex::internal {

// Whether a line is changed, and by which mapping, once its first stamp is read: the start of a
// change (From()) and the segments of a timing that changes at breaks, for both passes.
class LineMapping {
 public:
  explicit LineMapping(const StampChange& change) : from_(change.from()) {
    if (const MappedTiming* timing = change.mapped_timing()) {
      mapping_ = timing->first();
      // A single mapping is decided without looking its segment up.
      if (timing->segments.size() > 1) segments_ = timing->segments;
    }
  }

  // Whether the change depends on the line at all.
  bool decides_lines() const { return from_.has_value(); }

  // Whether a line whose first stamp is at `millis` is changed; mapping() is then the one of
  // its segment. Lines come mostly in order, so the segment of the line before is tried first.
  bool ChangesLine(int64_t millis) {
    if (from_ && millis < *from_) return false;
    if (segments_.size() > 1) {
      const size_t segment = SegmentOf(millis);
      if (segment != current_) {
        current_ = segment;
        mapping_ = segments_[segment].mapping;
      }
    }
    return true;
  }

  // The mapping of the line decided last; none for a fixed shift.
  const std::optional<TimeMapping>& mapping() const { return mapping_; }

 private:
  // The last segment that starts at or before `millis`, which is at or after the first's start.
  size_t SegmentOf(int64_t millis) const {
    const bool in_current =
        segments_[current_].from <= millis &&
        (current_ + 1 == segments_.size() || millis < segments_[current_ + 1].from);
    if (in_current) return current_;
    const auto after = std::upper_bound(
        segments_.begin(), segments_.end(), millis,
        [](int64_t time, const MappingSegment& segment) { return time < segment.from; });
    return static_cast<size_t>(after - segments_.begin()) - 1;
  }

  std::optional<TimeMapping> mapping_;
  std::optional<int64_t> from_;
  std::vector<MappingSegment> segments_;
  size_t current_ = 0;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_LINE_MAPPING_H_
