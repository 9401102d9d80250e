// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/timing.h"

#include <algorithm>
#include <cmath>

namespace tarvex::align::internal {
namespace {

// How far a fitted scale may move from the one the units were paired at.
constexpr double kMostScaleRefinement = 0.01;

// The pairs of each unit's start, as it stands in the file, and the nearest start of the
// reference to where `timing` maps it, where the two lie within `tolerance`.
struct Pair {
  size_t piece;
  double x, y;
};

std::vector<Pair> PairsWithin(std::span<const Unit> units, const Reference& reference,
                              double tolerance, const Timing& timing) {
  std::vector<Pair> pairs;
  Reference::Cursor cursor(reference);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  for (size_t piece = 0; piece < timing.pieces(); ++piece) {
    if (timing.Lacking(piece)) continue;  // it has nothing to fit to
    for (size_t i = bounds[piece]; i < bounds[piece + 1]; ++i) {
      if (cursor.DistanceToStart(timing.Map(units[i].start, piece)) <= tolerance) {
        pairs.push_back({piece, units[i].start, cursor.nearest()});
      }
    }
  }
  return pairs;
}

}  // namespace

size_t Timing::PieceAt(double start) const {
  const auto after = std::upper_bound(from.begin(), from.end(), start);
  return after == from.begin() ? 0 : static_cast<size_t>(after - from.begin()) - 1;
}

Timing PlainTiming(double scale, double offset) { return Timing{scale, {0}, {offset}}; }

std::vector<bool> AgreementOf(std::span<const Unit> units, const Reference& reference,
                              const Timing& timing) {
  std::vector<bool> agreeing(units.size());
  Reference::Cursor cursor(reference);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  for (size_t piece = 0; piece < timing.pieces(); ++piece) {
    for (size_t i = bounds[piece]; i < bounds[piece + 1]; ++i) {
      agreeing[i] = cursor.Agrees(timing.Map(units[i].start, piece));
    }
  }
  return agreeing;
}

size_t AgreeingUnder(std::span<const Unit> units, const Reference& reference,
                     const Timing& timing) {
  const std::vector<bool> agreement = AgreementOf(units, reference, timing);
  return static_cast<size_t>(std::count(agreement.begin(), agreement.end(), true));
}

std::vector<size_t> AgreeingByPiece(std::span<const Unit> units, const Reference& reference,
                                    const Timing& timing) {
  const std::vector<bool> agreement = AgreementOf(units, reference, timing);
  const std::vector<size_t> bounds = PieceBounds(units, timing);
  std::vector<size_t> agreeing(timing.pieces(), 0);
  for (size_t p = 0; p < timing.pieces(); ++p) {
    agreeing[p] = static_cast<size_t>(
        std::count(agreement.begin() + static_cast<ptrdiff_t>(bounds[p]),
                   agreement.begin() + static_cast<ptrdiff_t>(bounds[p + 1]), true));
  }
  return agreeing;
}

std::vector<size_t> PieceBounds(std::span<const Unit> units, const Timing& timing) {
  std::vector<size_t> bounds{0};
  for (size_t p = 1; p < timing.pieces(); ++p) {
    const auto at = std::lower_bound(units.begin(), units.end(), timing.from[p],
                                     [](const Unit& u, double t) { return u.start < t; });
    bounds.push_back(static_cast<size_t>(at - units.begin()));
  }
  bounds.push_back(units.size());
  return bounds;
}

void FitOffsets(std::span<const Unit> units, const Reference& reference, double tolerance,
                Timing& timing) {
  std::vector<double> sum(timing.pieces(), 0);
  std::vector<double> count(timing.pieces(), 0);
  for (const Pair& pair : PairsWithin(units, reference, tolerance, timing)) {
    sum[pair.piece] += pair.y - timing.scale * pair.x;
    count[pair.piece] += 1;
  }
  for (size_t p = 0; p < timing.pieces(); ++p) {
    if (count[p] > 0) timing.offsets[p] = sum[p] / count[p];
  }
}

namespace {

// How far `residual` lies outside [0, lead].
double BeyondLead(double residual, double lead) {
  return residual < 0 ? residual : (residual > lead ? residual - lead : 0);
}

// The sum of how far each of `residuals`, less `offset`, lies outside [0, lead]: it only falls as
// the offset grows, and is nought where the offset lays the pairs best.
double PullAt(const std::vector<double>& residuals, double offset, double lead) {
  double pull = 0;
  for (const double residual : residuals) pull += BeyondLead(residual - offset, lead);
  return pull;
}

}  // namespace

void KeepWhereInTime(std::span<const Unit> units, const Reference& reference, double tolerance,
                     double lead, double unseen, Timing& timing) {
  std::vector<std::vector<double>> residuals(timing.pieces());
  for (const Pair& pair : PairsWithin(units, reference, tolerance, timing)) {
    residuals[pair.piece].push_back(pair.y - timing.scale * pair.x);
  }
  constexpr int kHalvings = 60;
  for (size_t p = 0; p < timing.pieces(); ++p) {
    const std::vector<double>& r = residuals[p];
    if (r.empty()) continue;
    const auto [low_it, high_it] = std::minmax_element(r.begin(), r.end());
    // The offsets that lay the pairs best, [best_low, best_high], each found by halving: the
    // lowest offset at which the pull is no more than nought, the highest at which it is no
    // less.
    double low = *low_it - lead - 1, high = *high_it + 1;
    for (int k = 0; k < kHalvings; ++k) {
      const double middle = (low + high) / 2;
      (PullAt(r, middle, lead) <= 0 ? high : low) = middle;
    }
    const double best_low = high;
    low = *low_it - lead - 1, high = *high_it + 1;
    for (int k = 0; k < kHalvings; ++k) {
      const double middle = (low + high) / 2;
      (PullAt(r, middle, lead) >= 0 ? low : high) = middle;
    }
    const double best_high = low;
    const double nearest =
        std::clamp(0.0, std::min(best_low, best_high), std::max(best_low, best_high));
    if (std::abs(nearest) <= unseen) timing.offsets[p] = 0;
  }
}

double FittedScale(std::span<const Unit> units, const Reference& reference, double tolerance,
                   const Timing& timing) {
  const std::vector<Pair> pairs = PairsWithin(units, reference, tolerance, timing);
  std::vector<double> sum_x(timing.pieces(), 0), sum_y(timing.pieces(), 0),
      count(timing.pieces(), 0);
  for (const Pair& pair : pairs) {
    sum_x[pair.piece] += pair.x, sum_y[pair.piece] += pair.y, count[pair.piece] += 1;
  }
  double sxy = 0;
  double sxx = 0;
  for (const Pair& pair : pairs) {
    const double dx = pair.x - sum_x[pair.piece] / count[pair.piece];
    sxy += dx * (pair.y - sum_y[pair.piece] / count[pair.piece]);
    sxx += dx * dx;
  }
  if (pairs.size() < 3 || sxx <= 0) return timing.scale;
  const double fitted = sxy / sxx;
  return std::abs(fitted / timing.scale - 1) <= kMostScaleRefinement ? fitted : timing.scale;
}

double EvidenceFor(std::span<const Unit> units, const Reference& reference, const Timing& a,
                   const Timing& b) {
  double squares_a = 0;
  double squares_b = 0;
  double count = 0;
  Reference::Cursor cursor_a(reference);
  Reference::Cursor cursor_b(reference);
  for (const Unit& unit : units) {
    const double distance_a = cursor_a.DistanceToStart(a.MapStart(unit));
    const double distance_b = cursor_b.DistanceToStart(b.MapStart(unit));
    if (distance_a > kAgreeingStart && distance_b > kAgreeingStart) continue;
    // Stamps are whole milliseconds: no error is told below the rounding's.
    const auto square = [](double d) {
      return std::max(1.0, std::pow(std::min(d, kAgreeingStart), 2));
    };
    squares_a += square(distance_a);
    squares_b += square(distance_b);
    count += 1;
  }
  if (count == 0) return 0;
  return count / 2 * std::log(squares_b / squares_a);
}

}  // namespace tarvex::align::internal
