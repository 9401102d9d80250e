// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/placement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "align/internal/decoys.h"
#include "align/internal/offset_votes.h"
#include "align/internal/significance.h"

namespace tarvex::align::internal {
namespace {

// A pause between two cues this long, and this many times the file's usual pause, or longer, is
// one between scenes.
constexpr double kScenePause = 5'000;
constexpr double kScenePauseTimesUsual = 3;
// How many starts of the reference's own may lie between the lines that a cue beside a break and
// its neighbour meet, for the cue to follow on from it: a line split in two, or a sound taken for
// speech.
constexpr std::ptrdiff_t kLinesBetween = 1;
// How close a cue's end must come to the end of a line of the reference for a cue beside a break
// to fit clearly: a subtitler's end, or a detector's, lies further from the line's than its start.
constexpr double kEndsTogether = 2 * kAgreeingStart;
// The share of a unit's time that the reference must cover for it to fit clearly.
constexpr double kCovered = 0.6;
// How many units past those that clearly fit the piece before it the start of a stretch the
// reference lacks may move to the longest pause among them.
constexpr size_t kPauseReach = 4;
// How many units either side of a break are looked at.
constexpr size_t kReach = 40;
// How many units past those named beside a break a pause between scenes is looked for, and the
// share of its piece's rate of clear fits below which the units between it and the break are
// named with them.
constexpr size_t kFragmentReach = 8;
constexpr double kFragmentShare = 0.5;
// The fewest units of a stretch that must agree elsewhere for it to be said to fit there, how
// many more than in the best of its decoys, and the odds against its agreeing so by chance at
// the best of the offsets looked at, in nats (a thousand to one), a share of its time near a
// start taken to be no less than kLeastLocalChance.
constexpr size_t kLeastElsewhere = 4;
constexpr size_t kOverBestDecoy = 2;
constexpr double kOddsAgainstChance = 6.9;
constexpr double kLeastLocalChance = 0.02;

// How long a pause between scenes is in `units`: kScenePause, or more in a sparse file.
double ScenePauseOf(std::span<const Unit> units) {
  std::vector<double> pauses;
  for (size_t i = 1; i < units.size(); ++i) pauses.push_back(units[i].start - units[i - 1].end);
  if (pauses.empty()) return kScenePause;
  std::nth_element(pauses.begin(), pauses.begin() + static_cast<ptrdiff_t>(pauses.size() / 2),
                   pauses.end());
  return std::max(kScenePause, kScenePauseTimesUsual * pauses[pauses.size() / 2]);
}

void Mark(std::vector<Placement>& placements, size_t first, size_t last, Placement placement) {
  for (size_t i = first; i < last; ++i) placements[i] = placement;
}

// The offset in [lowest, highest] at which most of `units` start within kAgreeingStart of a start
// of the reference that no unit placed has (`claimed`), and how many do: every pair of a unit
// and such a start in reach gives an offset, and the window of offsets kAgreeingStart either
// side that holds most units is the best.
ElsewhereFit BestFitWithin(std::span<const Unit> units, const Reference& reference, double scale,
                           double lowest, double highest, const std::vector<double>& claimed) {
  struct Pair {
    double offset;
    uint32_t unit;
  };
  std::vector<Pair> pairs;
  const std::vector<double>& starts = reference.starts();
  for (size_t i = 0; i < units.size(); ++i) {
    const double at = scale * units[i].start;
    for (auto r = std::lower_bound(starts.begin(), starts.end(), at + lowest);
         r != starts.end() && *r <= at + highest; ++r) {
      if (!std::binary_search(claimed.begin(), claimed.end(), *r)) {
        pairs.push_back({*r - at, static_cast<uint32_t>(i)});
      }
    }
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.offset < b.offset; });
  std::vector<uint32_t> in_window(units.size(), 0);
  ElsewhereFit best{0, 0};
  size_t distinct = 0;
  double sum = 0;
  for (size_t low = 0, high = 0; high < pairs.size(); ++high) {
    distinct += in_window[pairs[high].unit]++ == 0 ? 1 : 0;
    sum += pairs[high].offset;
    while (pairs[high].offset - pairs[low].offset > 2 * kAgreeingStart) {
      distinct -= --in_window[pairs[low].unit] == 0 ? 1 : 0;
      sum -= pairs[low].offset;
      ++low;
    }
    if (distinct > best.agreeing) {
      best = {sum / static_cast<double>(high + 1 - low), distinct};
    }
  }
  return best;
}

// The starts of the reference that the units of piece `piece` near its ends agree with, in order.
using Claims = std::vector<double>;

Claims ClaimsOf(std::span<const Unit> units, const Reference& reference, const Timing& timing,
                const std::vector<size_t>& bounds, size_t piece) {
  Claims claims;
  Reference::Cursor cursor(reference);
  const size_t first = bounds[piece];
  const size_t last = bounds[piece + 1];
  for (size_t i = first; i < last; ++i) {
    if (i >= first + 2 * kReach && i + 2 * kReach < last) i = last - 2 * kReach;
    if (cursor.Agrees(timing.Map(units[i].start, piece))) claims.push_back(cursor.nearest());
  }
  std::sort(claims.begin(), claims.end());
  claims.erase(std::unique(claims.begin(), claims.end()), claims.end());
  return claims;
}

}  // namespace

