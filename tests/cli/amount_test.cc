// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/amount.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/shift_subtitles.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"

namespace tarvex::cli {
namespace {

// Checks how an amount of time typed by a user becomes an offset stamp or a count of milliseconds,
// and which spellings are refused. One parameterized test runs over two tables, pairing each
// amount with its exact stamp or with nullptr for a refusal. Two plain tests then feed such stamps
// to the shift and compare millisecond values, since the stamp's text alone does not show that it
// is read back as meant.
struct AmountCase {
  const char* amount;
  const char* offset_stamp;  // nullptr: not an amount
};

class Amount : public ::testing::TestWithParam<AmountCase> {};

// The amount's time is that of the offset stamp the window would be given for it.
TEST_P(Amount, GivesTheTimeOfTheOffsetStampOrNone) {
  const AmountCase& c = GetParam();
  const std::optional<int64_t> millis = MillisOfAmount(c.amount);
  if (c.offset_stamp == nullptr) {
    EXPECT_EQ(millis, std::nullopt);
  } else {
    EXPECT_EQ(millis, std::optional<int64_t>(MillisOf(ReadStampFields(c.offset_stamp))));
  }
}

// The stamp's fraction is a plain count of milliseconds without padding: 2.5 gives 500, 2.05 gives
// 50 and 2.005 gives 5. The leading field may pass 59 and carries upward, so 75:00 becomes
// 01:15:00.
INSTANTIATE_TEST_SUITE_P(
    Valid, Amount,
    ::testing::Values(AmountCase{"2.5", "00:00:02,500"}, AmountCase{"2,5", "00:00:02,500"},
                      AmountCase{"2.05", "00:00:02,50"}, AmountCase{"2.005", "00:00:02,5"},
                      AmountCase{"0", "00:00:00,0"}, AmountCase{"1:30", "00:01:30,0"},
                      AmountCase{"0:01:30.250", "00:01:30,250"},
                      AmountCase{"1:00:00", "01:00:00,0"}, AmountCase{"90", "00:01:30,0"},
                      AmountCase{"75:00", "01:15:00,0"}, AmountCase{"99:59:59.999", "99:59:59,999"},
                      AmountCase{"007", "00:00:07,0"}));

// The limits from outside: 360000 seconds are 100 hours, one second past 99:59:59; a field after
// the first stops at 59; a fraction has one to three digits.
INSTANTIATE_TEST_SUITE_P(
    Invalid, Amount,
    ::testing::Values(AmountCase{"", nullptr}, AmountCase{"abc", nullptr},
                      AmountCase{"-2", nullptr}, AmountCase{"+2", nullptr},
                      AmountCase{"2.", nullptr}, AmountCase{".5", nullptr},
                      AmountCase{"2.5000", nullptr}, AmountCase{"1:60", nullptr},
                      AmountCase{"1:60:00", nullptr}, AmountCase{"100:00:00", nullptr},
                      AmountCase{"360000", nullptr}, AmountCase{"1:2:3:4", nullptr},
                      AmountCase{"1::2", nullptr}, AmountCase{"2 ", nullptr},
                      AmountCase{"2.5.1", nullptr}, AmountCase{"99999999999999", nullptr}));

// The amount moves a stamp by its time: 2.5 s forward from 1 s is 3.5 s.
TEST(AmountOffset, MovesAStampByItsTime) {
  const auto shifted = [](const char* stamp, const char* amount, Direction direction) {
    return ShiftText(stamp, StampChange(AmountShift{*MillisOfAmount(amount), direction}));
  };
  EXPECT_EQ(shifted("00:00:01,000", "2.5", Direction::kForward), "00:00:03,500");
  EXPECT_EQ(shifted("02:00:00,000", "1:00:00.001", Direction::kBack), "00:59:59,999");
}

// Times for --from and --sync: the same syntax, and a stamp as a file shows it reads as it stands.
TEST(AmountMillis, ReadsAmountsAndStampsAlike) {
  // Here a fraction is decimal, so ",5" is 500 ms, whereas in the offset stamps above it is 5 ms:
  // the two forms are not interchangeable.
  const struct {
    const char* text;
    std::optional<int64_t> millis;
  } cases[] = {
      {"00:21:30,500", 1'290'500},
      {"21:30", 1'290'000},
      {"1:02.5", 62'500},
      {"99:59:59,999", 359'999'999},
      {"0", 0},
      {"00:00:01,5", 1'500},
      {"1:60", std::nullopt},
      {"100:00:00", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MillisOfAmount(c.text), c.millis) << c.text;
}

}  // namespace
}  // namespace tarvex::cli
