// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/utf16_to_utf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tarvex {
namespace {

// Checks the conversion of UTF-16 units to UTF-8 bytes through a table of named cases, each run as
// its own test, from empty text to surrogate halves without a partner.
struct Conversion {
  const char* name;
  std::u16string units;
  std::string utf8;
};

class Utf16ToUtf8Test : public testing::TestWithParam<Conversion> {};

TEST_P(Utf16ToUtf8Test, WritesEachCharacterInItsForm) {
  EXPECT_EQ(Utf16ToUtf8(GetParam().units), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Utf16ToUtf8Test,
    testing::Values(
        Conversion{"empty", u"", ""}, Conversion{"one byte", u"x7", "x7"},
        Conversion{"two bytes", u"\u041f\u0440", "\xD0\x9F\xD1\x80"},
        Conversion{"three bytes", u"\u20ac", "\xE2\x82\xAC"},
        Conversion{"four bytes, from a pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        Conversion{"a lone high half", std::u16string(1, char16_t{0xD83D}) + u"a",
                   "\xEF\xBF\xBD"
                   "a"},
        Conversion{"a lone low half", std::u16string(1, char16_t{0xDE00}), "\xEF\xBF\xBD"},
        Conversion{"halves the wrong way round", std::u16string{char16_t{0xDE00}, char16_t{0xD83D}},
                   "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<Conversion>& info) {
      // Test names may not hold blanks or commas: "two bytes" becomes "twobytes". Names must still
      // differ once stripped.
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
      }
      return name;
    });

}  // namespace
}  // namespace tarvex