bool ClearlyFits(const Reference& reference, const Unit& unit, const Timing& timing, size_t piece) {
  const double start = timing.Map(unit.start, piece);
  const double end = timing.Map(unit.end, piece);
  return reference.Agrees(start) && reference.Overlap(start, end) >= kCovered * (end - start);
}

namespace {

// The share of the units [first, last) that clearly fit piece `piece`.
double ShareClearlyFitting(std::span<const Unit> units, size_t first, size_t last,
                           const Reference& reference, const Timing& timing, size_t piece) {
  if (last <= first) return 0;
  size_t fitting = 0;
  for (size_t i = first; i < last; ++i) {
    fitting += ClearlyFits(reference, units[i], timing, piece) ? 1 : 0;
  }
  return static_cast<double>(fitting) / static_cast<double>(last - first);
}

// Whether the units [first, last), the scene a pause begins or ends that lies beside a break,
// fit its piece clearly too seldom to be its: a cut falls at a pause between scenes, and the
// first cues of a scene the film lacks, laid where the piece goes on, meet its lines now and
// then, where its own cues meet them nearly all. The piece's own rate is taken from its units
// [inner_first, inner_last), further in.
bool SceneFitsSeldom(std::span<const Unit> units, size_t first, size_t last, size_t inner_first,
                     size_t inner_last, const Reference& reference, const Timing& timing,
                     size_t piece) {
  const double own = ShareClearlyFitting(units, inner_first, inner_last, reference, timing, piece);
  return ShareClearlyFitting(units, first, last, reference, timing, piece) < kFragmentShare * own;
}

}  // namespace

namespace {

// Whether `unit` and its neighbour within the piece, `next` (the one further from the break),
// agree at `piece` with starts of the reference that follow on from each other, give or take
// `lines_between` of the reference's own: a cue beside a break that meets a line of a scene the
// file lacks (the film's own, an advert's) meets it with that scene's lines between it and its
// neighbour's. Lines that the other side's units meet (`claims`) are theirs, not the
// reference's own: where the cut lays the two sides' lines among each other, they lie between.
// One whose neighbour agrees nowhere there has nothing to follow on from.
bool FollowsOn(const Unit& unit, const Unit* next, const Reference& reference, const Timing& timing,
               size_t piece, double scene_pause, std::ptrdiff_t lines_between,
               const std::vector<double>& claims) {
  if (next == nullptr) return true;
  // A long pause between them is where a scene, and a cut, falls: a cue beside a break past such
  // a pause may be the other side's, whatever it meets here.
  const double pause = next->start < unit.start ? unit.start - next->end : next->start - unit.end;
  if (pause > scene_pause) return false;
  Reference::Cursor cursor(reference);
  if (!cursor.Agrees(timing.Map(next->start, piece))) return true;
  const double theirs = cursor.nearest();
  cursor.Agrees(timing.Map(unit.start, piece));
  const double its = cursor.nearest();
  const std::vector<double>& starts = reference.starts();
  const auto count = [low = std::min(its, theirs), high = std::max(its, theirs)](const auto& in) {
    return std::lower_bound(in.begin(), in.end(), high) -
           std::upper_bound(in.begin(), in.end(), low);
  };
  return count(starts) - count(claims) <= lines_between;
}

// How many starts of the reference's own lie between the lines that two neighbouring units of
// [first, last) meet at `piece`, as a rule, past kLinesBetween: none where the file has a cue for
// each line, three where it has one for every fourth (a sparse file, or a reference with talk of
// its own between the lines), so that a cue's neighbour follows on as often in either.
std::ptrdiff_t LinesBetweenNeighbours(std::span<const Unit> units, size_t first, size_t last,
                                      const Reference& reference, const Timing& timing,
                                      size_t piece) {
  if (last < first + 2) return kLinesBetween;
  const std::vector<double>& starts = reference.starts();
  const auto lines =
      std::upper_bound(starts.begin(), starts.end(), timing.Map(units[last - 1].start, piece)) -
      std::lower_bound(starts.begin(), starts.end(), timing.Map(units[first].start, piece));
  const double per_gap = static_cast<double>(lines) / static_cast<double>(last - 1 - first);
  return kLinesBetween + std::max<std::ptrdiff_t>(0, std::lround(per_gap - 1));
}

// Whether `unit` clearly fits piece `piece` and not `other`, by a start of the reference that
// no unit of `other` agrees with: a cue beside a break that meets a line the other side's own
// cue meets has found that line by chance.
bool FitsOnly(const Unit& unit, const Unit* next, double scene_pause, const Reference& reference,
              const Timing& timing, size_t piece, std::optional<size_t> other, const Claims& claims,
              std::ptrdiff_t lines_between) {
  if (!ClearlyFits(reference, unit, timing, piece)) return false;
  // Beside a break, its end too: a start and a share of its time met by chance are no rare
  // thing in a dense reference, where a line of its own length seldom is.
  if (reference.DistanceToEnd(timing.Map(unit.end, piece)) > kEndsTogether) return false;
  if (!FollowsOn(unit, next, reference, timing, piece, scene_pause, lines_between, claims)) {
    return false;
  }
  // Sides that map the unit to nearly one place are one for it.
  if (!other ||
      std::abs(timing.Map(unit.start, *other) - timing.Map(unit.start, piece)) < kAgreeingStart) {
    return true;
  }
  if (ClearlyFits(reference, unit, timing, *other)) return false;
  Reference::Cursor cursor(reference);
  cursor.DistanceToStart(timing.Map(unit.start, piece));
  return !std::binary_search(claims.begin(), claims.end(), cursor.nearest());
}

}  // namespace

