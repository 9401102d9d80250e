// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/subtitle_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/stamp_change.h"
#include "core/text_sample.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "testing/error_message.h"
#include "testing/outcome.h"
#include "testing/plain_pass.h"
#include "testing/random_subtitles.h"
#include "testing/utf16_text.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using namespace std::string_literals;

using enum Direction;

struct LineCase {
  std::string line;
  std::string offset;
  Direction direction;
  std::string expected;
};

class ShiftLine : public testing::TestWithParam<LineCase> {};

TEST_P(ShiftLine, RewritesTheStampsItFinds) {
  const LineCase& c = GetParam();
  EXPECT_EQ(ShiftText(c.line, c.offset, c.direction), c.expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ShiftLine,
    testing::Values(
        LineCase{"00:00:00,090 --> 00:00:02,062", "00:00:00,0", kForward,
                 "00:00:00,090 --> 00:00:02,062"},
        LineCase{"00:00:00,090 --> 00:00:02,062", "00:00:01,500", kForward,
                 "00:00:01,590 --> 00:00:03,562"},
        LineCase{"00:00:00,100 --> 00:00:00,200", "00:00:00,150", kBack,
                 "00:00:00,000 --> 00:00:00,050"},
        LineCase{"text 00:00:01,000 --> 00:00:02,000 tail", "00:00:00,5", kForward,
                 "text 00:00:01,005 --> 00:00:02,005 tail"},
        // A short fraction is read as whole milliseconds and written with three digits.
        LineCase{"00:00:05,5", "00:00:00,0", kForward, "00:00:05,005"},
        // The window starts at the second hour digit; the first stays in front.
        LineCase{"100:00:00,000 --> 100:00:01,000", "00:00:01,0", kForward,
                 "100:00:01,000 --> 100:00:02,000"},
        LineCase{" 0:00:01,000 --> 00:00:02,000", "00:00:00,0", kForward,
                 "00:00:01,000 --> 00:00:02,000"},
        // The first colon is the label's; only the stamp found in the tail moves.
        LineCase{"Note: 00:00:01,000 --> 00:00:02,000", "00:00:01,0", kForward,
                 "Note: 00:00:01,000 --> 00:00:03,000"},
        LineCase{"Hello: world", "00:00:01,0", kForward, "Hello: world"},
        LineCase{"Hello: world", "00:00:01,0", kBack, "Hello: world"},
        // Text after a short fraction is kept, the arrow whole.
        LineCase{"00:00:01,5 --> 00:00:02,500", "00:00:00,0", kForward,
                 "00:00:01,005 --> 00:00:02,500"},
        LineCase{"00:00:01,000 --> 00:00:02,50 x", "00:00:00,0", kForward,
                 "00:00:01,000 --> 00:00:02,050 x"},
        // A stamp crossing 99 hours grows to thirteen characters; the second is still found.
        LineCase{"99:59:59,999 --> 99:59:59,999", "00:00:00,1", kForward,
                 "100:00:00,000 --> 100:00:00,000"},
        // At most two stamps in a line.
        LineCase{"00:00:01,000 00:00:02,000 00:00:03,000", "00:00:01,0", kForward,
                 "00:00:02,000 00:00:03,000 00:00:03,000"},
        // Back past the start of the film pins the stamp to zero.
        LineCase{"00:00:01,000 --> 00:00:04,000", "00:00:02,0", kBack,
                 "00:00:00,000 --> 00:00:02,000"},
        // A NUL byte passes like any other byte.
        LineCase{"\0a 00:00:01,000\0"s, "00:00:01,0", kForward, "\0a 00:00:02,000\0"s},
        // Windows cut short by the end of the line are no stamps.
        LineCase{"12:34", "00:00:01,0", kForward, "12:34"},
        LineCase{":", "00:00:01,0", kForward, ":"},
        LineCase{"a:b:c", "00:00:01,0", kForward, "a:b:c"}));

// The usual timing line, whole with its CR LF, is changed at once rather than window by window;
// a separator out of place in either stamp must leave that stamp to the windows, which do not
// find it.
TEST(ShiftText, TimingLineWithASeparatorOutOfPlaceHasOnlyTheStampsTheWindowsFind) {
  const struct {
    std::string line;
    std::string expected;
  } kCases[] = {
      {"00:00:01,000 --> 00:00:02,000", "00:00:02,000 --> 00:00:03,000"},
      {"00:00:01,000 --> 00x00:02,000", "00:00:02,000 --> 00x00:02,000"},
      {"00:00:01,000 --> 00:00x02,000", "00:00:02,000 --> 00:00x02,000"},
      {"00:00:01,000 --> 00:00:02.000", "00:00:02,000 --> 00:00:02.000"},
      {"00x00:01,000 --> 00:00:02,000", "00x00:01,000 --> 00:00:03,000"},
      {"00:00x01,000 --> 00:00:02,000", "00:00x01,000 --> 00:00:03,000"},
      {"00:00:01.000 --> 00:00:02,000", "00:00:01.000 --> 00:00:03,000"},
  };
  for (const auto& [line, expected] : kCases) {
    EXPECT_EQ(ShiftText(line + "\r\n", "00:00:01,0", kForward), expected + "\r\n") << line;
  }
}

TEST(ShiftText, StampThatDoesNotReadEndsThePass) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"at 10:30:00, we left", "' ' is not a valid integer value"},
      {"1\r\n00:00:05,\r\n", "'' is not a valid integer value"},
      // A colon at the start puts itself into the hour field.
      {":x:00:00,000", "':x' is not a valid integer value"},
      {"00:00:01,000 --> 0a:00:02,000", "'0a' is not a valid integer value"},
      // A byte beyond ASCII is named as it stands in the file.
      {"00:00:01,000 --> 0\xa7:00:02,000", "'0\xa7' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorMessage<ConversionError>([&] { ShiftText(c.text, "00:00:01,0", kForward); }),
              c.message)
        << c.text;
  }
}

