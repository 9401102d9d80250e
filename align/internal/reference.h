// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_ALIGN_INTERNAL_REFERENCE_H_
#define TARVEX_ALIGN_INTERNAL_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/cue_span.h"

namespace tarvex::align::internal {

// How close a cue's start must come to a start of the reference to agree with it: a cue's own
// counterpart starts where it does, give or take a subtitler's tenth of a second or a spoken
// syllable's onset, where the cues of another film agree only by chance.
inline constexpr double kAgreeingStart = 250;

// The reference as the aligner asks it: where its cues start, and the time they cover, its cues
// joined where they touch or overlap. Built once and only read after, so that every search
// (the file's own and each decoy's, on their threads) shares it.
class Reference {
  // Intervals apart and in order, with the length of all those before each.
  struct Intervals {
    std::vector<double> starts, ends, before;
    void Add(double start, double end);
    void Close();
    double total() const { return before.empty() ? 0 : before.back(); }
    // How much of the time before `t` they cover; `at` is where the search for `t` starts and
    // is left where it ended (Cursor).
    double CoveredBefore(double t, size_t& at) const;
    double CoveredBefore(double t) const;
  };

 public:
  explicit Reference(std::span<const CueSpan> spans);

  bool empty() const { return starts_.empty(); }
  // Where its cues start, in order, each time once.
  const std::vector<double>& starts() const { return starts_; }
  // The same, as whole milliseconds, for counting votes.
  const std::vector<int64_t>& whole_starts() const { return whole_starts_; }
  double last_end() const { return last_end_; }

  // How far `t` lies from the nearest start, and from the nearest end of a cue.
  double DistanceToStart(double t) const;
  double DistanceToEnd(double t) const;
  bool Agrees(double t) const { return DistanceToStart(t) <= kAgreeingStart; }

  // How much of [from, to) the reference covers.
  double Overlap(double from, double to) const {
    return covered_.CoveredBefore(to) - covered_.CoveredBefore(from);
  }

  // The chance that a start laid anywhere in [from, to) agrees with one of the reference's: the
  // share of that time within kAgreeingStart of a start.
  double ChanceOfAgreeing(double from, double to) const;

  // Answers DistanceToStart() and Overlap() for times that mostly come in order, as a file's
  // units mapped by one timing do, by walking on from the last answer rather than searching
  // afresh: a search's fits and pairs ask it some millions of times.
  class Cursor {
   public:
    explicit Cursor(const Reference& reference) : reference_(reference) {}
    double DistanceToStart(double t);
    bool Agrees(double t) { return DistanceToStart(t) <= kAgreeingStart; }
    // The start nearest the time DistanceToStart() was last asked about.
    double nearest() const { return nearest_; }
    double Overlap(double from, double to) {
      return reference_.covered_.CoveredBefore(to, to_at_) -
             reference_.covered_.CoveredBefore(from, from_at_);
    }

   private:
    const Reference& reference_;
    size_t start_at_ = 0;
    size_t from_at_ = 0, to_at_ = 0;
    double nearest_ = 0;
  };

 private:
  std::vector<double> starts_;
  std::vector<double> ends_;  // of every cue, in order
  std::vector<int64_t> whole_starts_;
  double last_end_ = 0;
  Intervals covered_;
  Intervals near_starts_;
};

}  // namespace tarvex::align::internal

#endif  // TARVEX_ALIGN_INTERNAL_REFERENCE_H_