namespace {

// A run of misfits that may be a short piece of its own: how unlikely at the piece's own rate,
// in nats, and how few units.
constexpr double kMisfitEvidence = 5;
// And how unlikely a run of misfits must be at the piece's rate to be named as not placed, where
// it is no piece of its own: some thousand to one, that a file whose cues are all where they
// belong has few.
constexpr double kUnplacedEvidence = 7;
// How many units either side of a run of misfits named go with it where they fit loosely.
constexpr size_t kLooseEnds = 2;
// In a file of fewer than kFewUnits units, the evidence and the units such a run needs.
constexpr size_t kFewUnits = 60;
constexpr double kUnplacedEvidenceInFew = 2;
constexpr size_t kShortestMisfitsInFew = 2;
constexpr size_t kShortestMisfits = 4;

// The evidence against chance, in nats, past which a run of misfits' agreeing units show it is
// where it belongs, if faintly.
constexpr double kFaintButThere = 6;
// How far apart two runs of misfits may lie and still be one, in units: a cue or two of a short
// piece falls near a start where it is by chance, or the way put it on the other side.
constexpr size_t kMergedOver = 2;

// `timing` with the units [first, last] at `offset` (or, `lacking`, passed over, keeping it),
// those after them as they were.
void SetOffsetOver(Timing& timing, std::span<const Unit> units, size_t first, size_t last,
                   double offset, bool lacking = false) {
  Timing set{timing.scale, {}, {}, {}};
  const auto add = [&](double from, double at, bool lacking) {
    set.from.push_back(from);
    set.offsets.push_back(at);
    set.lacking.push_back(lacking);
  };
  const double begins = units[first].start;
  const bool to_end = last + 1 >= units.size();
  const double resumes = to_end ? HUGE_VAL : units[last + 1].start;
  const size_t resumed = to_end ? 0 : timing.PieceAt(resumes);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (p == 0 || timing.from[p] < begins)
      add(timing.from[p], timing.offsets[p], timing.Lacking(p));
  }
  if (first == 0) {
    set.offsets[0] = offset, set.lacking[0] = lacking;
  } else {
    add(begins, offset, lacking);
  }
  if (!to_end) add(resumes, timing.offsets[resumed], timing.Lacking(resumed));
  for (size_t p = 1; p < timing.pieces(); ++p) {
    if (timing.from[p] > resumes) add(timing.from[p], timing.offsets[p], timing.Lacking(p));
  }
  // Two stretches passed over side by side are one: each is laid in the cut between the pieces
  // either side of it, and two laid so would lay their cues over each other's.
  for (size_t p = set.from.size(); p-- > 1;) {
    if (!set.lacking[p] || !set.lacking[p - 1]) continue;
    set.from.erase(set.from.begin() + static_cast<ptrdiff_t>(p));
    set.offsets.erase(set.offsets.begin() + static_cast<ptrdiff_t>(p));
    set.lacking.erase(set.lacking.begin() + static_cast<ptrdiff_t>(p));
  }
  if (std::none_of(set.lacking.begin(), set.lacking.end(), [](bool b) { return b; })) {
    set.lacking.clear();
  }
  timing = std::move(set);
}

// The runs of units that agree no more than chance would have them, within each piece, at the
// piece's own rate; runs a unit or two apart made one, across a break too.
std::vector<UnitRun> MisfitRuns(std::span<const Unit> units, const Reference& reference,
                                const Timing& timing, double evidence, size_t shortest) {
  const std::vector<bool> agreeing = AgreementOf(units, reference, timing);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  std::vector<UnitRun> runs;
  for (size_t p = 0; p < timing.pieces(); ++p) {
    const size_t first = bounds[p];
    const size_t last = bounds[p + 1];
    if (timing.Lacking(p) || last - first < kShortestMisfits) continue;
    const double chance = ChanceInPiece(units, first, last, reference, timing, p);
    const auto hits =
        static_cast<double>(std::count(agreeing.begin() + static_cast<ptrdiff_t>(first),
                                       agreeing.begin() + static_cast<ptrdiff_t>(last), true));
    const double rate =
        std::clamp(hits / static_cast<double>(last - first), std::min(chance + 0.15, 0.95), 0.99);
    for (const UnitRun& run : RunsAtChance(agreeing, first, last, std::min(chance, 0.9), rate,
                                           evidence, std::max<size_t>(1, shortest / 2))) {
      if (!runs.empty() && run.first <= runs.back().last + 1 + kMergedOver) {
        runs.back().last = run.last;
      } else {
        runs.push_back(run);
      }
    }
  }
  std::erase_if(runs,
                [shortest](const UnitRun& run) { return run.last + 1 - run.first < shortest; });
  return runs;
}

}  // namespace

