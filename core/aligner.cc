// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/aligner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "core/internal/assertion.h"

namespace tarvex {
namespace {

// The offsets looked at: up to an hour either way, voted for in bins of a tenth of a second.
constexpr int64_t kMostOffset = 3'600'000;
constexpr int64_t kBinMillis = 100;
constexpr size_t kBins = 2 * kMostOffset / kBinMillis + 1;
// How many offsets each scale's votes put forward, at least a second apart: one for each piece
// between breaks, with room for the peaks that chance makes.
constexpr int kCandidates = 8;
constexpr int64_t kCandidateSpacing = 1'000;
// Where a fitted scale lies this close to a usual ratio, it is that ratio: the least squares over
// a feature film's cues fix a scale to some 1e-6, and the nearest two ratios lie 1e-3 apart.
constexpr double kSnapToRatio = 3e-5;
// Nor does a scale that moves no cue of the file by more than this from the ratio's timing, in
// milliseconds: over a short file, or against a film's speech, whose starts are less sharp than
// a subtitler's, the fit is looser than over a feature film's cues, and no viewer sees it.
constexpr double kUnseenDrift = 40;
// How far the fit may move a scale from the ratio its votes were counted for.
constexpr double kMostScaleRefinement = 0.01;

constexpr FrameRate kUsualRates[] = {{23976, 1000}, {24, 1}, {25, 1}, {29970, 1000}, {30, 1}};

double ValueOf(FrameRate rate) {
  return static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
}

struct Ratio {
  double value;
  FrameRate from, to;
};

// Every ratio of two usual frame rates, once each; 1 first.
std::vector<Ratio> UsualRatios() {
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

// The reference as the time it covers: its cues joined where they touch or overlap, so that a
// cue of the file is scored by how much of it falls anywhere on the reference.
class Coverage {
 public:
  explicit Coverage(std::span<const CueSpan> spans) {
    std::vector<CueSpan> sorted(spans.begin(), spans.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
    for (const CueSpan& span : sorted) {
      if (span.end <= span.start) continue;
      if (!starts_.empty() && static_cast<double>(span.start) <= ends_.back()) {
        ends_.back() = std::max(ends_.back(), static_cast<double>(span.end));
      } else {
        starts_.push_back(static_cast<double>(span.start));
        ends_.push_back(static_cast<double>(span.end));
      }
    }
    before_.resize(starts_.size() + 1, 0);
    for (size_t i = 0; i < starts_.size(); ++i) before_[i + 1] = before_[i] + ends_[i] - starts_[i];
  }

  // How much of [from, to) the reference covers.
  double Overlap(double from, double to) const { return CoveredBefore(to) - CoveredBefore(from); }

  double total() const { return before_.back(); }

 private:
  // How much of the time before `t` the reference covers.
  double CoveredBefore(double t) const {
    const size_t after =
        static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
    if (after == 0) return 0;
    const size_t i = after - 1;
    return before_[i] + std::min(t, ends_[i]) - starts_[i];
  }

  std::vector<double> starts_;
  std::vector<double> ends_;
  std::vector<double> before_;
};

// The file's cues in the order of their starts, as the pieces between breaks follow it.
std::vector<CueSpan> CuesInOrder(std::span<const CueSpan> spans) {
  std::vector<CueSpan> cues;
  for (const CueSpan& span : spans) {
    if (span.end > span.start) cues.push_back(span);
  }
  std::stable_sort(cues.begin(), cues.end(),
                   [](const CueSpan& a, const CueSpan& b) { return a.start < b.start; });
  return cues;
}

std::vector<double> SortedTimes(std::span<const CueSpan> spans, int64_t CueSpan::*which) {
  std::vector<double> times;
  times.reserve(spans.size());
  for (const CueSpan& span : spans) times.push_back(static_cast<double>(span.*which));
  std::sort(times.begin(), times.end());
  return times;
}

// A candidate is the mean of the offsets that voted for it, not its bin's middle: the breaks
// are placed by how cues fit the candidates, and half a bin off moves a break by a cue. The
// mean is taken afterwards, for the few peaks, rather than summed with every vote: the votes
// are some twenty million pairs for a feature film over all the ratios, the whole of the
// aligner's time, and a second store each doubled it.
double MeanOffsetNear(const std::vector<CueSpan>& cues,
                      const std::vector<int64_t>& reference_starts, double scale, int64_t low,
                      int64_t high) {
  double sum = 0;
  int64_t count = 0;
  for (const CueSpan& cue : cues) {
    const int64_t at = std::llround(scale * static_cast<double>(cue.start));
    for (auto r = std::lower_bound(reference_starts.begin(), reference_starts.end(), at + low);
         r != reference_starts.end() && *r < at + high; ++r) {
      sum += static_cast<double>(*r - at);
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : static_cast<double>(low + high) / 2;
}

// Every pair of a start of the file's cues, every `step`th of them scaled by `scale`, and a start
// of the reference's within an hour of it votes for its offset's bin.
void Vote(const std::vector<CueSpan>& cues, size_t step,
          const std::vector<int64_t>& reference_starts, double scale, std::vector<int32_t>& votes) {
  std::fill(votes.begin(), votes.end(), 0);
  size_t low = 0;
  for (size_t i = 0; i < cues.size(); i += step) {
    const CueSpan& cue = cues[i];
    const int64_t at = std::llround(scale * static_cast<double>(cue.start));
    // The cues are in order and the scale positive: the window of starts only moves on.
    while (low < reference_starts.size() && reference_starts[low] < at - kMostOffset) ++low;
    // Offsets from 0 to 2 * kMostOffset, in 32 bits, whose division by the bin's width is a
    // multiplication.
    const int64_t base = kMostOffset - at;
    for (size_t j = low; j < reference_starts.size(); ++j) {
      const auto shifted = static_cast<uint32_t>(reference_starts[j] + base);
      if (shifted > static_cast<uint32_t>(2 * kMostOffset)) break;
      ++votes[shifted / static_cast<uint32_t>(kBinMillis)];
    }
  }
}

// The highest of the votes summed over three bins.
int32_t HighestPeak(const std::vector<int32_t>& votes) {
  int32_t highest = 0;
  for (size_t k = 1; k + 1 < kBins; ++k) {
    highest = std::max(highest, votes[k - 1] + votes[k] + votes[k + 1]);
  }
  return highest;
}

// The offsets that the most starts of the file's cues, scaled by `scale`, share with starts of
// the reference's: every pair within an hour votes for its offset's bin, and each peak of the
// votes, summed over three bins against a cue's jitter, is a candidate.
std::vector<double> CandidateOffsets(const std::vector<CueSpan>& cues,
                                     const std::vector<int64_t>& reference_starts, double scale,
                                     std::vector<int32_t>& votes) {
  Vote(cues, 1, reference_starts, scale, votes);
  std::vector<int32_t> summed(kBins, 0);
  for (size_t k = 1; k + 1 < kBins; ++k) summed[k] = votes[k - 1] + votes[k] + votes[k + 1];
  std::vector<double> offsets;
  constexpr auto kSpacingBins = static_cast<ptrdiff_t>(kCandidateSpacing / kBinMillis);
  for (int c = 0; c < kCandidates; ++c) {
    const auto peak = std::max_element(summed.begin(), summed.end());
    if (*peak <= 0) break;
    const auto k = static_cast<int64_t>(peak - summed.begin());
    const int64_t from = (k - 1) * kBinMillis - kMostOffset;
    offsets.push_back(MeanOffsetNear(cues, reference_starts, scale, from, from + 3 * kBinMillis));
    const ptrdiff_t first = std::max<ptrdiff_t>(0, k - kSpacingBins);
    const ptrdiff_t last = std::min<ptrdiff_t>(static_cast<ptrdiff_t>(kBins) - 1, k + kSpacingBins);
    std::fill(summed.begin() + first, summed.begin() + last + 1, 0);
  }
  return offsets;
}

// The reference time nearest `t` among `times`, which are in order.
double Nearest(const std::vector<double>& times, double t) {
  const auto after = std::lower_bound(times.begin(), times.end(), t);
  if (after == times.end()) return times.back();
  if (after == times.begin()) return *after;
  return t - *(after - 1) <= *after - t ? *(after - 1) : *after;
}

// The ratios worth a full look: those whose votes, from every fourth cue, peak highest. At the
// right ratio the file's cues agree with the reference's at one offset for a whole piece; at any
// other, the drift spreads them over many. Counting every ratio's votes from all cues was three
// quarters of the aligner's time.
constexpr size_t kSampledRatioStep = 4;
constexpr size_t kLikelyRatios = 3;

std::vector<Ratio> LikelyRatios(const std::vector<CueSpan>& cues,
                                const std::vector<int64_t>& reference_starts,
                                std::vector<int32_t>& votes) {
  std::vector<std::pair<int32_t, Ratio>> peaks;
  for (const Ratio& ratio : UsualRatios()) {
    Vote(cues, kSampledRatioStep, reference_starts, ratio.value, votes);
    peaks.push_back({HighestPeak(votes), ratio});
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Ratio> likely;
  for (size_t i = 0; i < peaks.size() && i < kLikelyRatios; ++i) likely.push_back(peaks[i].second);
  return likely;
}

// The best way through the cues, each taking one of the candidate offsets, a change of offset
// costing kBreakPenaltyMillis: its value (cue time on the reference, less the penalties) and,
// for each cue, the candidate it takes.
struct Path {
  double value = -1;
  std::vector<uint8_t> choice;
};

// What a cue brings at an offset: the time it falls on the reference, and up to half its length
// more as its start lies near a start of the reference. The overlap alone cannot tell a cue's
// own counterpart from a stretch of dense reference that it happens to fall on; a start that
// agrees can, and decides the cues next to a break, which fit both sides of it.
constexpr double kStartReach = 500;
constexpr double kStartWeight = 0.5;

double Fit(const Coverage& reference, const std::vector<double>& reference_starts, double start,
           double end) {
  const double distance = std::abs(Nearest(reference_starts, start) - start);
  const double agreement = std::max(0.0, 1 - distance / kStartReach);
  return reference.Overlap(start, end) + kStartWeight * agreement * (end - start);
}

Path BestPath(const std::vector<CueSpan>& cues, const Coverage& reference,
              const std::vector<double>& reference_starts, double scale,
              const std::vector<double>& offsets) {
  const size_t n = cues.size();
  const size_t k = offsets.size();
  std::vector<double> best(k, 0);
  std::vector<uint8_t> came_from(n * k);
  for (size_t i = 0; i < n; ++i) {
    const size_t leader =
        static_cast<size_t>(std::max_element(best.begin(), best.end()) - best.begin());
    const double jump = best[leader] - static_cast<double>(kBreakPenaltyMillis);
    const double start = scale * static_cast<double>(cues[i].start);
    const double end = scale * static_cast<double>(cues[i].end);
    for (size_t c = 0; c < k; ++c) {
      // On a tie the break comes as late as it may: a cue just before a break that fits the
      // offsets on both sides of it belongs to the piece it was in.
      // (Sums of the same overlaps in another order may differ in their last bits: a tie is
      // within a millisecond.)
      const bool stays = i == 0 || best[c] > jump + 1;
      came_from[i * k + c] = static_cast<uint8_t>(stays ? c : leader);
      best[c] = (stays ? best[c] : jump) +
                Fit(reference, reference_starts, start + offsets[c], end + offsets[c]);
    }
  }
  Path path;
  size_t c = static_cast<size_t>(std::max_element(best.begin(), best.end()) - best.begin());
  path.value = best[c];
  path.choice.resize(n);
  for (size_t i = n; i-- > 0;) {
    path.choice[i] = static_cast<uint8_t>(c);
    c = came_from[i * k + c];
  }
  return path;
}

// The share of the cues, mapped by `scale` and each piece's offset, whose start lies within
// kAgreeingStart of a start of the reference: a cue's own counterpart starts where it does, give
// or take a subtitler's tenth of a second, where the cues of another film agree only by chance.
constexpr double kAgreeingStart = 250;

double Agreement(const std::vector<CueSpan>& cues, const std::vector<size_t>& piece_of,
                 const std::vector<double>& reference_starts, double scale,
                 const std::vector<double>& offsets) {
  size_t agreeing = 0;
  for (size_t i = 0; i < cues.size(); ++i) {
    const double start = scale * static_cast<double>(cues[i].start) + offsets[piece_of[i]];
    if (std::abs(Nearest(reference_starts, start) - start) <= kAgreeingStart) ++agreeing;
  }
  return static_cast<double>(agreeing) / static_cast<double>(cues.size());
}

// The scale and the pieces' offsets by least squares over the pairs of a cue's start with the
// nearest start of the reference, pairs further apart than `tolerance` left out; the scale kept
// where `fit_scale` is false or the fit moves it too far. Starts alone: where a cue starts is
// where its line is spoken, in every subtitler's file and in the film's speech, while where it
// ends follows a reader's pace and a least duration, a second or more past the speech at times,
// and would pull the fit off the starts.
void FitPieces(const std::vector<CueSpan>& cues, const std::vector<size_t>& piece_of,
               const std::vector<double>& reference_starts, double tolerance, bool fit_scale,
               double& scale, std::vector<double>& offsets) {
  const size_t pieces = offsets.size();
  std::vector<double> sum_x(pieces, 0), sum_y(pieces, 0), count(pieces, 0);
  struct Pair {
    size_t piece;
    double x, y;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < cues.size(); ++i) {
    const size_t p = piece_of[i];
    const double x = static_cast<double>(cues[i].start);
    const double mapped = scale * x + offsets[p];
    const double y = Nearest(reference_starts, mapped);
    if (std::abs(y - mapped) > tolerance) continue;
    pairs.push_back({p, x, y});
    sum_x[p] += x, sum_y[p] += y, count[p] += 1;
  }
  double sxy = 0;
  double sxx = 0;
  for (const Pair& pair : pairs) {
    const double dx = pair.x - sum_x[pair.piece] / count[pair.piece];
    sxy += dx * (pair.y - sum_y[pair.piece] / count[pair.piece]);
    sxx += dx * dx;
  }
  if (fit_scale && sxx > 0) {
    const double fitted = sxy / sxx;
    if (std::abs(fitted / scale - 1) <= kMostScaleRefinement) scale = fitted;
  }
  for (size_t p = 0; p < pieces; ++p) {
    if (count[p] > 0) offsets[p] = (sum_y[p] - scale * sum_x[p]) / count[p];
  }
}

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", share * 100);
  return text;
}

// The pieces of `path`: where it takes another offset, a new piece starts at that cue.
void SplitIntoPieces(const std::vector<CueSpan>& cues, const Path& path,
                     const std::vector<double>& candidates, Alignment& alignment,
                     std::vector<size_t>& piece_of, std::vector<double>& offsets) {
  alignment.pieces.clear();
  offsets.clear();
  piece_of.resize(cues.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    // A piece starts at a time of its own: a cue that starts with the one before it, or at 0,
    // stays in that one's piece, as the pass could not tell them apart. (It takes a cue long
    // enough to outweigh two breaks, such as a sign over a whole episode at 0:00:00.)
    const bool new_piece = i == 0 || (path.choice[i] != path.choice[i - 1] &&
                                      cues[i].start > alignment.pieces.back().from);
    if (new_piece) {
      alignment.pieces.push_back({i == 0 ? 0 : cues[i].start, 0});
      offsets.push_back(candidates[path.choice[i]]);
    }
    piece_of[i] = offsets.size() - 1;
  }
}

}  // namespace

StampChange Alignment::Change() const {
  TARVEX_ASSERT(!pieces.empty(), "an alignment has a piece");
  std::vector<MappingSegment> segments;
  for (const Piece& piece : pieces) {
    const auto offset = static_cast<int64_t>(std::llround(piece.offset));
    TimeMapping mapping = TimeMapping::Offset(offset);
    if (frame_rates) {
      const TimeMapping rates = TimeMapping::FrameRates(frame_rates->first, frame_rates->second);
      mapping = TimeMapping(rates.numerator(), offset * rates.denominator(), rates.denominator());
    } else if (scale != 1) {
      constexpr int64_t kDenominator = 1'000'000;
      mapping =
          TimeMapping(std::llround(scale * kDenominator), offset * kDenominator, kDenominator);
    }
    segments.push_back({piece.from, mapping});
  }
  return StampChange(std::move(segments));
}

Alignment Align(std::span<const CueSpan> file, std::span<const CueSpan> reference) {
  const std::vector<CueSpan> cues = CuesInOrder(file);
  const Coverage coverage(reference);
  if (cues.empty() || coverage.total() <= 0) throw NoMatchError("no cues to match");
  const std::vector<double> reference_starts = SortedTimes(reference, &CueSpan::start);

  // Each usual ratio with its candidate offsets and its best path through them; the best share.
  std::vector<int32_t> votes(kBins);
  std::vector<int64_t> whole_starts(reference_starts.begin(), reference_starts.end());
  Ratio best_ratio{};
  std::vector<double> best_offsets;
  Path best_path;
  double best_share = -1;
  double cue_time = 0;
  for (const CueSpan& cue : cues) cue_time += static_cast<double>(cue.end - cue.start);
  for (const Ratio& ratio : LikelyRatios(cues, whole_starts, votes)) {
    std::vector<double> offsets = CandidateOffsets(cues, whole_starts, ratio.value, votes);
    if (offsets.empty()) continue;
    Path path = BestPath(cues, coverage, reference_starts, ratio.value, offsets);
    const double share = path.value / (ratio.value * cue_time);
    if (share > best_share) {
      best_share = share, best_ratio = ratio, best_offsets = std::move(offsets);
      best_path = std::move(path);
    }
  }
  if (best_share < 0) throw NoMatchError("no cues to match");

  // Refined by least squares, the pairs ever closer; then the scale is a usual ratio where it
  // lies at one, and the offsets are fitted again for it.
  Alignment alignment;
  std::vector<size_t> piece_of;
  std::vector<double> offsets;
  SplitIntoPieces(cues, best_path, best_offsets, alignment, piece_of, offsets);
  double scale = best_ratio.value;
  for (const double tolerance : {1000.0, 500.0, 250.0}) {
    FitPieces(cues, piece_of, reference_starts, tolerance, true, scale, offsets);
  }
  const auto latest = std::max_element(
      cues.begin(), cues.end(), [](const CueSpan& a, const CueSpan& b) { return a.end < b.end; });
  const double length = latest == cues.end() ? 0 : static_cast<double>(latest->end);
  for (const Ratio& ratio : UsualRatios()) {
    if (std::abs(scale / ratio.value - 1) < kSnapToRatio ||
        std::abs(scale - ratio.value) * length < kUnseenDrift) {
      scale = ratio.value;
      if (ratio.value != 1) alignment.frame_rates = std::pair{ratio.from, ratio.to};
      break;
    }
  }
  FitPieces(cues, piece_of, reference_starts, 250, false, scale, offsets);
  alignment.scale = scale;
  for (size_t p = 0; p < offsets.size(); ++p) alignment.pieces[p].offset = offsets[p];
  alignment.score = Agreement(cues, piece_of, reference_starts, scale, offsets);

  // Chance: the whole file at offsets spread over the hour either way, none near a found one.
  double chance_sum = 0;
  int chance_count = 0;
  const std::vector<size_t> one_piece(cues.size(), 0);
  for (int64_t trial = -kMostOffset; trial <= kMostOffset; trial += kMostOffset / 12) {
    const auto near = [trial](double offset) { return std::abs(offset - trial) < 60'000; };
    if (std::any_of(offsets.begin(), offsets.end(), near)) continue;
    chance_sum += Agreement(cues, one_piece, reference_starts, scale, {static_cast<double>(trial)});
    ++chance_count;
  }
  alignment.chance = chance_count > 0 ? chance_sum / chance_count : 0;
  if (alignment.score - alignment.chance < kLeastMatch * (1 - alignment.chance)) {
    // Appended piece by piece: a literal before a string is what one compiler we build with
    // warns of falsely.
    std::string reason = "does not match the reference: at best ";
    reason += Percent(alignment.score);
    reason += " of its cues start where the reference's do, against ";
    reason += Percent(alignment.chance);
    reason += " by chance";
    throw NoMatchError(reason);
  }
  return alignment;
}

}  // namespace tarvex
