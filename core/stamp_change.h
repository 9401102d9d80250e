// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_STAMP_CHANGE_H_
#define TARVEX_CORE_STAMP_CHANGE_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/direction.h"
#include "core/time_mapping.h"

namespace tarvex {

// One piece of a timing that changes at breaks: from the time `from` on, the mapping `mapping`.
struct MappingSegment {
  int64_t from;
  TimeMapping mapping;
};

// The fixed shift of the window program: every stamp moved by `offset_stamp`, a stamp text read
// by the same rules as the file's, forward or back, each field corrected by at most one carry or
// borrow. The text is kept as typed: one that does not read fails each stamp, after the stamp's
// own fields.
struct FixedShift {
  std::string offset_stamp;
  Direction direction = Direction::kForward;
};

// The same shift by an amount in milliseconds, as the command line reads one: every stamp moved
// later or earlier by the amount's hours, minutes, seconds and milliseconds, each field corrected
// by at most one carry or borrow, as the fixed shift by the offset stamp of that time does.
struct AmountShift {
  int64_t millis = 0;
  Direction direction = Direction::kForward;
};

// Every stamp's time mapped, the result written as HH:MM:SS,mmm: a line whose first recognised
// stamp is at or after the first segment's start is mapped by the last segment that starts at or
// before that stamp, all its stamps then. The segments are in order of their starts, which
// differ. A single mapping is one segment, starting at the change's start (From()) or, without
// one, at the earliest time.
struct MappedTiming {
  std::vector<MappingSegment> segments;

  // The mapping of the lines from the change's start on, up to the second segment's.
  const TimeMapping& first() const { return segments.front().mapping; }
};

// What the pass does to every stamp it recognises, one of the three above, and to which lines:
// from the change's start on (From()), or all of them.
class StampChange {
 public:
  // The fixed shift by `offset_stamp` (FixedShift).
  StampChange(std::string_view offset_stamp, Direction direction)
      : how_(FixedShift{std::string(offset_stamp), direction}) {}

  // The shift by an amount (AmountShift). Throws std::invalid_argument for an amount below zero
  // or past 9999:59:59,999.
  explicit StampChange(const AmountShift& amount);

  // Every stamp's time mapped by `mapping`.
  explicit StampChange(const TimeMapping& mapping)
      : how_(MappedTiming{{{std::numeric_limits<int64_t>::min(), mapping}}}) {}

  // A timing that changes at breaks (MappedTiming), which starts at its first segment: the lines
  // before it pass unchanged. Throws std::invalid_argument for segments out of order or for
  // none.
  explicit StampChange(std::vector<MappingSegment> segments);

  // Only a line whose first recognised stamp is at `millis` or later is changed, all its stamps
  // then; the lines before pass unchanged, their second stamp not read.
  StampChange& From(int64_t millis);

  // Which the change is; none for either of the others.
  const FixedShift* fixed_shift() const { return std::get_if<FixedShift>(&how_); }
  const AmountShift* amount_shift() const { return std::get_if<AmountShift>(&how_); }
  const MappedTiming* mapped_timing() const { return std::get_if<MappedTiming>(&how_); }
  // Where the change starts: none for every line.
  const std::optional<int64_t>& from() const { return from_; }

 private:
  std::variant<FixedShift, AmountShift, MappedTiming> how_;
  std::optional<int64_t> from_;
};

}  // namespace tarvex

#endif  // TARVEX_CORE_STAMP_CHANGE_H_