void AddShortPieces(std::span<const Unit> units, const Reference& reference, Timing& timing) {
  const std::vector<UnitRun> runs =
      MisfitRuns(units, reference, timing, kMisfitEvidence, kShortestMisfits);
  std::vector<Placement> placements(units.size(), Placement::kPlaced);
  for (const UnitRun& run : runs) Mark(placements, run.first, run.last + 1, Placement::kNotPlaced);
  const std::vector<double> claimed = ClaimedStarts(units, reference, timing, placements);
  // Latest first: a run set apart moves no bound of those before it.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // Only where it keeps the file's order, between the units beside it, and elsewhere than the
    // timing puts it.
    const double lowest = run->first > 0 ? timing.Map(units[run->first - 1].end,
                                                      timing.PieceAt(units[run->first - 1].start)) -
                                               timing.scale * units[run->first].start
                                         : -static_cast<double>(kMostOffset);
    const double highest = run->last + 1 < units.size() ? timing.MapStart(units[run->last + 1]) -
                                                              timing.scale * units[run->last].end
                                                        : static_cast<double>(kMostOffset);
    const std::optional<ElsewhereFit> elsewhere =
        FitsElsewhere(units, *run, reference, timing.scale, lowest, highest, claimed);
    const size_t piece = timing.PieceAt(units[run->first].start);
    if (!elsewhere || std::abs(elsewhere->offset - timing.offsets[piece]) < 2 * kAgreeingStart) {
      continue;
    }
    SetOffsetOver(timing, units, run->first, run->last, elsewhere->offset);
  }
  FitOffsets(units, reference, kAgreeingStart, timing);
}

namespace {

// A scene found in a cut: its units, and where it fits.
struct SceneFound {
  UnitRun run;
  ElsewhereFit fit;
};

// The scene among the units of `stretch` that fits clearly between the film's times `cut_from`
// and `cut_to`, at an offset of its own, with starts that no unit placed has (`claimed`): of the
// units that agree at the best offset there and lie in the cut, the most close together, without
// those of the scenes beside it that meet a line by chance.
std::optional<SceneFound> SceneInCut(std::span<const Unit> units, const UnitRun& stretch,
                                     const Reference& reference, double scale, double cut_from,
                                     double cut_to, const std::vector<double>& claimed) {
  const size_t first = stretch.first;
  const size_t last = stretch.last;
  const ElsewhereFit found = BestFitWithin(units.subspan(first, last + 1 - first), reference, scale,
                                           cut_from - scale * units[last].start,
                                           cut_to - scale * units[first].start, claimed);
  size_t a = last + 1;
  size_t b = first;
  size_t most = 0;
  for (size_t i = first, run_first = 0, run_last = 0, count = 0, misses = 0; i <= last + 1; ++i) {
    const double at = i <= last ? scale * units[i].start + found.offset : 0;
    const bool agrees = i <= last && at >= cut_from &&
                        scale * units[i].end + found.offset <= cut_to && reference.Agrees(at);
    if (agrees) {
      if (count == 0) run_first = i;
      run_last = i, ++count, misses = 0;
      continue;
    }
    if (count > 0 && (++misses > kMergedOver || i > last)) {
      if (count > most) most = count, a = run_first, b = run_last;
      count = misses = 0;
    }
  }
  if (a > b || b + 1 - a < kShortestMisfits) return std::nullopt;
  const std::optional<ElsewhereFit> elsewhere =
      FitsElsewhere(units, {a, b}, reference, scale, cut_from - scale * units[a].start,
                    cut_to - scale * units[b].end, claimed);
  if (!elsewhere) return std::nullopt;
  return SceneFound{{a, b}, *elsewhere};
}

}  // namespace

void FindPiecesInCuts(std::span<const Unit> units, const Reference& reference, Timing& timing) {
  for (size_t k = timing.pieces(); k-- > 1;) {
    if (!timing.Lacking(k) || timing.Lacking(k - 1) || k + 1 >= timing.pieces()) continue;
    const std::vector<size_t> bounds = PieceBounds(units, timing);
    const size_t first = bounds[k];
    const size_t last = bounds[k + 1] - 1;
    if (last + 1 - first < kShortestMisfits) continue;
    // The film's time the cut leaves between the pieces beside the stretch.
    // From the last unit of the piece before to some way into the piece after: its first units
    // may be of a scene passed over, which the way let through where they fell on lines by
    // chance (those of the scene looked for among them).
    const size_t reach = std::min(bounds[k + 2] - 1, last + 1 + kReach);
    const double cut_from = timing.Map(units[first - 1].end, k - 1);
    const double cut_to = timing.Map(units[reach].start, k + 1);
    if (cut_to <= cut_from) continue;
    std::vector<Placement> placements(units.size(), Placement::kPlaced);
    Mark(placements, first, last + 1, Placement::kWithoutCounterpart);
    const std::vector<double> claimed = ClaimedStarts(units, reference, timing, placements);
    const std::optional<SceneFound> scene =
        SceneInCut(units, {first, last}, reference, timing.scale, cut_from, cut_to, claimed);
    if (!scene) continue;
    const size_t a = scene->run.first;
    const size_t b = scene->run.last;
    // The units of the piece after that it would lay before the scene found are passed over.
    const double found_ends = timing.scale * units[b].end + scene->fit.offset;
    size_t resumes = last + 1;
    while (resumes < reach && timing.Map(units[resumes].start, k + 1) < found_ends) ++resumes;
    const double before_offset = timing.offsets[k - 1];
    if (resumes > last + 1) SetOffsetOver(timing, units, b + 1, resumes - 1, before_offset, true);
    SetOffsetOver(timing, units, a, b, scene->fit.offset);
  }
}

