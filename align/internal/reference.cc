// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/reference.h"

#include <algorithm>
#include <cmath>

#include "align/internal/units.h"

namespace tarvex::align::internal {
namespace {

// The first of `values` above `t`, searched from `at`: a few steps forward for a time just past
// the last one asked, as the next unit's usually is; past them, strides that double, then a
// binary search within the last; a binary search for a time before the last one asked. A
// file thinned for the search, or a reference far denser than it, moves each unit some tens of
// values on, past the steps: a binary search over all the rest of a million starts, each time,
// was a third of the aligner's time on a million cues, where the strides stay within a few
// cache lines of the last answer. The values are in order, so any bracket that holds the first
// above `t` gives the answer a search of them all would.
[[gnu::noinline]] size_t FirstAboveFar(const std::vector<double>& values, double t, size_t at);

// The first of `values` above `t`, searched from `at`. The answer at or next to `at`, as the
// next unit's most often is, is found where it is asked, inline; FirstAboveFar() finds the rest.
// A call and its return for each of the millions of answers a search asks for, nearly all a step
// away, were a twentieth of the aligner's time on a film's cues. The same answers as the far
// search's, which takes the same first two steps.
inline size_t FirstAbove(const std::vector<double>& values, double t, size_t at) {
  const size_t size = values.size();
  if (at < size && (at == 0 || values[at - 1] <= t)) {
    if (values[at] > t) return at;
    if (at + 1 == size || values[at + 1] > t) return at + 1;
  }
  return FirstAboveFar(values, t, at);
}

size_t FirstAboveFar(const std::vector<double>& values, double t, size_t at) {
  constexpr size_t kSteps = 8;
  at = std::min(at, values.size());
  if (at == 0 || values[at - 1] <= t) {
    for (size_t step = 0; step < kSteps; ++step, ++at) {
      if (at == values.size() || values[at] > t) return at;
    }
    // values[at - 1] <= t; `high` is past the end or above t.
    size_t high = at;
    for (size_t stride = kSteps; high < values.size() && values[high] <= t; stride *= 2) {
      at = high + 1;
      high = std::min(values.size(), high + stride);
    }
    return static_cast<size_t>(std::upper_bound(values.begin() + static_cast<ptrdiff_t>(at),
                                                values.begin() + static_cast<ptrdiff_t>(high), t) -
                               values.begin());
  }
  return static_cast<size_t>(std::upper_bound(values.begin(), values.end(), t) - values.begin());
}

}  // namespace

void Reference::Intervals::Add(double start, double end) {
  if (!ends.empty() && start <= ends.back()) {
    ends.back() = std::max(ends.back(), end);
  } else {
    starts.push_back(start);
    ends.push_back(end);
  }
}

void Reference::Intervals::Close() {
  before.assign(starts.size() + 1, 0);
  for (size_t i = 0; i < starts.size(); ++i) before[i + 1] = before[i] + ends[i] - starts[i];
}

double Reference::Intervals::CoveredBefore(double t, size_t& at) const {
  at = FirstAbove(starts, t, at);
  if (at == 0) return 0;
  const size_t i = at - 1;
  return before[i] + std::min(t, ends[i]) - starts[i];
}

double Reference::Intervals::CoveredBefore(double t) const {
  size_t at = 0;
  return CoveredBefore(t, at);
}

Reference::Reference(std::span<const CueSpan> spans) {
  for (const CueSpan& span : ShownByStart(spans)) {
    const auto start = static_cast<double>(span.start);
    const auto end = static_cast<double>(span.end);
    if (starts_.empty() || starts_.back() != start) {
      starts_.push_back(start);
      whole_starts_.push_back(span.start);
    }
    last_end_ = std::max(last_end_, end);
    ends_.push_back(end);
    covered_.Add(start, end);
  }
  std::sort(ends_.begin(), ends_.end());
  covered_.Close();
  for (const double start : starts_)
    near_starts_.Add(start - kAgreeingStart, start + kAgreeingStart);
  near_starts_.Close();
}

double Reference::DistanceToStart(double t) const {
  const auto after = std::lower_bound(starts_.begin(), starts_.end(), t);
  double distance = after == starts_.end() ? HUGE_VAL : *after - t;
  if (after != starts_.begin()) distance = std::min(distance, t - *(after - 1));
  return distance;
}

double Reference::DistanceToEnd(double t) const {
  const auto after = std::lower_bound(ends_.begin(), ends_.end(), t);
  double distance = after == ends_.end() ? HUGE_VAL : *after - t;
  if (after != ends_.begin()) distance = std::min(distance, t - *(after - 1));
  return distance;
}

double Reference::Cursor::DistanceToStart(double t) {
  const std::vector<double>& starts = reference_.starts_;
  start_at_ = FirstAbove(starts, t, start_at_);
  // The nearest is the last at or below t, or the first above it.
  double distance = HUGE_VAL;
  if (start_at_ < starts.size()) distance = starts[start_at_] - t, nearest_ = starts[start_at_];
  if (start_at_ > 0 && t - starts[start_at_ - 1] <= distance) {
    distance = t - starts[start_at_ - 1], nearest_ = starts[start_at_ - 1];
  }
  return distance;
}

double Reference::ChanceOfAgreeing(double from, double to) const {
  if (to <= from) return 0;
  return (near_starts_.CoveredBefore(to) - near_starts_.CoveredBefore(from)) / (to - from);
}

}  // namespace tarvex::align::internal
