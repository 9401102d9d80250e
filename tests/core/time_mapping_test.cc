// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping of stamp times: frame rates, one and two synchronisation points, from a time on.
#include "core/time_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/stamp_change.h"
#include "testing/error_message.h"

namespace tarvex {
namespace {

using enum Direction;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

FrameRate Rate(const char* text) { return *ParseFrameRate(text); }

struct MappingCase {
  const char* name;
  StampChange change;
  std::string line;
  std::string expected;
};

void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.name; }

class MappedLine : public testing::TestWithParam<MappingCase> {};

TEST_P(MappedLine, GivesTheExpectedStampsAndKeepsTheRest) {
  const MappingCase& c = GetParam();
  EXPECT_EQ(ShiftText(c.line, c.change), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, MappedLine,
    testing::Values(
        // 60,000 ms * 25 / 23.976 = 62,562.56 ms: later, as the film runs slower.
        MappingCase{"RateSlower", StampChange(TimeMapping::FrameRates(Rate("25"), Rate("23.976"))),
                    "00:01:00,000 --> 01:30:00,000 x", "00:01:02,563 --> 01:33:50,631 x"},
        // 60,000 ms * 23.976 / 25 = 57,542.4 ms.
        MappingCase{"RateFaster", StampChange(TimeMapping::FrameRates(Rate("23.976"), Rate("25"))),
                    "00:01:00,000", "00:00:57,542"},
        // 1,250 ms * 29.97 / 25 is exactly 1,498.5: a half is rounded up.
        MappingCase{"RateHalf", StampChange(TimeMapping::FrameRates(Rate("29.97"), Rate("25"))),
                    "00:00:01,250", "00:00:01,499"},
        MappingCase{"OnePointLater", StampChange(TimeMapping::Offset(2500)),
                    "00:00:01,000 --> 00:00:02,000", "00:00:03,500 --> 00:00:04,500"},
        MappingCase{"OnePointBelowZero", StampChange(TimeMapping::Offset(-2000)),
                    "00:00:01,000 --> 00:00:04,000", "00:00:00,000 --> 00:00:02,000"},
        MappingCase{"TwoPoints",
                    StampChange(TimeMapping::TwoPoints(kMinute, kMinute + 2 * kSecond, kHour,
                                                       kHour + 2 * kMinute)),
                    "00:01:00,000 --> 01:00:00,000", "00:01:02,000 --> 01:02:00,000"},
        // Past 99 hours the stamp grows by a digit; the second is still found.
        MappingCase{"HoursBeyond99", StampChange(TimeMapping::Offset(kHour)),
                    "99:30:00,000 --> 99:40:00,000 x", "100:30:00,000 --> 100:40:00,000 x"},
        // Fields beyond a clock's range count for what they are, and come back in range; the
        // window ends with the fraction's third character, and what follows it stays.
        MappingCase{"FieldsOutOfRange", StampChange(TimeMapping::Offset(0)),
                    "00:75:00,000 --> 00:00:75,1000", "01:15:00,000 --> 00:01:15,1000"},
        // A short fraction is whole milliseconds; what follows it in the window stays.
        MappingCase{"ShortFraction", StampChange(TimeMapping::Offset(0)),
                    "00:00:05,5 --> 00:00:06,07 x", "00:00:05,005 --> 00:00:06,007 x"},
        // Four hour digits, the most a mapped stamp takes: the tail, ten units past the first
        // colon, starts inside the new stamp, before the arrow, and the second stamp is found.
        MappingCase{"LatestHours", StampChange(TimeMapping::Offset(9999 * kHour - kSecond)),
                    "00:00:01,000 --> 00:00:00,500 x", "9999:00:00,000 --> 9998:59:59,500 x"},
        // From a time on: the first recognised stamp of a line decides for the whole line.
        MappingCase{"BeforeFrom", StampChange("00:00:01,0", kForward).From(2 * kSecond),
                    "00:00:01,999 --> 00:00:09,000", "00:00:01,999 --> 00:00:09,000"},
        MappingCase{"AtFrom", StampChange("00:00:01,0", kForward).From(2 * kSecond),
                    "00:00:02,000 --> 00:00:01,000", "00:00:03,000 --> 00:00:02,000"},
        // The first colon is the label's: the stamp found in the tail is the first recognised.
        MappingCase{"FromByTheTailsStamp", StampChange(TimeMapping::Offset(500)).From(5500),
                    "Note: 00:00:05,000 --> 00:00:06,000", "Note: 00:00:05,000 --> 00:00:06,500"},
        // A line before the start is passed as it is: its second stamp is not read.
        MappingCase{"BeforeFromUnread", StampChange(TimeMapping::Offset(500)).From(5 * kSecond),
                    "00:00:01,000 --> 0a:00:02,000\r\n00:00:05,000 --> 00:00:06,000",
                    "00:00:01,000 --> 0a:00:02,000\r\n00:00:05,500 --> 00:00:06,500"}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

TEST(MappedStamp, ThatDoesNotReadEndsThePassWithTheShiftsMessage) {
  for (const StampChange& change :
       {StampChange(TimeMapping::Offset(0)), StampChange(TimeMapping::Offset(0)).From(kHour)}) {
    EXPECT_EQ(testing_support::ErrorMessage<ConversionError>(
                  [&] { ShiftText("1\r\nat 10:30:00, we left\r\n", change); }),
              "' ' is not a valid integer value");
  }
}

// The window's fixed shift and the same amount as a mapping agree on every stamp in range.
// 9999:59:59,999 is the latest time written; a mapping that would write a later one fails the
// text, whichever stamp it meets it at.
TEST(MappedStamp, PastTheLatestTimeFailsTheText) {
  const int64_t latest = (9999 * kHour) + (59 * kMinute) + (59 * kSecond) + 999;
  const StampChange to_the_latest(TimeMapping::Offset(latest - kSecond));
  EXPECT_EQ(ShiftText("00:00:01,000\r\n", to_the_latest), "9999:59:59,999\r\n");
  for (const char* text : {"00:00:01,001\r\n", "00:00:00,000 --> 00:00:01,001\r\n",
                           "1\r\n00:00:00,500 --> 00:00:00,999\r\n\r\n2\r\n00:00:01,001\r\n"}) {
    EXPECT_EQ(
        testing_support::ErrorMessage<TimeTooLateError>([&] { ShiftText(text, to_the_latest); }),
        "a time past 9999:59:59,999 would be written; nothing was changed")
        << text;
  }
}

TEST(MappedStamp, AnOffsetGivesWhatTheFixedShiftGives) {
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    const auto field = [&random](int top) {
      return std::uniform_int_distribution<int>(0, top)(random);
    };
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d,%03d", field(98), field(59), field(59),
                  field(999));
    const int minutes = field(59);
    const int seconds = field(59);
    const int thousandths = field(999);
    const int64_t amount = minutes * kMinute + seconds * kSecond + thousandths;
    const bool forward = random() % 2 == 0;
    EXPECT_EQ(ShiftText(stamp, StampChange(TimeMapping::Offset(forward ? amount : -amount))),
              ShiftText(stamp, MakeOffsetStamp(minutes, seconds, thousandths),
                        forward ? kForward : kBack))
        << stamp;
  }
}

TEST(TwoPoints, TakesEachOldTimeExactlyToItsNewOne) {
  std::mt19937 random(12);
  const auto time = [&random] {
    return std::uniform_int_distribution<int64_t>(0, 100 * kHour)(random);
  };
  for (int round = 0; round < 20000; ++round) {
    int64_t old_1 = time(), old_2 = time(), new_1 = time(), new_2 = time();
    if (old_1 == old_2 || new_1 == new_2) continue;
    if ((old_1 < old_2) != (new_1 < new_2)) std::swap(new_1, new_2);
    const TimeMapping mapping = TimeMapping::TwoPoints(old_1, new_1, old_2, new_2);
    ASSERT_EQ(mapping.Map(old_1), new_1) << old_1 << "=" << new_1 << " " << old_2 << "=" << new_2;
    ASSERT_EQ(mapping.Map(old_2), new_2) << old_1 << "=" << new_1 << " " << old_2 << "=" << new_2;
  }
}

TEST(TwoPoints, NeedTwoOldTimesAndTheirOrder) {
  EXPECT_THROW(TimeMapping::TwoPoints(kMinute, kMinute, kMinute, 2 * kMinute),
               std::invalid_argument);
  EXPECT_THROW(TimeMapping::TwoPoints(kMinute, 2 * kMinute, kHour, kMinute), std::invalid_argument);
  EXPECT_THROW(TimeMapping::TwoPoints(kMinute, kMinute, kHour, kMinute), std::invalid_argument);
  EXPECT_NO_THROW(TimeMapping::TwoPoints(kHour, kHour, kMinute, 0));  // given in either order
}

// A change is one thing or the other: the window's fixed shift, kept as typed, or a mapped
// timing, whose single mapping is one segment starting where the change does.
TEST(StampChangeKind, IsAFixedShiftOrAMappedTiming) {
  const StampChange shift = StampChange("00:00:01,5", kBack).From(kMinute);
  ASSERT_NE(shift.fixed_shift(), nullptr);
  EXPECT_EQ(shift.mapped_timing(), nullptr);
  EXPECT_EQ(shift.fixed_shift()->offset_stamp, "00:00:01,5");
  EXPECT_EQ(shift.fixed_shift()->direction, kBack);
  EXPECT_EQ(shift.from(), kMinute);

  const StampChange mapped = StampChange(TimeMapping::Offset(kSecond)).From(kHour);
  ASSERT_NE(mapped.mapped_timing(), nullptr);
  EXPECT_EQ(mapped.fixed_shift(), nullptr);
  ASSERT_EQ(mapped.mapped_timing()->segments.size(), 1u);
  EXPECT_EQ(mapped.mapped_timing()->segments.front().from, kHour);
  EXPECT_EQ(mapped.mapped_timing()->first().Map(0), kSecond);
  EXPECT_EQ(mapped.from(), kHour);
  EXPECT_EQ(StampChange(TimeMapping::Offset(0)).from(), std::nullopt);

  const StampChange timing(
      {{kMinute, TimeMapping::Offset(kSecond)}, {kHour, TimeMapping::Offset(0)}});
  ASSERT_NE(timing.mapped_timing(), nullptr);
  EXPECT_EQ(timing.mapped_timing()->segments.size(), 2u);
  EXPECT_EQ(timing.from(), kMinute);
}

// The command line's amount, a number of milliseconds, is a change of its own.
TEST(StampChangeKind, IsAnAmountWithinAStampsRange) {
  const StampChange amount = StampChange(AmountShift{90 * kSecond, kBack});
  ASSERT_NE(amount.amount_shift(), nullptr);
  EXPECT_EQ(amount.fixed_shift(), nullptr);
  EXPECT_EQ(amount.mapped_timing(), nullptr);
  EXPECT_EQ(amount.amount_shift()->millis, 90 * kSecond);
  EXPECT_EQ(amount.amount_shift()->direction, kBack);
  EXPECT_EQ(StampChange("00:00:01,0", kForward).amount_shift(), nullptr);
  EXPECT_THROW(StampChange(AmountShift{-1, kForward}), std::invalid_argument);
  EXPECT_THROW(StampChange(AmountShift{kLatestStampMillis + 1, kForward}), std::invalid_argument);
  EXPECT_NO_THROW(StampChange(AmountShift{kLatestStampMillis, kBack}));
}

TEST(StampChangeKind, TakesSegmentsInOrderOnly) {
  EXPECT_THROW(StampChange(std::vector<MappingSegment>{}), std::invalid_argument);
  EXPECT_THROW(StampChange({{kHour, TimeMapping::Offset(0)}, {kMinute, TimeMapping::Offset(0)}}),
               std::invalid_argument);
  EXPECT_THROW(StampChange({{kHour, TimeMapping::Offset(0)}, {kHour, TimeMapping::Offset(1)}}),
               std::invalid_argument);
}

TEST(FrameRate, ReadsRatesAsWritten) {
  const struct {
    const char* text;
    std::optional<int64_t> numerator;
    int64_t denominator;
  } cases[] = {
      {"25", 25, 1},        {"23.976", 23976, 1000},
      {"29.97", 2997, 100}, {"1000", 1000, 1},
      {"0.001", 1, 1000},   {"1000.001", {}, 0},
      {"0", {}, 0},         {"0.0", {}, 0},
      {"-25", {}, 0},       {"25.", {}, 0},
      {".5", {}, 0},        {"23.9761", {}, 0},
      {"25fps", {}, 0},     {"", {}, 0},
      {"2,5", {}, 0},       {"10000", {}, 0},
  };
  for (const auto& c : cases) {
    const std::optional<FrameRate> rate = ParseFrameRate(c.text);
    ASSERT_EQ(rate.has_value(), c.numerator.has_value()) << c.text;
    if (rate) {
      EXPECT_EQ(rate->numerator, *c.numerator) << c.text;
      EXPECT_EQ(rate->denominator, c.denominator) << c.text;
    }
  }
}

}  // namespace
}  // namespace tarvex