void PlaceStretchesInOrder(std::span<const Unit> units, const Reference& reference,
                           Timing& timing) {
  std::vector<UnitRun> runs = WithoutCounterpart(units, reference, timing);
  // Those between two placed units: the rest of one at the file's start or end has no cut to be
  // laid in.
  std::erase_if(runs, [&](const UnitRun& run) {
    return run.first == 0 || run.last + 1 == units.size() ||
           timing.Lacking(timing.PieceAt(units[run.first].start));
  });
  if (runs.empty()) return;
  std::vector<Placement> placements(units.size(), Placement::kPlaced);
  for (const UnitRun& run : runs) {
    Mark(placements, run.first, run.last + 1, Placement::kWithoutCounterpart);
  }
  const std::vector<double> claimed = ClaimedStarts(units, reference, timing, placements);
  bool moved = false;
  // Latest first: a scene set apart moves no bound of those before it.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // The film's time between the units beside the stretch, as the timing lays them.
    const double cut_from =
        timing.Map(units[run->first - 1].end, timing.PieceAt(units[run->first - 1].start));
    const double cut_to = timing.MapStart(units[run->last + 1]);
    if (cut_to <= cut_from) continue;
    const std::optional<SceneFound> scene =
        SceneInCut(units, *run, reference, timing.scale, cut_from, cut_to, claimed);
    if (!scene) continue;
    // The rest of the stretch either side of the scene keeps no counterpart, and is laid in order
    // in the cut beside it, never over it.
    const double offset = timing.offsets[timing.PieceAt(units[run->first].start)];
    if (scene->run.last < run->last) {
      SetOffsetOver(timing, units, scene->run.last + 1, run->last, offset, true);
    }
    SetOffsetOver(timing, units, scene->run.first, scene->run.last, scene->fit.offset);
    if (scene->run.first > run->first) {
      SetOffsetOver(timing, units, run->first, scene->run.first - 1, offset, true);
    }
    moved = true;
  }
  if (moved) FitOffsets(units, reference, kAgreeingStart, timing);
}

void TrimLacking(std::span<const Unit> units, const Reference& reference, Timing& timing) {
  for (size_t k = 1; k < timing.pieces(); ++k) {
    if (!timing.Lacking(k) || timing.Lacking(k - 1)) continue;
    std::vector<size_t> bounds = PieceBounds(units, timing);
    // Past the units that clearly fit the piece before, a unit or two between them that does
    // not (a line the reference dropped) with them; the piece after then begins no earlier
    // than they end (below).
    size_t first = bounds[k];
    for (size_t next = first; next < bounds[k + 1] && next <= first + kMergedOver; ++next) {
      if (ClearlyFits(reference, units[next], timing, k - 1)) first = next + 1;
    }
    // A scene begins after a pause: of the few either side, the longest. Earlier too, as the
    // way takes the first cues of a scene passed over for the piece before where they fall on
    // its lines by chance; those it passes over then are named.
    const auto pause = [&](size_t i) { return units[i].start - units[i - 1].end; };
    const size_t from =
        std::max(bounds[k - 1] + 1, bounds[k] > kPauseReach ? bounds[k] - kPauseReach : 1);
    const size_t reach = std::min(bounds[k + 1], first + kPauseReach);
    size_t longest = first;
    for (size_t i = from; i < reach; ++i) {
      if (pause(i) > pause(longest)) longest = i;
    }
    first = longest;
    // Where the piece after begins, likewise: its first units, before the longest pause among
    // the next few, are of the scene passed over.
    // Earlier too, over units passed over that clearly fit it, after the piece before ends.
    if (k + 1 < timing.pieces()) {
      const size_t begins = bounds[k + 1];
      const double before_ends = timing.Map(units[first - 1].end, k - 1);
      size_t earliest = begins;
      while (earliest > first + 1 && earliest + kPauseReach > begins &&
             ClearlyFits(reference, units[earliest - 1], timing, k + 1) &&
             timing.Map(units[earliest - 1].start, k + 1) >= before_ends) {
        --earliest;
      }
      // Never over the piece before: units that its offset would lay before where that ends
      // are of the scene passed over, however many.
      size_t clear = begins;
      while (clear + 1 < bounds[k + 2] && timing.Map(units[clear].start, k + 1) < before_ends) {
        ++clear;
      }
      size_t resumes = clear;
      for (size_t i = std::min(earliest, clear); i < std::min(bounds[k + 2], clear + kPauseReach);
           ++i) {
        if (i < clear && i >= begins) continue;
        if (pause(i) > pause(resumes)) resumes = i;
      }
      if (resumes != begins) timing.from[k + 1] = units[resumes].start;
    }
    const size_t last = PieceBounds(units, timing)[k + 1];
    if (first >= last) {  // nothing is left of it
      timing.from.erase(timing.from.begin() + static_cast<ptrdiff_t>(k));
      timing.offsets.erase(timing.offsets.begin() + static_cast<ptrdiff_t>(k));
      timing.lacking.erase(timing.lacking.begin() + static_cast<ptrdiff_t>(k));
      --k;
      continue;
    }
    timing.from[k] = units[first].start;
  }
}

