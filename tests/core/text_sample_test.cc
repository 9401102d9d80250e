// SPDX-License-Identifier: GPL-3.0-or-later
// A file that is not text is refused before anything is written; every text is still shifted.
#include "core/text_sample.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"
#include "testing/utf16_text.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using testing_support::AsUtf16File;
using testing_support::kCue;
using testing_support::kCueOneSecondLater;
using testing_support::kOneSecond;
using testing_support::Widen;

using enum Direction;
// Both the whole-text call and the file call are compared with this message in full, so a change
// of wording in either one fails the test.
const std::string kNotText = "The file is not text; nothing was changed";

// What compressed video, images and archives carry after their headers.
std::string CompressedLooking(size_t size, unsigned seed) {
  // The standard fixes the sequence of mt19937 for a given seed, so each sample has the same bytes
  // on every run and platform.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Keeping the low eight bits lets a byte take any of 256 values. About one in ten is then a
  // stray control, far above the one in a hundred a long text may hold.
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The bytes are a std::string because several samples hold NUL bytes; the name only labels a
// failure through SCOPED_TRACE.
struct Sample {
  const char* name;
  std::string bytes;
};

std::vector<Sample> FilesThatAreNotText() {
  // Each a real header, with a stamp-like window that would not read, then payload.
  const std::string stamp_that_fails = "\r\nab:cd:ef,gh\r\n";
  // Literals with NUL bytes are given their length, which must be kept in step with them, or the
  // string would end at the first NUL. The mp4 literal is split after \x20 because the f of ftyp
  // would otherwise be read as another hex digit. The failing stamp guards the order of work: if
  // stamps were read before the sample was judged, the pass would end with a ConversionError
  // instead.
  return {
      {"matroska", std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01", 13) +
                       "\x42\x82\x88matroska" + stamp_that_fails + CompressedLooking(6000, 1)},
      {"mp4", std::string("\0\0\0\x20"
                          "ftypisom\0\0\x02\0isomiso2avc1mp41",
                          32) +
                  std::string("\0\x01\0\0mdat", 8) + stamp_that_fails + CompressedLooking(6000, 2)},
      {"random bytes", CompressedLooking(200000, 3)},
      {"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29) +
                  CompressedLooking(3000, 4)},
      {"zip", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + CompressedLooking(3000, 5)},
      {"utf-16 random", AsUtf16File(Widen(CompressedLooking(3000, 6)), true)},
  };
}

std::vector<Sample> TextsStillShifted() {
  const std::string cue = kCue;
  // Each text holds the cue, so there is a stamp to look for after the shift. The last sample uses
  // up the allowance of sixteen stray controls exactly.
  return {
      {"windows-1251", cue + "\xcf\xf0\xe8\xe2\xe5\xf2\r\n"},
      {"utf-8", cue + "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n"},
      {"utf-8 with its mark", "\xEF\xBB\xBF" + cue},
      {"utf-16 little-endian", AsUtf16File(Widen(cue), true)},
      {"utf-16 big-endian", AsUtf16File(Widen(cue), false)},
      {"one NUL byte", cue + std::string("a\0b\r\n", 5)},
      {"ending in SUB", cue + "\x1A"},
      {"form feeds", cue + "\f\f\r\n"},
      {"sixteen stray controls in a short text", cue + std::string(16, '\x01')},
  };
}

TEST(TextSample, TheThresholdAllowsSixteenThenOneInAHundred) {
  // The first argument is the number of stray controls, the second the number of units looked at.
  // Sixteen pass even among 20 units; from seventeen on the share decides, so 17 needs 1,700 units
  // and fails at 1,699.
  EXPECT_TRUE(LooksLikeText(16, 20));
  EXPECT_FALSE(LooksLikeText(17, 1000));
  EXPECT_TRUE(LooksLikeText(17, 1700));
  EXPECT_FALSE(LooksLikeText(17, 1699));
  EXPECT_FALSE(LooksLikeText(656, kTextSampleLength));
  EXPECT_TRUE(LooksLikeText(655, kTextSampleLength));
}

TEST(TextSample, OnlyStrayControlsCount) {
  const struct {
    char16_t unit;
    bool stray;
  } cases[] = {
      {0x00, true},  {0x08, true},  {0x09, false}, {0x0A, false},   {0x0D, false},
      {0x0E, true},  {0x19, true},  {0x1A, false}, {0x1B, true},    {0x1F, true},
      {0x20, false}, {0x7F, false}, {0xFF, false}, {0x0401, false},
  };
  // The unit 0x0401 has the low byte 0x01, so it shows that the whole unit is judged and not its
  // low half.
  for (const auto& c : cases) {
    // C++20 deletes the output of a char16_t to a narrow stream; the cast prints its number
    // instead.
    EXPECT_EQ(IsStrayControl(c.unit), c.stray) << static_cast<int>(c.unit);
  }
}

class NotText : public testing_support::TempFolderTest {
 protected:
  std::filesystem::path file() const { return folder_ / "film.mkv"; }
};

TEST_F(NotText, IsRefusedByTheWholeTextCallAndTheFileCallAlikeAndLeftAsItWas) {
  for (const Sample& sample : FilesThatAreNotText()) {
    SCOPED_TRACE(sample.name);
    EXPECT_EQ(ErrorMessage<NotTextError>([&] { ShiftText(sample.bytes, kOneSecond, kForward); }),
              kNotText);
    WriteFile(file(), sample.bytes);
    EXPECT_EQ(ErrorMessage<NotTextError>([&] { ShiftSubtitleFile(file(), kOneSecond, kForward); }),
              kNotText);
    EXPECT_EQ(ReadFile(file()), sample.bytes);
    // The folder must hold the one file and nothing else, so a refused pass may not leave a
    // temporary or half-written file beside it.
    EXPECT_EQ(Names(folder_), std::set<std::string>{"film.mkv"});
  }
}

// A film of any size is refused once its start is read, not after a pass over all of it.
TEST(NotTextStream, IsRefusedAsSoonAsTheSampleIsInAndNothingLeavesBefore) {
  SubtitleStreamShifter shifter(kOneSecond, kForward);
  const std::string film = CompressedLooking(kTextSampleLength, 7);
  std::string out;
  // One byte short of the sample, the shifter must hold everything back without judging it,
  // however many stray controls have come in.
  shifter.AppendShifted(std::string_view(film).substr(0, kTextSampleLength - 1), out);
  EXPECT_EQ(out, "");
  // The last byte completes the sample, so the refusal comes from this very call and does not wait
  // for the finishing one.
  EXPECT_THROW(shifter.AppendShifted(std::string_view(film).substr(kTextSampleLength - 1), out),
               NotTextError);
  EXPECT_EQ(out, "");
}

TEST(StillText, IsShiftedAsBefore) {
  for (const Sample& sample : TextsStillShifted()) {
    SCOPED_TRACE(sample.name);
    std::string shifted;
    // The assignment sits inside the assertion to keep the result for the search below; a throw
    // ends the test here.
    ASSERT_NO_THROW(shifted = ShiftText(sample.bytes, kOneSecond, kForward));
    const bool utf16 = sample.bytes.starts_with("\xFF\xFE") || sample.bytes.starts_with("\xFE\xFF");
    // In UTF-16 the stamp has to be sought in the byte order of the sample, which its first byte
    // tells. The two bytes of the mark are cut off, as they stand only at the start of the file.
    const std::string later_stamp =
        utf16 ? AsUtf16File(Widen("00:00:02,000"), sample.bytes[0] == '\xFF').substr(2)
              : "00:00:02,000";
    EXPECT_NE(shifted.find(later_stamp), std::string::npos);
  }
}

// A long text with its first stray control characters only past the sample is still text.
TEST(StillText, IsJudgedOnItsStartOnly) {
  std::string text;
  while (text.size() < kTextSampleLength) text += kCue;
  text += CompressedLooking(5000, 8);
  // Only the absence of an exception is checked, since single CR or LF bytes in the random tail
  // come out as CR LF.
  EXPECT_NO_THROW(ShiftText(text, kOneSecond, kForward));
  EXPECT_EQ(ShiftText(std::string(kCue) + "\x01\x02", kOneSecond, kForward),
            std::string(kCueOneSecondLater) + "\x01\x02");
}

}  // namespace
}  // namespace tarvex
