// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/reference.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvex::align::internal {
namespace {

// A start agrees with the reference within a quarter of a second of one of its starts, either
// side, the quarter itself included; the cursor, which walks on from its last answer, answers
// as the reference does, asked in order or in any other.
TEST(Reference, AgreesWithAStartWithinAQuarterOfASecond) {
  const Reference reference(std::vector<CueSpan>{{10'000, 12'000}, {20'000, 21'000}});
  const struct {
    double t;
    bool agrees;
  } cases[] = {
      {10'000, true},  {10'126, true},    {9'874, true},    {10'249.5, true}, {10'250, true},
      {9'750, true},   {10'250.5, false}, {9'749.5, false}, {10'251, false},  {9'700, false},
      {10'400, false}, {15'000, false},   {19'750, true},   {20'250, true},   {20'251, false},
      {19'749, false}, {0, false},        {40'000, false},
  };
  Reference::Cursor in_order(reference);
  for (const auto& c : cases) {
    EXPECT_EQ(reference.Agrees(c.t), c.agrees) << c.t;
    EXPECT_EQ(in_order.Agrees(c.t), c.agrees) << c.t;
  }
  Reference::Cursor backwards(reference);
  for (size_t i = std::size(cases); i-- > 0;) {
    EXPECT_EQ(backwards.Agrees(cases[i].t), cases[i].agrees) << cases[i].t;
  }
}

// The chance that a start laid anywhere in a stretch agrees: the share of it within a quarter of
// a second of a start, where the quarters of starts close together count once.
TEST(Reference, GivesTheChanceOfAgreeingInAStretch) {
  const Reference one(std::vector<CueSpan>{{10'000, 12'000}});
  const Reference two_close(std::vector<CueSpan>{{10'000, 12'000}, {10'100, 12'000}});
  const struct {
    const char* name;
    const Reference& reference;
    double from, to, chance;
  } cases[] = {
      {"one start in twenty seconds", one, 0, 20'000, 500.0 / 20'000},
      {"the start at the stretch's start", one, 10'000, 11'000, 250.0 / 1'000},
      {"a stretch beside the start", one, 10'300, 20'000, 0},
      {"two starts a tenth of a second apart", two_close, 0, 20'000, 600.0 / 20'000},
      {"no stretch", one, 10'000, 10'000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.reference.ChanceOfAgreeing(c.from, c.to), c.chance) << c.name;
  }
}

// The time the reference covers: its cues joined where they overlap, counted once.
TEST(Reference, CoversItsCuesJoined) {
  const Reference reference(
      std::vector<CueSpan>{{11'000, 13'000}, {10'000, 12'000}, {20'000, 21'000}, {30'000, 30'000}});
  EXPECT_EQ(reference.starts(), (std::vector<double>{10'000, 11'000, 20'000}));
  EXPECT_EQ(reference.Overlap(0, 40'000), 4'000);
  EXPECT_EQ(reference.Overlap(11'500, 20'500), 1'500 + 500);
  Reference::Cursor cursor(reference);
  EXPECT_EQ(cursor.Overlap(11'500, 20'500), 2'000);
  EXPECT_EQ(reference.last_end(), 21'000);
}

}  // namespace
}  // namespace tarvex::align::internal