void NameIslands(std::span<const Unit> units, const Timing& timing,
                 std::vector<Placement>& placements) {
  for (size_t i = 1; i + 1 < units.size(); ++i) {
    if (placements[i] != Placement::kPlaced || placements[i - 1] == Placement::kPlaced) continue;
    size_t end = i;
    while (end < units.size() && end < i + kMergedOver && placements[end] == Placement::kPlaced) {
      ++end;
    }
    if (end >= units.size() || placements[end] == Placement::kPlaced) continue;
    const size_t piece = timing.PieceAt(units[i].start);
    if (timing.PieceAt(units[i - 1].start) != piece || timing.PieceAt(units[end].start) != piece) {
      continue;
    }
    for (size_t k = i; k < end; ++k) placements[k] = Placement::kNotPlaced;
  }
}

namespace {

// The file's start and end are where a cut falls as a break does: a first or last scene too
// short to earn a piece of its own takes the offset of the scene beside it, where it meets a line
// now and then by chance. From the file's start to its first pause of kScenePause or more among
// the first kReach units, and from its last such pause to its end, the scene is named where it
// fits its piece clearly less than half as often as the piece's units further in.
void NameEdgeScenes(std::span<const Unit> units, const Reference& reference, const Timing& timing,
                    const std::vector<size_t>& bounds, std::vector<Placement>& placements) {
  const size_t n = units.size();
  // Those that lie past the reference's first or last line fit nothing, and nothing names them:
  // the reference covers only part of the film.
  const auto name = [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      const double at = timing.MapStart(units[i]);
      if (placements[i] == Placement::kPlaced &&
          at >= reference.starts().front() - kAgreeingStart &&
          at <= reference.last_end() + kAgreeingStart) {
        placements[i] = Placement::kNotPlaced;
      }
    }
  };
  if (!timing.Lacking(0)) {
    const size_t ends = bounds[1];
    for (size_t j = 1; j < ends && j <= kReach; ++j) {
      if (units[j].start - units[j - 1].end < kScenePause) continue;
      if (SceneFitsSeldom(units, 0, j, j, std::min(ends, j + kReach), reference, timing, 0)) {
        name(0, j);
      }
      break;
    }
  }
  const size_t last = timing.pieces() - 1;
  if (!timing.Lacking(last)) {
    const size_t begins = bounds[last];
    for (size_t j = n - 1; j > begins && j + kReach >= n; --j) {
      if (units[j].start - units[j - 1].end < kScenePause) continue;
      const size_t inner = j > begins + kReach ? j - kReach : begins;
      if (SceneFitsSeldom(units, j, n, inner, j, reference, timing, last)) name(j, n);
      break;
    }
  }
}

}  // namespace