TEST(ShiftText, EveryLineBreakBecomesCrLfAndTheLastIsKeptOrNot) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"one line\n", "one line\r\n"},
      {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
      {"\n\r", "\r\n\r\n"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {"1\n2\n\n", "1\r\n2\r\n\r\n"},
      {"\xcf\xf0\xe8\xe2\xe5\xf2\r", "\xcf\xf0\xe8\xe2\xe5\xf2\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShiftText(c.in, "00:00:00,0", kForward), c.out);
  }
}

TEST(ShiftText, ShiftsAWholeCue) {
  const std::string cue = "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n\r\n";
  EXPECT_EQ(ShiftText(cue, MakeOffsetStamp(0, 2, 500), kForward),
            "1\r\n00:00:03,500 --> 00:00:06,500\r\nHello\r\n\r\n");
}

// Random texts, with random changes, cut into chunks anywhere give what the plain reference gives.
// The sample judged is shorter than the text, so that nothing is held back and every chunk reaches
// the line pass as it was cut: lines, CR LF pairs, windows and stamps are split at every place.
TEST(SubtitleStreamShifter, ChunksCutAnywhereGiveWhatThePlainReferenceGives) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 3000; ++round) {
    // Some texts span several of the blocks the pass looks at at once.
    const int most_parts = round % 4 == 0 ? 400 : 40;
    const std::string text = testing_support::RandomSubtitleText(random, most_parts);
    const StampChange change = testing_support::RandomChange(random);
    const size_t sample = round % 3;
    const testing_support::Outcome expected =
        testing_support::OutcomeOf([&] { return plain::ShiftText(text, change, sample); });
    const auto in_chunks = [&](std::span<const size_t> sizes) {
      return testing_support::ShiftInChunks(text, change, sizes, sample);
    };
    const auto context = [&] {
      std::string said = testing_support::Describe(change);
      said += ", text: ";
      said += testing_support::Printable(text);
      return said;
    };
    // In two chunks, cut at every place of a short text.
    if (text.size() <= 200) {
      for (size_t cut = 1; cut < text.size(); ++cut) {
        const size_t sizes[] = {cut, text.size()};
        ASSERT_EQ(in_chunks(sizes), expected) << "cut at " << cut << ", " << context();
      }
    }
    for (size_t chunk_size : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{11},
                              size_t{13}, size_t{64}, size_t{65}, text.size() + 1}) {
      const size_t sizes[] = {chunk_size};
      ASSERT_EQ(in_chunks(sizes), expected) << "chunk size " << chunk_size << ", " << context();
    }
    // Chunks of changing sizes, empty ones among them.
    std::vector<size_t> sizes(1 + random() % 8);
    for (size_t& size : sizes) size = random() % 16;
    sizes.push_back(1 + random() % 16);
    ASSERT_EQ(in_chunks(sizes), expected)
        << "chunks " << testing::PrintToString(sizes) << ", " << context();
  }
}

