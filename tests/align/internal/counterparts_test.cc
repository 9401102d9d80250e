// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/counterparts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {
namespace {

std::string Repeat(const std::string& part, size_t times) {
  std::string whole;
  for (size_t i = 0; i < times; ++i) whole += part;
  return whole;
}

// `length` units that miss but for those at `agreeing`.
std::string Missing(size_t length, const std::vector<size_t>& agreeing = {}) {
  std::string stretch(length, '.');
  for (const size_t at : agreeing) stretch[at] = 'x';
  return stretch;
}

// Units fifty seconds apart, each agreeing ('x') or not ('.'), as `pattern` says: the reference
// has a start at those that agree and nothing near the rest, so sparse that chance is its least,
// a fiftieth.
std::vector<std::pair<size_t, size_t>> RunsWithoutCounterpart(const std::string& pattern) {
  std::vector<Unit> units;
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const double start = 100'000 + 50'000 * static_cast<double>(i);
    units.push_back({start, start + 2'000});
    if (pattern[i] == 'x') {
      spans.push_back({static_cast<int64_t>(start), static_cast<int64_t>(start) + 2'000});
    }
  }
  std::vector<std::pair<size_t, size_t>> runs;
  for (const UnitRun& run : WithoutCounterpart(units, Reference(spans), PlainTiming(1, 0))) {
    runs.push_back({run.first, run.last});
  }
  return runs;
}

// A stretch of units is said to have no counterpart where it is a million times likelier at
// chance than at the piece's own rate, ten units long at least, and its units agree no more
// often than chance would have them, as far as odds of e^-6 tell.
TEST(Counterparts, AreMissingWhereAStretchAgreesAtChanceAlone) {
  const struct {
    const char* name;
    std::string pattern;
    std::vector<std::pair<size_t, size_t>> runs;
  } cases[] = {
      {"every unit agrees", Repeat("x", 200), {}},
      // Where all the rest agree, every miss tells: length decides.
      {"ten that miss among units that agree",
       Repeat("x", 100) + Missing(10) + Repeat("x", 90),
       {{100, 109}}},
      {"nine that miss", Repeat("x", 100) + Missing(9) + Repeat("x", 91), {}},
      {"ten that miss at the end", Repeat("x", 190) + Missing(10), {{190, 199}}},
      // A piece that agrees half the time: a miss tells ln(0.98 / 0.5) = 0.67 nats, so thirty
      // in a row make 20 nats, sixteen only 11.
      {"thirty that miss where half agree",
       Repeat("x.", 40) + "x" + Missing(30) + Repeat("x.", 44) + "x",
       {{81, 110}}},
      {"sixteen that miss where half agree",
       Repeat("x.", 40) + "x" + Missing(16) + Repeat("x.", 51) + "x",
       {}},
      // Forty of which a few agree: as chance has it, four of them (3.4 nats against chance),
      // or clearly more, six (7.3): a faint counterpart, not none.
      {"forty with four that agree",
       Repeat("x", 80) + Missing(40, {6, 15, 24, 33}) + Repeat("x", 80),
       {{80, 119}}},
      {"forty with six that agree",
       Repeat("x", 80) + Missing(40, {4, 10, 16, 22, 28, 34}) + Repeat("x", 80),
       {}},
      // Two that miss and one that agrees before forty that miss: at the rate the whole piece
      // agrees at, forty-three that miss, the hit among them costing less than the two misses
      // bring; the stretch counted from 103 until the piece's own rate is taken without it.
      {"two that miss, one that agrees, forty that miss",
       Repeat("x", 100) + Missing(43, {2}) + Repeat("x", 57),
       {{100, 142}}},
      // A piece that agrees one time in ten is taken to agree at 0.17 at least, chance and
      // 0.15: a miss tells ln(0.98 / 0.83) = 0.17 nats, a hundred of them 16.6, sixty 10.
      {"a hundred that miss where one in ten agrees",
       Repeat(".........x", 10) + Missing(100) + Repeat("x.........", 10),
       {{100, 199}}},
      {"sixty that miss where one in ten agrees",
       Repeat(".........x", 14) + Missing(60) + Repeat("x.........", 14),
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunsWithoutCounterpart(c.pattern), c.runs) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::align::internal