namespace {

void NameIfPlaced(std::vector<Placement>& placements, size_t i) {
  if (placements[i] == Placement::kPlaced) placements[i] = Placement::kNotPlaced;
}

// A run too short to be told as without counterpart, that agrees where it is no more than
// chance would have it, is placed by nothing of its own: a scene of a few cues between two
// breaks, which fits elsewhere too faintly to be set apart.
void NameMisfitRuns(std::span<const Unit> units, const Reference& reference, const Timing& timing,
                    std::vector<Placement>& placements) {
  const std::vector<bool> agreeing = AgreementOf(units, reference, timing);
  // A file of few cues has little to tell a run of misfits by, and a cut in it leaves few: there,
  // two in a row that agree nowhere near are named.
  const bool few = units.size() < kFewUnits;
  for (const UnitRun& run :
       MisfitRuns(units, reference, timing, few ? kUnplacedEvidenceInFew : kUnplacedEvidence,
                  few ? kShortestMisfitsInFew : kShortestMisfits)) {
    // Faint speech agrees less often than the rest, but clearly more often than chance.
    const size_t piece = timing.PieceAt(units[run.first].start);
    const double chance = ChanceInPiece(units, run.first, run.last + 1, reference, timing, piece);
    const auto hits = static_cast<size_t>(
        std::count(agreeing.begin() + static_cast<ptrdiff_t>(run.first),
                   agreeing.begin() + static_cast<ptrdiff_t>(run.last) + 1, true));
    if (EvidenceAgainstChance(hits, run.last + 1 - run.first, chance) >= kFaintButThere) continue;
    // The run ends at a unit that agrees, which may be by chance as well: a unit or two either
    // side that does not fit clearly, its end too, goes with it.
    const auto loose = [&](size_t i) {
      return timing.PieceAt(units[i].start) == piece &&
             !(ClearlyFits(reference, units[i], timing, piece) &&
               reference.DistanceToEnd(timing.Map(units[i].end, piece)) <= kEndsTogether);
    };
    size_t first = run.first;
    size_t last = run.last;
    for (size_t k = 0; k < kLooseEnds && first > 0 && loose(first - 1); ++k) --first;
    for (size_t k = 0; k < kLooseEnds && last + 1 < units.size() && loose(last + 1); ++k) ++last;
    for (size_t i = first; i <= last; ++i) {
      if (placements[i] == Placement::kPlaced) placements[i] = Placement::kNotPlaced;
    }
  }
}

// From the break before piece `k` into piece k - 1 (placed), the units are named until one fits
// its side only and so does its neighbour further in, `after` the placed piece beyond the break;
// then the scene that ends at the break, where it fits its piece seldom.
void NameBeforeBreak(std::span<const Unit> units, const Reference& reference, const Timing& timing,
                     const std::vector<size_t>& bounds, size_t k, std::optional<size_t> after,
                     double scene_pause, std::vector<Placement>& placements) {
  const size_t at = bounds[k];
  const size_t stop = std::max(bounds[k - 1], at > kReach ? at - kReach : 0);
  const Claims claims = after ? ClaimsOf(units, reference, timing, bounds, *after) : Claims{};
  const std::ptrdiff_t usual = LinesBetweenNeighbours(units, stop, at, reference, timing, k - 1);
  const auto fits = [&](size_t i, std::ptrdiff_t lines_between) {
    const Unit* next = i > bounds[k - 1] ? &units[i - 1] : nullptr;
    // A pause before it tells only where the other side could take it, after the unit
    // before it ends.
    const bool other_may_take = after && (next == nullptr || timing.Map(units[i].start, *after) >=
                                                                 timing.Map(next->end, k - 1));
    return FitsOnly(units[i], next, other_may_take ? scene_pause : HUGE_VAL, reference, timing,
                    k - 1, after, claims, lines_between);
  };
  size_t kept = stop;  // the last unit left placed, one past where none is
  for (size_t i = at; i-- > stop;) {
    if (fits(i, usual) && (i == bounds[k - 1] || fits(i - 1, usual))) {
      kept = i;
      break;
    }
    NameIfPlaced(placements, i);
  }
  // The scene that ends at the break, from the last pause of kScenePause or more a few units
  // in (past those named, however many): a scene's pause may be shorter than the one told
  // from the file's usual, where its evidence alone decides.
  for (size_t j = kept;
       j > stop && (j + kFragmentReach > kept || placements[j] != Placement::kPlaced); --j) {
    if (units[j].start - units[j - 1].end < kScenePause) continue;
    const size_t inner = j > stop + kReach ? j - kReach : stop;
    if (SceneFitsSeldom(units, j, at, inner, j, reference, timing, k - 1)) {
      for (size_t i = j; i < at; ++i) NameIfPlaced(placements, i);
    }
    break;
  }
}

// The same from the break into piece `k` (placed), `before` the placed piece before the break.
void NameAfterBreak(std::span<const Unit> units, const Reference& reference, const Timing& timing,
                    const std::vector<size_t>& bounds, size_t k, std::optional<size_t> before,
                    double scene_pause, std::vector<Placement>& placements) {
  const size_t at = bounds[k];
  const size_t stop = std::min(bounds[k + 1], at + kReach);
  const Claims claims = before ? ClaimsOf(units, reference, timing, bounds, *before) : Claims{};
  const std::ptrdiff_t usual = LinesBetweenNeighbours(units, at, stop, reference, timing, k);
  const auto fits = [&](size_t i, std::ptrdiff_t lines_between) {
    const Unit* next = i + 1 < bounds[k + 1] ? &units[i + 1] : nullptr;
    const bool other_may_take = before && (next == nullptr || timing.Map(units[i].end, *before) <=
                                                                  timing.Map(next->start, k));
    return FitsOnly(units[i], next, other_may_take ? scene_pause : HUGE_VAL, reference, timing, k,
                    before, claims, lines_between);
  };
  size_t kept = stop;
  for (size_t i = at; i < stop; ++i) {
    if (fits(i, usual) && (i + 1 == bounds[k + 1] || fits(i + 1, usual))) {
      kept = i;
      break;
    }
    NameIfPlaced(placements, i);
  }
  // The scene that begins at the break, to the first pause of kScenePause or more.
  for (size_t j = kept + 1;
       j < stop && (j < kept + kFragmentReach || placements[j - 1] != Placement::kPlaced); ++j) {
    if (units[j].start - units[j - 1].end < kScenePause) continue;
    const size_t inner = std::min(stop, j + kReach);
    if (SceneFitsSeldom(units, at, j, j, inner, reference, timing, k)) {
      for (size_t i = at; i < j; ++i) NameIfPlaced(placements, i);
    }
    break;
  }
}

}  // namespace

