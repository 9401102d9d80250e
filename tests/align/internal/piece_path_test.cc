// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/internal/piece_path.h"

#include <gtest/gtest.h>

#include <vector>

#include "align/internal/reference.h"
#include "align/internal/timing.h"
#include "align/internal/units.h"

namespace tarvex::align::internal {
namespace {

// The tail's offset: ten minutes on, where the head's units find nothing, nor the tail's at the
// head's offset.
constexpr double kTailOffset = 600'000;

struct Tail {
  size_t count;
  double length;      // of each of its cues
  double every;       // from one start to the next
  double off = 0;     // how far the reference's cues start after the tail's, mapped
  size_t either = 0;  // how many of its first cues have a counterpart at offset 0 as well
};

// The best way through forty cues of two seconds at offset 0 and a tail after them at
// kTailOffset.
Timing BestWith(const Tail& tail) {
  std::vector<Unit> units;
  std::vector<CueSpan> spans;
  for (int i = 0; i < 40; ++i) {
    const double start = 10'000 + 5'000 * i;
    units.push_back({start, start + 2'000});
    spans.push_back({static_cast<int64_t>(start), static_cast<int64_t>(start) + 2'000});
  }
  for (size_t i = 0; i < tail.count; ++i) {
    const double start = 215'000 + tail.every * static_cast<double>(i);
    units.push_back({start, start + tail.length});
    const auto there = static_cast<int64_t>(start + kTailOffset + tail.off);
    spans.push_back({there, there + static_cast<int64_t>(tail.length)});
    if (i < tail.either) {
      spans.push_back({static_cast<int64_t>(start), static_cast<int64_t>(start + tail.length)});
    }
  }
  const Reference reference(spans);  // the path holds it
  PiecePath path(units, reference, 1, {0, kTailOffset});
  return path.Best();
}

// A break must bring more than thirty seconds of cue time onto the reference: a cue brings the
// time it falls on the reference and half its length more where its start agrees, less as its
// start lies further, none from half a second on; and each piece must stand on its own.
TEST(PiecePath, BreaksWhereATailBringsMoreThanThirtySeconds) {
  const struct {
    const char* name;
    Tail tail;
    size_t pieces;
  } cases[] = {
      // Three seconds a cue: nine bring 27 s, ten 30 s, eleven 33 s.
      {"nine cues of two seconds", {9, 2'000, 5'000}, 1},
      {"ten cues of two seconds", {10, 2'000, 5'000}, 1},
      {"eleven cues of two seconds", {11, 2'000, 5'000}, 2},
      // A quarter of a second late: 1.75 s on the reference and a quarter of the length more,
      // 2.25 s a cue; thirteen bring 29.25 s, fourteen 31.5 s.
      {"thirteen cues a quarter of a second off", {13, 2'000, 5'000, 250}, 1},
      {"fourteen cues a quarter of a second off", {14, 2'000, 5'000, 250}, 2},
      // Cues of ten seconds bring a minute in four, but four that agree among starts this
      // sparse stand for 15.5 nats against chance, below 18; five for 18.8.
      {"four long cues", {4, 10'000, 12'000}, 1},
      {"five long cues", {5, 10'000, 12'000}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BestWith(c.tail).pieces(), c.pieces) << c.name;
  }
}

// Cues just before a break that fit the offsets on both sides of it belong to the piece they
// were in: on a tie the break comes as late as it may.
TEST(PiecePath, BreaksAsLateAsItMayOnATie) {
  for (const size_t either : {0u, 1u, 2u, 3u}) {
    const Timing timing = BestWith({14, 2'000, 5'000, 0, either});
    ASSERT_EQ(timing.pieces(), 2u) << either;
    EXPECT_EQ(timing.from[1], 215'000 + 5'000 * static_cast<double>(either)) << either;
  }
}

// The best way through forty cues of two seconds at offset 0, `passed` after them (ten) that have
// no counterpart, and `count` cues after those whose counterparts come `earlier` (52.5 s earlier)
// and `off` later: earlier than the ten would allow, so that the way reaches them only by passing
// over the ten. All five seconds apart.
Timing BestPassingOver(size_t count, double off, size_t passed = 10, double earlier = -52'500) {
  std::vector<Unit> units;
  std::vector<CueSpan> spans;
  for (int i = 0; i < 40; ++i) {
    const double start = 10'000 + 5'000 * i;
    units.push_back({start, start + 2'000});
    spans.push_back({static_cast<int64_t>(start), static_cast<int64_t>(start) + 2'000});
  }
  for (size_t i = 0; i < passed + count; ++i) {
    const double start = 215'000 + 5'000 * static_cast<double>(i);
    units.push_back({start, start + 2'000});
    if (i < passed) continue;
    const auto there = static_cast<int64_t>(start + earlier + off);
    spans.push_back({there, there + 2'000});
  }
  const Reference reference(spans);
  PiecePath path(units, reference, 1, {0, earlier});
  return path.Best();
}

// Passing over units as having no counterpart costs two seconds of cue time over the break's
// thirty: the cues after them must bring more than 32 s. A cue brings three seconds where its
// start agrees, 2.25 s a quarter of a second off.
TEST(PiecePath, PassesOverUnitsWhereTheRestBringsMoreThanThirtyTwoSeconds) {
  const struct {
    const char* name;
    size_t count;
    double off;
    bool passed;
  } cases[] = {
      {"ten cues, 30 s", 10, 0, false},
      {"eleven cues, 33 s", 11, 0, true},
      {"fourteen cues a quarter of a second off, 31.5 s", 14, 250, false},
      {"fifteen cues a quarter of a second off, 33.75 s", 15, 250, true},
  };
  for (const auto& c : cases) {
    const Timing timing = BestPassingOver(c.count, c.off);
    for (size_t p = 0; p < timing.pieces(); ++p)
      std::printf("%zu %f %f %d\n", p, timing.from[p], timing.offsets[p], (int)timing.Lacking(p));
    if (!c.passed) {
      EXPECT_EQ(timing.pieces(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(timing.pieces(), 3u) << c.name;
    EXPECT_EQ(timing.from[1], 215'000) << c.name;
    EXPECT_EQ(timing.from[2], 265'000) << c.name;
    EXPECT_TRUE(timing.Lacking(1)) << c.name;
    EXPECT_FALSE(timing.Lacking(2)) << c.name;
    EXPECT_EQ(timing.offsets[1], timing.offsets[0]) << c.name;
    EXPECT_NEAR(timing.offsets[2], -52'500 + c.off, 1) << c.name;
  }
}

// A cut leaves no more than a minute of the film between the last unit placed before the units
// passed over and the first after them, start to start: a way that would leave more passes over
// no scene the reference lacks. Here the twenty units passed over span 110 s of the file from
// the last placed (at 205 s) to the first of the fifteen after them, which bring 45 s where
// their counterparts lie, between the first forty's lines, where the twenty fall on none. Where
// the fifteen's counterparts begin more than a minute after 205 s, the piece after begins
// earlier, at the latest of the twenty that its offset lays within the minute.
TEST(PiecePath, PassesOverUnitsWhereTheCutLeavesAMinuteOfTheFilmAtMost) {
  const struct {
    const char* name;
    double earlier;
    double after_from;  // where the piece after the units passed over begins
  } cases[] = {
      {"the fifteen's first 57.5 s after the last placed", -52'500, 315'000},
      {"62.5 s: the last of the twenty, laid 57.5 s after", -47'500, 310'000},
      {"72.5 s: the last but two, laid 57.5 s after", -37'500, 300'000},
  };
  for (const auto& c : cases) {
    const Timing timing = BestPassingOver(15, 0, 20, c.earlier);
    ASSERT_EQ(timing.pieces(), 3u) << c.name;
    EXPECT_EQ(timing.from[1], 215'000) << c.name;
    EXPECT_TRUE(timing.Lacking(1)) << c.name;
    EXPECT_EQ(timing.from[2], c.after_from) << c.name;
    EXPECT_NEAR(timing.offsets[2], c.earlier, 1) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::align::internal
