// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/piece_path.h"

#include <algorithm>
#include <cmath>

#include "align/internal/significance.h"

namespace tarvex::align::internal {
namespace {

// What a unit brings at an offset: the time it falls on the reference, and up to half its length
// more as its start lies near a start of the reference. The overlap alone cannot tell a cue's
// own counterpart from a stretch of dense reference that it happens to fall on; a start that
// agrees can, and decides the cues next to a break, which fit both sides of it.
constexpr double kStartReach = 500;
constexpr double kStartWeight = 0.5;
// A unit refused a candidate brings this at it: far below any way, never so far that sums lose
// their precision.
constexpr double kRefused = -1e12;
// What passing over units as having no counterpart costs, over the break's own cost: a cue's
// worth, so that units that bring nothing where they are placed (a line the reference dropped)
// are placed rather than passed over, and a stretch is passed over only where that lets the rest
// find its own.
constexpr double kPassingOver = 2'000;
// How much of the film a cut may leave between the last unit placed before a stretch passed over
// and the first after it: the pause between two scenes, and the cues' own leeway.
constexpr double kLongestCut = 60'000;
// How many times pieces are refused and the way found again, at most.
constexpr int kMostRetries = 16;

double CueTimeOnReference(Reference::Cursor& reference, double start, double end) {
  const double distance = reference.DistanceToStart(start);
  const double agreement = std::max(0.0, 1 - distance / kStartReach);
  return reference.Overlap(start, end) + kStartWeight * agreement * (end - start);
}

}  // namespace

PiecePath::PiecePath(std::span<const Unit> units, const Reference& reference, double scale,
                     std::vector<double> candidates)
    : units_(units), reference_(reference), scale_(scale), candidates_(std::move(candidates)) {
  const size_t k = candidates_.size();
  worth_.resize(units_.size() * k);
  for (size_t c = 0; c < k; ++c) {
    Reference::Cursor cursor(reference_);
    for (size_t i = 0; i < units_.size(); ++i) {
      worth_[i * k + c] = CueTimeOnReference(cursor, scale_ * units_[i].start + candidates_[c],
                                             scale_ * units_[i].end + candidates_[c]);
    }
  }
}

// Each unit is placed at a candidate; a break from candidate `from` to `c` before unit i maps
// no unit before the one before it. Or the break passes over the units since the last placed at
// `from`, as having no counterpart: a scene the reference lacks, after which the film goes on
// where the file's next scene does, earlier than the units passed over would allow. Those are
// marked k + from in the choice. The best way to unit j at a candidate only grows with j (a unit
// brings no less than nothing, one refused aside), so the best place to pass over from is the
// latest that leaves the room: the best so far up to it, kept as it grows.
std::vector<uint8_t> PiecePath::Choose() {
  const size_t n = units_.size();
  const size_t k = candidates_.size();
  std::vector<double> best(k, 0);
  std::vector<double> next(k);
  // so_far[j * k + c]: the best way's worth up to unit j at c, or before, and where it was.
  std::vector<double> so_far(n * k);
  std::vector<uint32_t> so_far_at(n * k);
  came_from_.assign(n * k, 0);
  passed_from_.assign(n * k, kNotPassed);
  std::vector<size_t> reach(k * k, 0);
  // How much earlier, in the file's time, a unit at c maps at each `from`: the same quotient
  // for every unit, worked out once a pair rather than once a pair and unit (a division, in
  // the loop that runs most).
  std::vector<double> earlier(k * k);
  for (size_t from = 0; from < k; ++from) {
    for (size_t c = 0; c < k; ++c)
      earlier[from * k + c] = (candidates_[from] - candidates_[c]) / scale_;
  }
  for (size_t i = 0; i < n; ++i) {
    const double start = units_[i].start;
    // How much earlier a break may send the rest: no further than the unit before.
    const double room = i == 0 ? 0 : scale_ * (start - units_[i - 1].start);
    // No break can beat staying on a way that lies within a break's cost of the best: most of
    // the units, whose ways are then not looked through. (The pointers below are only ever
    // moved on, so they may lag.)
    const double top = *std::max_element(best.begin(), best.end());
    for (size_t c = 0; c < k; ++c) {
      double jump = -HUGE_VAL;
      size_t leader = c;
      uint32_t passed = kNotPassed;
      const bool searched = i > 0 && best[c] <= top - kBreakPenaltyMillis + 1;
      for (size_t from = 0; from < k && searched; ++from) {
        if (from == c || best[from] <= jump) continue;  // no way from it is worth more
        const double back = candidates_[from] - candidates_[c];
        if (back <= room) {
          if (best[from] > jump) jump = best[from], leader = from, passed = kNotPassed;
          continue;
        }
        // What a way passes over from is no more than the best way at `from` so far: where that
        // cannot beat the jump found, nor staying, the pointer is not moved (it moves on later,
        // as far).
        if (best[from] - kPassingOver <= jump ||
            best[from] - kPassingOver - kBreakPenaltyMillis + 1 < best[c]) {
          continue;
        }
        // The last unit j that unit i at c maps no earlier than, at `from`; the units after it
        // are passed over. It only moves on with i: one pointer a pair of candidates.
        const double latest = start - earlier[from * k + c];
        size_t& after = reach[from * k + c];
        // Mostly a unit on, or none, as i moves on one: two steps taken without a branch (the
        // walk's end was the loop's costliest guess), the rest walked. after <= i < n, so the
        // unit looked at is always there. The same unit as a plain walk, taken sooner.
        after += static_cast<size_t>((after < i) & (units_[after].start <= latest));
        after += static_cast<size_t>((after < i) & (units_[after].start <= latest));
        while (after < i && units_[after].start <= latest) ++after;
        if (after == 0) continue;
        const size_t j = after - 1;
        // A cut leaves the film going on from the last unit placed, a pause later: a way that
        // would leave a longer stretch of the film between them passes over nothing the
        // reference lacks, and is chance's.
        const uint32_t placed = so_far_at[j * k + from];
        if (so_far[j * k + from] - kPassingOver > jump &&
            scale_ * (start - units_[placed].start) - back <= kLongestCut) {
          jump = so_far[j * k + from] - kPassingOver, leader = from, passed = placed;
        }
      }
      jump -= kBreakPenaltyMillis;
      // On a tie the break comes as late as it may: a cue just before a break that fits the
      // offsets on both sides of it belongs to the piece it was in. (Sums of the same fits in
      // another order may differ in their last bits: a tie is within a millisecond.)
      const bool stays = i == 0 || best[c] > jump + 1;
      came_from_[i * k + c] = static_cast<uint8_t>(stays ? c : leader);
      if (!stays) passed_from_[i * k + c] = passed;
      next[c] = (stays ? best[c] : jump) + worth_[i * k + c];
      // A unit refused here ends what may be passed over from before it: passing over a piece
      // refused is no way around refusing it.
      const bool grows =
          i == 0 || next[c] > so_far[(i - 1) * k + c] || worth_[i * k + c] == kRefused;
      so_far[i * k + c] = grows ? next[c] : so_far[(i - 1) * k + c];
      so_far_at[i * k + c] = grows ? static_cast<uint32_t>(i) : so_far_at[(i - 1) * k + c];
    }
    best.swap(next);
  }
  std::vector<uint8_t> choice(n);
  size_t c = static_cast<size_t>(std::max_element(best.begin(), best.end()) - best.begin());
  value_ = best[c];
  for (size_t i = n; i-- > 0;) {
    choice[i] = static_cast<uint8_t>(c);
    const size_t from = came_from_[i * k + c];
    if (const uint32_t j = passed_from_[i * k + c]; j != kNotPassed) {
      while (i - 1 > j) choice[--i] = static_cast<uint8_t>(k + from);
    }
    c = from;
  }
  return choice;
}

Timing PiecePath::TimingOf(const std::vector<uint8_t>& choice) const {
  const size_t k = candidates_.size();
  Timing timing{scale_, {}, {}, {}};
  for (size_t i = 0; i < units_.size(); ++i) {
    if (i == 0 || choice[i] != choice[i - 1]) {
      timing.from.push_back(units_[i].start);
      // A stretch passed over keeps the offset of the piece it follows.
      timing.offsets.push_back(candidates_[choice[i] % k]);
      timing.lacking.push_back(choice[i] >= k);
    }
  }
  if (std::none_of(timing.lacking.begin(), timing.lacking.end(), [](bool b) { return b; })) {
    timing.lacking.clear();
  }
  for (const double tolerance : {500.0, kAgreeingStart}) {
    FitOffsets(units_, reference_, tolerance, timing);
  }
  return timing;
}

Timing PiecePath::Best() {
  const size_t k = candidates_.size();
  if (units_.empty() || k == 0) return PlainTiming(scale_, 0);
  Timing timing;
  for (int retry = 0;; ++retry) {
    std::vector<uint8_t> choice = Choose();
    timing = TimingOf(choice);
    if (timing.pieces() == 1) return timing;
    // The pieces that do not stand on their own, but for the one with the most agreeing units,
    // which the whole file's significance judges.
    const std::vector<size_t> bounds = PieceBounds(units_, timing);
    const std::vector<size_t> agreeing = AgreeingByPiece(units_, reference_, timing);
    const size_t main =
        static_cast<size_t>(std::max_element(agreeing.begin(), agreeing.end()) - agreeing.begin());
    bool refused = false;
    // Each piece's agreeing units are those counted for all of them above: a unit agrees or not
    // by where the timing maps it, however it is looked up. Counted again piece by piece, they
    // were a twentieth of the search on a million cues, whose decoys' ways are found again
    // mostly as many times as they may be.
    for (size_t p = 0; p < timing.pieces(); ++p) {
      if (p == main || timing.Lacking(p) ||
          PieceStandsAlone(agreeing[p], units_, bounds[p], bounds[p + 1], reference_, timing, p)) {
        continue;
      }
      const size_t c = choice[bounds[p]];
      for (size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
        worth_[i * k + c] = kRefused;
        // Out of retries: the piece joins the one before it (the first, the one after).
        if (retry == kMostRetries) choice[i] = choice[p == 0 ? bounds[1] : bounds[p] - 1];
      }
      refused = true;
    }
    if (!refused) return timing;
    if (retry == kMostRetries) return TimingOf(choice);
  }
}

}  // namespace tarvex::align::internal