std::vector<Placement> PlacementsOf(std::span<const Unit> units, const Reference& reference,
                                    const Timing& timing) {
  std::vector<Placement> placements(units.size(), Placement::kPlaced);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (timing.Lacking(p))
      Mark(placements, bounds[p], bounds[p + 1], Placement::kWithoutCounterpart);
  }
  for (const UnitRun& run : WithoutCounterpart(units, reference, timing)) {
    Mark(placements, run.first, run.last + 1, Placement::kWithoutCounterpart);
  }
  NameMisfitRuns(units, reference, timing, placements);
  const auto placed_piece = [&](size_t p) {
    return timing.Lacking(p) ? std::nullopt : std::optional(p);
  };
  const double scene_pause = ScenePauseOf(units);
  // From each break into the pieces beside it, the units are named until one fits its side only
  // and so does its neighbour further in: one cue meets a line, its end and all, by chance often
  // enough in a dense reference (a scene the file lacks, laid over where the cut leaves one of
  // its own), two in a row seldom.
  for (size_t k = 1; k < timing.pieces(); ++k) {
    // The pieces either side of the break, a stretch the reference lacks passed over.
    const std::optional<size_t> before =
        placed_piece(k - 1) ? placed_piece(k - 1) : (k >= 2 ? placed_piece(k - 2) : std::nullopt);
    const std::optional<size_t> after =
        placed_piece(k) ? placed_piece(k)
                        : (k + 1 < timing.pieces() ? placed_piece(k + 1) : std::nullopt);
    if (placed_piece(k - 1)) {
      NameBeforeBreak(units, reference, timing, bounds, k, after, scene_pause, placements);
    }
    if (placed_piece(k)) {
      NameAfterBreak(units, reference, timing, bounds, k, before, scene_pause, placements);
    }
  }
  NameEdgeScenes(units, reference, timing, bounds, placements);
  NameIslands(units, timing, placements);
  return placements;
}

void NameWhatTheCutMayHold(std::span<const Unit> units, const Reference& reference,
                           const Timing& timing, std::vector<Placement>& placements) {
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  const std::vector<double>& starts = reference.starts();
  for (size_t p = 1; p + 1 < timing.pieces(); ++p) {
    if (!timing.Lacking(p) || timing.Lacking(p - 1) || timing.Lacking(p + 1)) continue;
    const size_t first = bounds[p];
    const size_t last = bounds[p + 1];  // one past
    if (first == last || last >= units.size()) continue;
    const double cut_from = timing.Map(units[first - 1].end, p - 1);
    const double cut_to = timing.Map(units[last].start, p + 1);
    const std::vector<double> claimed = ClaimedStarts(units, reference, timing, placements);
    size_t free = 0;
    for (auto r = std::upper_bound(starts.begin(), starts.end(), cut_from);
         r != starts.end() && *r < cut_to; ++r) {
      free += std::binary_search(claimed.begin(), claimed.end(), *r) ? 0 : 1;
    }
    if (free >= kShortestMisfits) Mark(placements, first, last, Placement::kNotPlaced);
  }
}

std::vector<double> ClaimedStarts(std::span<const Unit> units, const Reference& reference,
                                  const Timing& timing, const std::vector<Placement>& placements) {
  std::vector<double> claimed;
  Reference::Cursor cursor(reference);
  for (size_t i = 0; i < units.size(); ++i) {
    if (placements[i] == Placement::kPlaced && cursor.Agrees(timing.MapStart(units[i]))) {
      claimed.push_back(cursor.nearest());
    }
  }
  std::sort(claimed.begin(), claimed.end());
  return claimed;
}

std::optional<ElsewhereFit> FitsElsewhere(std::span<const Unit> units, const UnitRun& run,
                                          const Reference& reference, double scale, double lowest,
                                          double highest, const std::vector<double>& claimed) {
  const std::vector<Unit> stretch(units.begin() + static_cast<ptrdiff_t>(run.first),
                                  units.begin() + static_cast<ptrdiff_t>(run.last) + 1);
  const ElsewhereFit found = BestFitWithin(stretch, reference, scale, lowest, highest, claimed);
  if (found.agreeing < kLeastElsewhere) return std::nullopt;
  // The decoys keep the stretch's first start and its length, so that the same offsets keep
  // them in the file's order: those moved out of reach are no decoys of a search within it.
  std::vector<size_t> scores;
  for (const std::vector<Unit>& decoy : DecoysOf(stretch, reference)) {
    if (decoy.front().start != stretch.front().start) continue;
    scores.push_back(BestFitWithin(decoy, reference, scale, lowest, highest, claimed).agreeing);
  }
  if (found.agreeing < *std::max_element(scores.begin(), scores.end()) + kOverBestDecoy) {
    return std::nullopt;
  }
  // And its agreement must be of odds below one in a thousand for the best of as many offsets as
  // the search looks at, as a piece's must.
  const double chance = std::max(
      kLeastLocalChance, reference.ChanceOfAgreeing(scale * stretch.front().start + lowest,
                                                    scale * stretch.back().start + highest));
  const double offsets = std::max(1.0, (highest - lowest) / (2 * kAgreeingStart));
  if (EvidenceAgainstChance(found.agreeing, stretch.size(), chance) <
      std::log(offsets) + kOddsAgainstChance) {
    return std::nullopt;
  }
  return found;
}

}  // namespace tarvex::align::internal
