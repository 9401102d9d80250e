// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time_stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "testing/error_message.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using namespace std::string_literals;
using enum Direction;

TEST(TwoDigits, PadsSingleDigits) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(59), "59");
}

TEST(FractionText, TakesTheFirstCharacterAndFurtherDigits) {
  const auto fraction = [](std::string_view units) { return FractionText(units); };
  EXPECT_EQ(fraction("062"), "062");
  EXPECT_EQ(fraction("5 7"), "57");
  EXPECT_EQ(fraction("5"), "5");
  EXPECT_EQ(fraction(""), "");
  EXPECT_EQ(fraction(" we"), " ");
  EXPECT_EQ(fraction("-1x"), "-1");
  EXPECT_EQ(fraction("x12"), "x12");
}

TEST(MakeOffsetStamp, WritesThousandthsWithoutLeadingZeros) {
  EXPECT_EQ(MakeOffsetStamp(1, 30, 50), "00:01:30,50");
  EXPECT_EQ(MakeOffsetStamp(0, 0, 0), "00:00:00,0");
  EXPECT_EQ(MakeOffsetStamp(0, 5, 999), "00:00:05,999");
  EXPECT_EQ(MakeOffsetStamp(59, 59, 7), "00:59:59,7");
}

struct ShiftCase {
  std::string stamp;
  std::string offset;
  Direction direction;
  std::string expected;
};

class ShiftStampTable : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftStampTable, GivesTheShiftedStamp) {
  const ShiftCase& c = GetParam();
  EXPECT_EQ(ShiftStamp(c.stamp, c.offset, c.direction), c.expected)
      << c.stamp << (c.direction == kForward ? " + " : " - ") << c.offset;
}

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ShiftStampTable,
    testing::Values(
        // A zero shift changes nothing; the fraction's leading zero stays.
        ShiftCase{"00:00:00,090", "00:00:00,0", kForward, "00:00:00,090"},
        // Carries run through seconds, minutes and hours.
        ShiftCase{"01:59:59,950", "00:00:01,500", kForward, "02:00:01,450"},
        // Hours have no upper limit: thirteen characters.
        ShiftCase{"99:59:59,999", "00:00:00,1", kForward, "100:00:00,000"},
        ShiftCase{"00:00:01,000", "00:00:00,500", kBack, "00:00:00,500"},
        // Borrows through seconds and minutes.
        ShiftCase{"00:01:00,000", "00:00:00,500", kBack, "00:00:59,500"},
        // Borrows reach the hours, which go below zero: the stamp is pinned at zero.
        ShiftCase{"00:00:00,100", "00:00:00,150", kBack, "00:00:00,000"},
        // A stamp that stays at zero exactly is not pinned, nor one just above it.
        ShiftCase{"00:00:01,000", "00:00:01,0", kBack, "00:00:00,000"},
        ShiftCase{"00:00:01,000", "00:00:00,999", kBack, "00:00:00,001"},
        // A short fraction is a whole number of milliseconds: 06 is 6 ms.
        ShiftCase{"00:00:02,06", "00:00:00,0", kForward, "00:00:02,006"},
        ShiftCase{"00:00:05,5", "00:00:00,0", kForward, "00:00:05,005"},
        // Offsets of a full minute's worth of each field.
        ShiftCase{"00:59:59,999", "00:59:59,999", kForward, "01:59:59,998"},
        ShiftCase{"01:59:59,998", "00:59:59,999", kBack, "00:59:59,999"},
        // A field already out of range is corrected once, only in the shift's direction.
        ShiftCase{"00:75:00,000", "00:00:00,0", kForward, "01:15:00,000"},
        ShiftCase{"02:75:00,000", "00:00:00,0", kBack, "02:75:00,000"},
        // Blanks and signs in fields read by the integer rules; rendering pads to two digits.
        ShiftCase{" 0:00:01,000", "00:00:00,0", kForward, "00:00:01,000"},
        ShiftCase{"-5:00:00,000", "00:00:00,0", kForward, "-5:00:00,000"},
        ShiftCase{"x1:xA:00,x12", "00:00:00,0", kForward, "01:10:00,018"},
        // A NUL byte ends the text a field is read from.
        ShiftCase{"00:0\0:00,000"s, "00:00:00,0", kForward, "00:00:00,000"},
        // A negative fraction keeps its sign first and at least two digits: three characters.
        ShiftCase{"00:00:01,-5", "00:00:00,0", kForward, "00:00:01,-05"},
        ShiftCase{"00:00:01,-12", "00:00:00,2", kForward, "00:00:01,-10"},
        // Positions 3, 6 and 9 are not looked at.
        ShiftCase{"00-00-01.000", "00:00:01,0", kForward, "00:00:02,000"}));

// The plain stamp's fast reading takes exactly the windows whose nine digit places hold digits,
// and reads them as the rules do: every byte value put in each digit place of a stamp, and in
// each separator place, which it does not look at.
TEST(ReadPlainStamp, TakesDigitsInTheirPlacesOnlyAndReadsThemAsTheRulesDo) {
  const std::string stamp = "12:34:56,789";
  for (size_t place = 0; place < stamp.size(); ++place) {
    for (int value = 0; value < 256; ++value) {
      std::string window = stamp;
      window[place] = static_cast<char>(value);
      const bool digit_place = place != 2 && place != 5 && place != 8;
      const bool digit = value >= '0' && value <= '9';
      StampFields fields;
      const bool read = ReadPlainStamp(window, fields);
      ASSERT_EQ(read, !digit_place || digit) << "byte " << value << " at " << place;
      if (!read) continue;
      const StampFields by_rules = internal::ReadStampFieldsByTheRules(window);
      EXPECT_EQ(fields.hours, by_rules.hours) << window;
      EXPECT_EQ(fields.minutes, by_rules.minutes) << window;
      EXPECT_EQ(fields.seconds, by_rules.seconds) << window;
      EXPECT_EQ(fields.millis, by_rules.millis) << window;
    }
  }
  StampFields fields;
  EXPECT_TRUE(ReadPlainStamp("99:99:99,999", fields));
  EXPECT_EQ(fields.hours + fields.minutes + fields.seconds, 3 * 99);
  EXPECT_EQ(fields.millis, 999);
  EXPECT_FALSE(ReadPlainStamp("12:34:56,78", fields));
  EXPECT_FALSE(ReadPlainStamp("12:34:56,7890", fields));
}

TEST(ShiftStamp, FirstFieldThatDoesNotReadNamesItselfInTheError) {
  const struct {
    std::string stamp;
    std::string offset;
    std::string message;
  } cases[] = {
      {"ab:00:00,000", "00:00:00,0", "'ab' is not a valid integer value"},
      // The window ended at its comma: the fraction text is empty.
      {"00:00:05,", "00:00:00,0", "'' is not a valid integer value"},
      {"10:30:00, we", "00:00:00,0", "' ' is not a valid integer value"},
      // Minutes before seconds, the stamp before the offset.
      {"00:a1:b2,000", "00:00:00,0", "'a1' is not a valid integer value"},
      {"00:00:00,000", "00:zz:00,0", "'zz' is not a valid integer value"},
      {"00:00:00,zzz", "zz:00:00,0", "'z' is not a valid integer value"},
      {"0:0:00,000", "00:00:00,0", "'0:' is not a valid integer value"},
      {"00:\0"
       "5:00,000"s,
       "00:00:00,0", "'' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorMessage<ConversionError>([&] { ShiftStamp(c.stamp, c.offset, kForward); }),
              c.message)
        << c.stamp;
  }
}

}  // namespace
}  // namespace tarvex