// An amount in milliseconds shifts as the window's fixed shift by the offset stamp of its time
// does, byte for byte and error for error, whatever the stamps' fields hold, cut anywhere.
TEST(SubtitleStreamShifter, AnAmountShiftsAsTheOffsetStampOfItsTime) {
  std::mt19937 random(20270104);
  for (int round = 0; round < 3000; ++round) {
    // Stamps whose fields run past a clock's, signed, blank or hexadecimal among them, which
    // the one carry or borrow of each field tells from a time.
    static constexpr const char* kOddStamps[] = {"00:00:99,000", "00:75:00,000", "00:-1:05,-99",
                                                 "00: 5:x9,000", "-1:00:00,000", "00:59:59,999"};
    std::string text;
    for (int line = static_cast<int>(random() % 4); line > 0; --line) {
      text += kOddStamps[random() % 6];
      text += " --> ";
      text += kOddStamps[random() % 6];
      text += "\r\n";
    }
    text += testing_support::RandomSubtitleText(random, round % 4 == 0 ? 400 : 40);
    const int64_t millis = testing_support::RandomAmount(random);
    const Direction direction = testing_support::RandomDirection(random);
    StampChange amount(AmountShift{millis, direction});
    StampChange offset(testing_support::OffsetStampOf(millis), direction);
    if (random() % 3 == 0) {
      const int64_t from = std::uniform_int_distribution<int64_t>(0, 400'000)(random);
      amount.From(from);
      offset.From(from);
    }
    const testing_support::Outcome expected =
        testing_support::OutcomeOf([&] { return plain::ShiftText(text, offset, 0); });
    for (const size_t chunk_size : {size_t{1}, size_t{7}, text.size() + 1}) {
      ASSERT_EQ(testing_support::ShiftInChunks(text, amount, chunk_size, 0),
                testing_support::ShiftInChunks(text, offset, chunk_size, 0))
          << testing_support::Describe(amount) << ", text: " << testing_support::Printable(text);
    }
    ASSERT_EQ(testing_support::ShiftInChunks(text, amount, text.size() + 1, 0), expected)
        << testing_support::Describe(amount) << ", text: " << testing_support::Printable(text);
  }
}

// The pass counts the stamps it sets to zero, their new time falling before the start, on every
// path that pins one: the window rule's fields and mapping, UTF-16, the formats' usual clock,
// their times in milliseconds, hundredths and past 2^31 ms, the fixed shift and the amount; and
// not a stamp of a line before the change's start, nor one that lands on zero exactly.
TEST(SubtitleStreamShifter, CountsTheStampsItPins) {
  const std::string srt =
      "1\r\n00:00:01,000 --> 00:00:06,000\r\nA\r\n\r\n"
      "2\r\n00:00:02,000 --> 00:00:05,000\r\nB\r\n";
  const std::string vtt = "WEBVTT\n\n00:01.000 --> 00:06.000\nA\n\n00:02.000 --> 00:05.000\nB\n";
  const std::string ass =
      "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,0:00:06.00,x\n"
      "Dialogue: 0,0:00:02.00,0:00:05.00,y\n";
  const std::string far = "WEBVTT\n\n1000:00:01.000 --> 1000:00:06.000\nA\n";
  const StampChange back("00:00:05,0", kBack);
  const StampChange amount_back(AmountShift{5000, kBack});
  const StampChange mapped_back(TimeMapping::Offset(-5000));
  const struct {
    const char* name;
    std::string text;
    StampChange change;
    uint64_t pinned;
  } cases[] = {
      {"window rule, fields", srt, back, 2},
      {"window rule, amount", srt, amount_back, 2},
      {"window rule, mapping", srt, mapped_back, 2},
      {"window rule, from the second line", srt, StampChange(back).From(2000), 1},
      {"window rule, forward", srt, StampChange("00:00:05,0", kForward), 0},
      {"UTF-16", testing_support::AsUtf16File(testing_support::Widen(srt), true), back, 2},
      {"WebVTT, clock", vtt, back, 2},
      {"WebVTT, amount", vtt, amount_back, 2},
      {"WebVTT, mapping", vtt, mapped_back, 2},
      {"ASS, clock", ass, back, 2},
      {"ASS, mapping in hundredths", ass, mapped_back, 2},
      {"past 2^31 ms, fixed shift", far, StampChange(AmountShift{kLatestStampMillis, kBack}), 2},
      {"past 2^31 ms, mapping", far, StampChange(TimeMapping::Offset(-3'600'002'000)), 1},
  };
  for (const auto& c : cases) {
    SubtitleStreamShifter shifter(c.change, kTextSampleLength, Reading::kByContent);
    std::string out;
    shifter.AppendShifted(c.text, out);
    shifter.AppendFinished(out);
    EXPECT_EQ(shifter.stamps_pinned(), c.pinned) << c.name << ": " << out;
  }
}

// The count is each pass's own: two shifts fed in turn on one thread count apart.
TEST(SubtitleStreamShifter, CountsItsOwnPinsBesideAnotherPass) {
  const std::string pins = "00:00:01,000 --> 00:00:02,000\r\n";
  const std::string keeps = "00:00:09,000 --> 00:00:10,000\r\n";
  SubtitleStreamShifter first("00:00:05,0", kBack, 0);
  SubtitleStreamShifter second("00:00:05,0", kBack, 0);
  for (int i = 0; i < 3; ++i) {
    first.Shift(pins);
    second.Shift(keeps);
  }
  first.Finish();
  second.Finish();
  EXPECT_EQ(first.stamps_pinned(), 6u);
  EXPECT_EQ(second.stamps_pinned(), 0u);
}

// The places where the end of a chunk troubles the pass, each text cut at every unit: a CR LF
// pair, a stamp, a colon that decides where a window starts, a short fraction.
// A chunk that ends on the last units of a timing line, or just before them, must not be read
// past its end, even where the buffer behind it still holds the break of an earlier line: the
// first chunk is a whole timing line, the second ends at each of the next line's last units.
TEST(SubtitleStreamShifter, AChunkEndingOnATimingLinesLastUnitsIsReadNoFurther) {
  const std::string line = "00:00:01,000 --> 00:00:02,000\r\n";
  const std::string text = line + line + "x";
  const StampChange change("00:00:01,0", kForward);
  const testing_support::Outcome expected{false, ShiftText(line, "00:00:01,0", kForward) +
                                                     ShiftText(line, "00:00:01,0", kForward) + "x"};
  for (size_t second = line.size() - 6; second <= line.size() + 1; ++second) {
    const size_t sizes[] = {line.size(), second, text.size()};
    EXPECT_EQ(testing_support::ShiftInChunks(text, change, sizes, 0), expected)
        << "second chunk of " << second;
  }
}

TEST(SubtitleStreamShifter, ACutAnywhereGivesWhatTheUncutTextGives) {
  const std::string texts[] = {
      "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n\r\n",
      "ab 12:34:56,789 x\n",
      "Note: 00:00:01,5 --> 00:00:02,000\r",
      "99:59:59,999 --> 99:59:59,999\r\n",
      "a\r\rb\n\rc\r\n",
  };
  for (const std::string& text : texts) {
    const std::string whole = ShiftText(text, "00:00:01,500", kForward);
    for (size_t cut = 1; cut < text.size(); ++cut) {
      const size_t sizes[] = {cut, text.size()};
      EXPECT_EQ(testing_support::ShiftInChunks(text, {"00:00:01,500", kForward}, sizes, 0),
                (testing_support::Outcome{false, whole}))
          << "cut at " << cut << " of " << testing_support::Printable(text);
    }
  }
}

// The point of streaming: once the start of the text has been judged, what each chunk gives
// leaves at once, and only a few units wait for the next chunk.
TEST(SubtitleStreamShifter, GivesOutputAsChunksComeInOnceTheSampleIsJudged) {
  std::string text;
  while (text.size() < 6 * kTextSampleLength)
    text += "1\r\n00:00:01,000 --> 00:00:04,000\r\nHi\r\n\r\n";
  constexpr size_t kChunk = 4096;
  SubtitleStreamShifter shifter("00:00:01,0", kForward);
  size_t fed = 0;
  size_t given = 0;
  for (size_t at = 0; at < text.size(); at += kChunk) {
    const std::string_view chunk = std::string_view(text).substr(at, kChunk);
    fed += chunk.size();
    given += shifter.Shift(chunk).size();
    if (fed < kTextSampleLength) {
      EXPECT_EQ(given, 0u) << "before the sample is complete, at " << fed;
    } else {
      EXPECT_GE(given + kStampWindow, fed) << "at " << fed;
    }
  }
  given += shifter.Finish().size();
  EXPECT_EQ(given, text.size());
}

TEST(SubtitleStreamShifter, CrAtTheEndOfOneChunkAndLfAtTheStartOfTheNextAreOneBreak) {
  SubtitleStreamShifter shifter("00:00:01,0", kForward, /*sample_length=*/0);
  std::string out;
  shifter.AppendShifted("00:00:01,000\r", out);
  EXPECT_EQ(out, "00:00:02,000") << "the CR waits for what follows it";
  shifter.AppendShifted("\n00:00:02,000\r", out);
  shifter.AppendShifted("\r", out);
  shifter.AppendFinished(out);
  EXPECT_EQ(out, "00:00:02,000\r\n00:00:03,000\r\n\r\n");
}

TEST(ShiftStamp, ForwardThenBackIsTheIdentityForStampsThatStayAboveZero) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    auto field = [&random](int top) { return std::uniform_int_distribution<int>(0, top)(random); };
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d,%03d", field(98), field(59), field(59),
                  field(999));
    const std::string offset = MakeOffsetStamp(field(59), field(59), field(999));
    EXPECT_EQ(ShiftStamp(ShiftStamp(stamp, offset, kForward), offset, kBack), stamp)
        << stamp << " by " << offset;
  }
}

}  // namespace
}  // namespace tarvex
