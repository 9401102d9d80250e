// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex::align {
namespace {

SubtitleCue Event(int64_t start, int64_t end, std::string text, std::string style = "Default") {
  return {{start, end}, std::move(text), std::move(style)};
}

// Signs do not vote: an event of a sign's style, a drawing, an animated sign's run of one-frame
// events; lines do, those said again and again among them, and styles whose names merely begin
// alike.
TEST(Dialogue, LeavesTypesettingOut) {
  std::vector<SubtitleCue> cues = {
      Event(1'000, 3'000, "A line"),
      Event(4'000, 6'000, "EXIT", "Signs"),
      Event(4'000, 6'000, "Next week", "TS-Title"),
      Event(4'000, 6'000, "Shop", "typesetting"),
      Event(7'000, 9'000, "{\\p1}m 0 0 l 100 0 100 100{\\p0}", "Default"),
      Event(10'000, 12'000, "Run!"),
      Event(12'500, 14'500, "Run!"),
      Event(15'000, 17'000, "Run!"),
      Event(18'000, 20'000, "Tsk.", "Tsundere"),
  };
  // A sign animated a frame at a time, each frame's position its own.
  for (int frame = 0; frame < 24; ++frame) {
    cues.push_back(Event(30'000 + 42 * frame, 30'042 + 42 * frame,
                         "{\\pos(" + std::to_string(100 + frame) + ",200)}CLOSED"));
  }
  // Two short events of one text are not yet a sign's run.
  cues.push_back(Event(40'000, 40'400, "Hm?"));
  cues.push_back(Event(40'500, 40'900, "Hm?"));
  // Three are: the shortest run a sign's animation makes.
  for (int frame = 0; frame < 3; ++frame) {
    cues.push_back(Event(50'000 + 100 * frame, 50'100 + 100 * frame, "{\\fad(0,50)}EXIT"));
  }
  EXPECT_EQ(DialogueSpans(cues), (std::vector<CueSpan>{{1'000, 3'000},
                                                       {10'000, 12'000},
                                                       {12'500, 14'500},
                                                       {15'000, 17'000},
                                                       {18'000, 20'000},
                                                       {40'000, 40'400},
                                                       {40'500, 40'900}}));
}

// A run of one text is an animated sign where each of its events lasts a second at most and
// each follows the last's end within a fifth of a second, three of them at least.
TEST(Dialogue, TakesARunForASignByItsEventsLengthsAndGaps) {
  const struct {
    const char* name;
    int64_t length, gap;
    int events;
    bool sign;
  } cases[] = {
      {"a second each, a fifth of a second apart", 1'000, 200, 3, true},
      {"half a second each, touching", 500, 0, 3, true},
      {"a tenth of a second each, a tenth apart", 100, 100, 6, true},
      {"a millisecond over a second each", 1'001, 200, 3, false},
      {"two seconds each", 2'000, 0, 3, false},
      {"a millisecond over a fifth of a second apart", 1'000, 201, 3, false},
      {"half a second apart", 400, 500, 4, false},
      {"two of them", 400, 0, 2, false},
  };
  for (const auto& c : cases) {
    std::vector<SubtitleCue> cues = {Event(1'000, 3'000, "A line")};
    for (int k = 0; k < c.events; ++k) {
      const int64_t start = 10'000 + k * (c.length + c.gap);
      cues.push_back(Event(start, start + c.length, "CLOSED"));
    }
    const size_t spans = DialogueSpans(cues).size();
    EXPECT_EQ(spans, c.sign ? 1u : 1u + static_cast<size_t>(c.events)) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::align
