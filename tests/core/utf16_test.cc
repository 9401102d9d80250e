// SPDX-License-Identifier: GPL-3.0-or-later
// Subtitle files saved as UTF-16 with a byte-order mark are shifted as text of 16-bit units.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"
#include "core/time_stamp.h"
#include "core/utf16_to_utf8.h"
#include "testing/error_message.h"
#include "testing/outcome.h"
#include "testing/plain_pass.h"
#include "testing/random_subtitles.h"
#include "testing/temp_folder.h"
#include "testing/utf16_text.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using enum Direction;

using testing_support::AsUtf16File;

class Utf16File : public testing::TestWithParam<bool> {};

TEST_P(Utf16File, IsShiftedAndWrittenBackInItsByteOrderWithItsMark) {
  const bool little_endian = GetParam();
  const std::string text =
      AsUtf16File(u"1\r\n00:00:01,000 --> 00:00:04,000\nПривет, мир!\r\n", little_endian);
  EXPECT_EQ(ShiftText(text, "00:00:01,0", kForward),
            AsUtf16File(u"1\r\n00:00:02,000 --> 00:00:05,000\r\nПривет, мир!\r\n", little_endian));
}

TEST_P(Utf16File, NamesAFieldThatDoesNotReadInUtf8) {
  const std::string text = AsUtf16File(u"Пр:00:00,000", GetParam());
  EXPECT_EQ(ErrorMessage<ConversionError>([&] { ShiftText(text, "00:00:01,0", kForward); }),
            "'\xD0\x9F\xD1\x80' is not a valid integer value");
}

// Units above 0xFF whose low byte is a digit, a colon or a comma are letters, never part of a
// stamp: read by their low byte, each case below would shift.
TEST_P(Utf16File, UnitsWhoseLowByteIsADigitColonOrCommaAreNoneOfThem) {
  const struct {
    std::u16string_view line;
    std::string error;  // none: the line stays as it is
  } kCases[] = {
      {u"00:00:01,\u0430\u0430\u0430", "'\xD0\xB0' is not a valid integer value"},
      {u"00:00:0\u0431,000", "'0\xD0\xB1' is not a valid integer value"},
      {u"\u0430\u0430:00:01,000", "'\xD0\xB0\xD0\xB0' is not a valid integer value"},
      {u"00\u043A00\u043A01,000 --> 00:00:02\u042C000", ""},
      {u"00:00\u043A01,000", ""},
      {u"12\u043A34:56,789", ""},
  };
  for (const auto& [line, error] : kCases) {
    const std::string file = AsUtf16File(line, GetParam());
    const testing_support::Outcome expected = error.empty() ? testing_support::Outcome{false, file}
                                                            : testing_support::Outcome{true, error};
    EXPECT_EQ(testing_support::OutcomeOf([&] { return ShiftText(file, "00:00:01,0", kForward); }),
              expected)
        << testing_support::Printable(file);
  }
}

TEST_P(Utf16File, ShiftsAsThePlainReferenceInChunksCutAnywhere) {
  const bool little_endian = GetParam();
  std::mt19937 random(little_endian ? 1 : 2);
  for (int round = 0; round < 1500; ++round) {
    const std::u16string units =
        testing_support::WidenToCyrillic(testing_support::RandomSubtitleText(random));
    const StampChange change = testing_support::RandomChange(random);
    // A sample shorter than the text: nothing is held back, and the units reach the line pass
    // in the chunks the bytes were cut in, a unit's two bytes split too.
    const size_t sample = round % 3;
    testing_support::Outcome expected = testing_support::OutcomeOf(
        [&] { return AsUtf16File(plain::ShiftText(units, change, sample), little_endian); });
    const std::string file = AsUtf16File(units, little_endian);
    for (size_t chunk_size : {1, 2, 3, 5, 8, 13, 129}) {
      ASSERT_EQ(testing_support::ShiftInChunks(file, change, chunk_size, sample), expected)
          << "chunk size " << chunk_size << ", " << testing_support::Describe(change)
          << ", text: " << testing_support::Printable(Utf16ToUtf8(units));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Utf16File, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "LittleEndian" : "BigEndian";
                         });

TEST(Utf16Text, WithAnOddNumberOfBytesIsRefused) {
  for (const std::string& text : {std::string("\xFF\xFE"
                                              "1"),
                                  std::string("\xFE\xFF\0"
                                              "1\0",
                                              5)}) {
    EXPECT_THROW(ShiftText(text, "00:00:01,0", kForward), OddUtf16LengthError)
        << testing::PrintToString(text);
  }
}

TEST(Utf16Text, ReportsAStampThatDoesNotReadBeforeAStrayByteAfterIt) {
  // Errors come in the order of the text: the last line's stamp before the byte past its end.
  const std::string text = AsUtf16File(u"5 --> 00:00:02,x", false) + "\x01";
  EXPECT_EQ(ErrorMessage<ConversionError>([&] { ShiftText(text, "00:00:01,0", kForward); }),
            "'x' is not a valid integer value");
}

TEST(Utf16Text, NeedsBothBytesOfTheMark) {
  // A lone FF, or FF followed by anything but FE, is single-byte text; so is a UTF-8 mark.
  EXPECT_EQ(ShiftText("\xFF", "00:00:01,0", kForward), "\xFF");
  EXPECT_EQ(ShiftText("\xFF\n", "00:00:01,0", kForward), "\xFF\r\n");
  EXPECT_EQ(ShiftText("\xEF\xBB\xBF"
                      "00:00:01,000\n",
                      "00:00:01,0", kForward),
            "\xEF\xBB\xBF"
            "00:00:02,000\r\n");
}

class Utf16SubtitleFile : public testing_support::TempFolderTest {};

TEST_F(Utf16SubtitleFile, WithAnOddNumberOfBytesIsLeftAlone) {
  const std::filesystem::path path = folder_ / "film.srt";
  const std::string original = AsUtf16File(u"00:00:01,000\r\n", true) + "\x01";
  WriteFile(path, original);
  EXPECT_THROW(ShiftSubtitleFile(path, "00:00:01,0", kForward), OddUtf16LengthError);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(Utf16SubtitleFile, IsShiftedOnDisk) {
  const std::filesystem::path path = folder_ / "film.srt";
  WriteFile(path, AsUtf16File(u"00:00:01,000 --> 00:00:02,000\r\n", false));
  internal::ShiftSubtitleFile(path, {"00:00:01,0", kForward}, 3);
  EXPECT_EQ(ReadFile(path), AsUtf16File(u"00:00:02,000 --> 00:00:03,000\r\n", false));
}

}  // namespace
}  // namespace tarvex
