// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/search.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "align/internal/piece_path.h"

namespace tarvex::align::internal {
namespace {

// The pairs counted for each ratio's first look (every ratio's, from a sample of units) and for
// the candidates of the likely ones. At the right ratio a piece's units agree at one offset,
// where any other spreads them over many: a sample shows it as well as all of them.
constexpr size_t kRatioBudget = 40'000;
constexpr size_t kCandidateBudget = 600'000;
constexpr size_t kLikelyRatios = 3;
// How far the best ratio's peak must stand above the best of those past the likely ones for the
// first look to tell, and how many times its pairs the second look counts.
constexpr double kClearPeak = 2;
constexpr size_t kLookAgain = 4;
// How many offsets each scale's votes put forward in a round, and in all: one for each piece
// between breaks (a broadcast has an advert break every quarter of an hour or so), with room
// for the peaks that chance makes. After the first round only the units left without a
// counterpart vote, among whose fewer votes a piece too small to stand out among all of them
// does.
constexpr int kCandidatesARound = 4;
constexpr size_t kMostCandidates = 16;
constexpr int kMostRounds = 5;

// What one scale gave.
struct ScaleTried {
  Ratio ratio;
  Timing timing;
  double share;  // of the units' cue time on the reference
  std::vector<double> candidates;
};

double CueTime(const std::vector<Unit>& units) {
  double time = 0;
  for (const Unit& unit : units) time += unit.end - unit.start;
  return time;
}

// The ratios worth a full look: those whose votes peak highest, unless far below the highest,
// and 1.
std::vector<Ratio> LikelyRatios(const std::vector<Unit>& units, const Reference& reference,
                                OffsetVotes& votes, std::optional<size_t> budget,
                                size_t& budget_used) {
  std::vector<std::pair<int32_t, Ratio>> peaks;
  const auto look = [&](size_t pairs) {
    peaks.clear();
    for (const Ratio& ratio : UsualRatios()) {
      peaks.push_back({votes.Peak(units, reference, ratio.value, pairs), ratio});
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    budget_used = pairs;
  };
  look(budget.value_or(kRatioBudget));
  // A reference crowded with starts (speech among other voices, over a long film) leaves a
  // sample of the budget's pairs a few units only, whose peak at the right ratio chance's
  // peaks at others match: where the best does not stand clear of those past the likely ones,
  // a larger sample looks again. Decoys look with the budget the file's search took, so that
  // they are searched as hard as it was.
  if (!budget && peaks.size() > kLikelyRatios &&
      peaks[0].first < kClearPeak * peaks[kLikelyRatios].first) {
    look(kRatioBudget * kLookAgain);
  }
  std::vector<Ratio> likely;
  for (size_t i = 0; i < peaks.size() && i < kLikelyRatios; ++i) {
    if (2 * peaks[i].first < peaks[0].first) break;  // far below the best: not worth a look
    likely.push_back(peaks[i].second);
  }
  if (std::none_of(likely.begin(), likely.end(), [](const Ratio& r) { return r.value == 1; })) {
    likely.push_back(UsualRatios().front());
  }
  return likely;
}

// `timing` at `scale` instead, its offsets refitted.
Timing AtOtherScale(const std::vector<Unit>& units, const Reference& reference, Timing timing,
                    double scale) {
  // Each piece's offset moved so that its middle stays where it was, then fitted anew.
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (bounds[p] == bounds[p + 1]) continue;
    const double middle = (units[bounds[p]].start + units[bounds[p + 1] - 1].start) / 2;
    timing.offsets[p] += (timing.scale - scale) * middle;
  }
  timing.scale = scale;
  for (const double tolerance : {500.0, kAgreeingStart}) {
    FitOffsets(units, reference, tolerance, timing);
  }
  return timing;
}

// Whether `scaled` lays the units clearly better than `plain`: no fewer agree, and the rest lie
// clearly closer.
bool ClearlyBetter(const std::vector<Unit>& units, const Reference& reference, const Timing& scaled,
                   const Timing& plain) {
  return AgreeingUnder(units, reference, scaled) >= AgreeingUnder(units, reference, plain) &&
         EvidenceFor(units, reference, scaled, plain) >= kScaleEvidence;
}

// The scale a fit refines `found`'s to, where it earns its place: a usual ratio where it lies at
// one, else the fitted value where it moves some unit by more than kUnseenDrift and lays them
// clearly better.
void RefineScale(const std::vector<Unit>& units, const Reference& reference, ScaleTried& found) {
  Timing fitted = found.timing;
  for (const double tolerance : {1000.0, 500.0, kAgreeingStart}) {
    fitted =
        AtOtherScale(units, reference, fitted, FittedScale(units, reference, tolerance, fitted));
  }
  if (const std::optional<Ratio> usual = UsualRatioAt(fitted.scale)) {
    if (usual->value != found.ratio.value) {
      found.timing = AtOtherScale(units, reference, found.timing, usual->value);
      found.ratio = *usual;
    }
    return;
  }
  const double length = units.back().end;
  if (std::abs(fitted.scale - found.timing.scale) * length >= kUnseenDrift &&
      ClearlyBetter(units, reference, fitted, found.timing)) {
    found.timing = fitted;
  }
}

// The candidates at `ratio` and the best way through them: first the offsets that all the units
// vote for, then, round by round, those that the units the way so far leaves without a
// counterpart vote for, for as long as the way gains a piece by them.
bool TryScale(const std::vector<Unit>& units, const Reference& reference, OffsetVotes& votes,
              const Ratio& ratio, double cue_time, ScaleTried& tried) {
  std::vector<double> candidates =
      votes.Candidates(units, reference, ratio.value, kCandidateBudget, kCandidatesARound);
  if (candidates.empty()) return false;
  PiecePath path(units, reference, ratio.value, candidates);
  Timing timing = path.Best();
  double value = path.value();
  for (int round = 1; round < kMostRounds && candidates.size() < kMostCandidates; ++round) {
    const std::vector<bool> agreeing = AgreementOf(units, reference, timing);
    std::vector<Unit> misfits;
    for (size_t i = 0; i < units.size(); ++i) {
      if (!agreeing[i]) misfits.push_back(units[i]);
    }
    const size_t before = candidates.size();
    for (const double offset :
         votes.Candidates(misfits, reference, ratio.value, kCandidateBudget, kCandidatesARound)) {
      const bool apart = std::all_of(candidates.begin(), candidates.end(), [offset](double known) {
        return std::abs(known - offset) >= kCandidateSpacing;
      });
      if (apart && candidates.size() < kMostCandidates) candidates.push_back(offset);
    }
    if (candidates.size() == before) break;
    // A round earns its keep by a piece that the way had not: where none is found, the votes of
    // what is left are chance's, and another round would find chance again.
    PiecePath again(units, reference, ratio.value, candidates);
    Timing better = again.Best();
    if (better.pieces() <= timing.pieces() || again.value() <= value) break;
    timing = std::move(better);
    value = again.value();
  }
  tried = {ratio, std::move(timing), value / (ratio.value * cue_time), std::move(candidates)};
  return true;
}

}  // namespace

std::vector<double> Search::Candidates(const std::vector<Unit>& units, double scale) {
  return votes_.Candidates(units, reference_, scale, kCandidateBudget,
                           static_cast<int>(kMostCandidates));
}

Found Search::Run(const std::vector<Unit>& all_units) {
  Found found;
  found.searched = Thinned(all_units, kMostSearchedUnits);
  const std::vector<Unit>& units = found.searched;
  if (units.empty() || reference_.empty()) return found;
  const double cue_time = CueTime(units);

  std::vector<ScaleTried> tried;
  for (const Ratio& ratio :
       LikelyRatios(units, reference_, votes_, ratio_budget_, found.ratio_budget)) {
    ScaleTried at;
    if (TryScale(units, reference_, votes_, ratio, cue_time, at)) tried.push_back(std::move(at));
  }
  if (tried.empty()) return found;
  auto best =
      std::max_element(tried.begin(), tried.end(),
                       [](const ScaleTried& a, const ScaleTried& b) { return a.share < b.share; });
  const auto plain = std::find_if(tried.begin(), tried.end(),
                                  [](const ScaleTried& a) { return a.ratio.value == 1; });
  // A frame-rate change only where it beats no change clearly.
  if (best != plain && plain != tried.end() &&
      !ClearlyBetter(units, reference_, best->timing, plain->timing)) {
    best = plain;
  }
  // The scale refined, where that too earns its place over the ratio it was refined from.
  ScaleTried chosen = *best;
  RefineScale(units, reference_, chosen);
  if (chosen.timing.scale != best->timing.scale &&
      !ClearlyBetter(units, reference_, chosen.timing, best->timing)) {
    chosen = *best;
  }
  found.timing = std::move(chosen.timing);
  if (found.timing.scale == chosen.ratio.value) found.ratio = chosen.ratio;
  found.candidates = std::move(chosen.candidates);
  found.agreeing = AgreeingUnder(units, reference_, found.timing);
  return found;
}

}  // namespace tarvex::align::internal
