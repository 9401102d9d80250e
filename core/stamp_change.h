// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_STAMP_CHANGE_H_
#define TARVEX_CORE_STAMP_CHANGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/direction.h"
#include "core/time_mapping.h"

namespace tarvex {

// One piece of a timing that changes at breaks: from the time `from` on, the mapping `mapping`.
struct MappingSegment {
  int64_t from;
  TimeMapping mapping;
};

// What the pass does to every stamp it recognises: the fixed shift of the window program, or a
// mapping of times; and to which lines.
class StampChange {
 public:
  // The fixed shift: every stamp moved by `offset_stamp`, a stamp text read by the same rules as
  // the file's, forward or back, each field corrected by at most one carry or borrow.
  StampChange(std::string_view offset_stamp, Direction direction)
      : offset_stamp_(offset_stamp), direction_(direction) {}

  // Every stamp's time mapped, the result written as HH:MM:SS,mmm.
  explicit StampChange(const TimeMapping& mapping) : mapping_(mapping) {}

  // A timing that changes at breaks: a line whose first recognised stamp is at or after the
  // first segment's start is mapped by the last segment that starts at or before that stamp,
  // all its stamps then; the lines before the first segment pass unchanged. The segments
  // are in order of their starts, which differ; throws std::invalid_argument otherwise, or
  // for none. One segment is a mapping with From().
  explicit StampChange(std::vector<MappingSegment> segments);

  // Only a line whose first recognised stamp is at `millis` or later is changed, all its stamps
  // then; the lines before pass unchanged, their second stamp not read.
  StampChange& From(int64_t millis) {
    from_ = millis;
    return *this;
  }

  const std::string& offset_stamp() const { return offset_stamp_; }
  Direction direction() const { return direction_; }
  const std::optional<TimeMapping>& mapping() const { return mapping_; }
  const std::optional<int64_t>& from() const { return from_; }
  // The segments of a timing that changes at breaks; none for any other change, whose mapping()
  // and from() say all. Where there are some, mapping() and from() are the first's.
  const std::vector<MappingSegment>& segments() const { return segments_; }

 private:
  std::string offset_stamp_;
  Direction direction_ = Direction::kForward;
  std::optional<TimeMapping> mapping_;
  std::optional<int64_t> from_;
  std::vector<MappingSegment> segments_;
};

}  // namespace tarvex

#endif  // TARVEX_CORE_STAMP_CHANGE_H_
