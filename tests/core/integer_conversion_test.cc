// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/integer_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "testing/error_message.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using namespace std::string_literals;

struct Success {
  std::string text;
  int32_t value;
};

class ParseIntegerSucceeds : public testing::TestWithParam<Success> {};

TEST_P(ParseIntegerSucceeds, ReadsTheValue) {
  EXPECT_EQ(ParseInteger(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Rules, ParseIntegerSucceeds,
                         testing::Values(
                             // Two-character stamp fields.
                             Success{"07", 7}, Success{" 7", 7}, Success{"-7", -7},
                             Success{"+7", 7}, Success{"x7", 7}, Success{"$7", 7},
                             Success{"xA", 10}, Success{"Xf", 15}, Success{"00", 0},
                             // Fractions.
                             Success{" 12", 12}, Success{"-12", -12}, Success{"x12", 18},
                             Success{"062", 62}, Success{"5", 5},
                             // Leading blanks, leading zeros and the 32-bit bounds.
                             Success{"    42", 42}, Success{"0000000000000000042", 42},
                             Success{"2147483647", 2147483647}, Success{"+2147483647", 2147483647},
                             Success{"-2147483648", -2147483647 - 1}, Success{"-0", 0},
                             // Hexadecimal: eight significant digits read as signed 32 bits.
                             Success{"0x10", 16}, Success{"0X1f", 31}, Success{"$FFFFFFFF", -1},
                             Success{"x80000000", -2147483647 - 1}, Success{"$000000000001", 1},
                             Success{" $7fffffff", 2147483647},
                             // Reading ends at the first NUL byte.
                             Success{"7\0x"s, 7}, Success{"12\0\0"s, 12}));

class ParseIntegerFails : public testing::TestWithParam<std::string> {};

TEST_P(ParseIntegerFails, ThrowsNamingTheWholeText) {
  const std::string& text = GetParam();
  const std::string read = text.substr(0, text.find('\0'));
  EXPECT_EQ(ErrorMessage<ConversionError>([&] { ParseInteger(text); }),
            "'" + read + "' is not a valid integer value");
  int32_t value = 0;
  EXPECT_FALSE(TryParseInteger(text, value));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ParseIntegerFails,
    testing::Values(
        // Nothing to read.
        ""s, " "s, "   "s, "\0"s, "\0007"s,
        // Something after the number, or not a number at all.
        "7 "s, "ab"s, ":7"s, "7:"s, "1,"s, "5 "s, "- 7"s, "+"s, "-"s, "--7"s, "+-7"s, "1.5"s,
        // A sign before a hexadecimal number.
        "-$7"s, "+x7"s, "-0x7"s,
        // Hexadecimal prefixes without digits, bad digits, more than eight significant digits.
        "$"s, "x"s, "X"s, "0x"s, "$G"s, "x7 "s, "$100000000"s,
        // Beyond the 32-bit range.
        "2147483648"s, "+2147483648"s, "-2147483649"s, "99999999999999999999"s));

}  // namespace
}  // namespace tarvex
