// SPDX-License-Identifier: GPL-3.0-or-later
// The formats tarvex-shift reads by content: SRT in its variants, WebVTT and ASS/SSA.
#include "core/subtitle_format.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/cue_reader.h"
#include "core/errors.h"
#include "core/internal/formats/format_list.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "testing/outcome.h"
#include "testing/plain_formats.h"
#include "testing/random_subtitles.h"
#include "testing/utf16_text.h"

namespace tarvex {
namespace {

using enum SubtitleFormat;
using testing_support::Outcome;
using testing_support::OutcomeOf;

// Checks that a subtitle format is told from the start of a text and that shifting by content
// changes only the stamps that format defines. Fixed cases go through SubtitleStreamShifter, which
// takes the text by AppendShifted and ends with AppendFinished, and are compared with text written
// out by hand. Random and altered texts go through ShiftInChunks and are compared with
// plain::ShiftFormatText. The cue reader is then held against the shift, as both have to agree on
// which lines are cues.
TEST(DetectSubtitleFormat, TellsTheFormatFromTheStart) {
  // WEBVTT has to be in capitals and end there or be followed by a break or a space, while [Script
  // Info] may be in either case with blank lines before it. A first timing line with two-digit
  // hours, a comma and three digits, from the line's start, is kSrt; a one-digit hour, a dot, a
  // short fraction or a leading space makes it kSrtVariant. Coordinates after the stamps do not
  // count, and a text that matches nothing is kSrt.
  const struct {
    std::string start;
    SubtitleFormat format;
  } kCases[] = {
      {"WEBVTT\n\n00:01.000 --> 00:02.000\n", kWebVtt},
      {"\xEF\xBB\xBFWEBVTT - a description\r\n", kWebVtt},
      {"WEBVTT", kWebVtt},
      {"webvtt\n", kSrt},
      {"WEBVTTX\n", kSrt},
      {"[Script Info]\r\nScriptType: v4.00+\r\n", kAss},
      {"\n  [script info]  \n", kAss},
      {"Title: x\n[Script Info]\n", kSrt},
      {"1\r\n00:00:01,000 --> 00:00:02,000\r\n", kSrt},
      {"1\r\n0:00:01,000 --> 0:00:02,000\r\n", kSrtVariant},
      {"1\n00:00:01.000 --> 00:00:02.000\n", kSrtVariant},
      {"1\n00:00:01,5 --> 00:00:02,500\n", kSrtVariant},
      {"1\n 00:00:01,000 --> 00:00:02,000\n", kSrtVariant},
      {"1\n00:00:01,000 --> 00:00:02,000 X1:1 X2:2\n", kSrt},
      {"Hello\nworld\n", kSrt},
      {"", kSrt},
  };
  for (const auto& [start, format] : kCases) {
    EXPECT_EQ(DetectSubtitleFormat(start), format) << start;
    // In UTF-16 the mark is U+FEFF, one unit.
    std::u16string units;
    if (start.starts_with("\xEF\xBB\xBF")) {
      units.push_back(u'\uFEFF');
      units.append(testing_support::Widen(start.substr(3)));
    } else {
      units = testing_support::Widen(start);
    }
    EXPECT_EQ(DetectSubtitleFormat(units), format) << start;
  }
}

// What a format's home must provide (core/internal/formats/format_home.h): each in the list is
// checked where it is written; one short of a cue reader, or whose locator takes lines of
// another unit, is none.
struct HomeWithoutCueReader {
  static constexpr std::array kFormats = {kAss};
  static constexpr std::string_view kName = "none";
  static constexpr bool kFallback = false;
  template <typename CodeUnit>
  static std::optional<SubtitleFormat> Detect(std::basic_string_view<CodeUnit>) {
    return std::nullopt;
  }
  template <typename CodeUnit>
  using Locator = internal::AssLocator<CodeUnit>;
};
// Has a cue reader, so the locator is all it falls short on: it is AssLocator<char> for each unit,
// and for 16-bit text would take lines of the wrong type.
struct HomeWithOneLocator : HomeWithoutCueReader {
  template <typename CodeUnit>
  using Locator = internal::AssLocator<char>;
  template <typename CodeUnit>
  using CueReader = internal::AssCueReader<CodeUnit>;
};
// The same base with only the cue reader added. That it passes shows the two homes above are
// refused for their own gap and not for something in the base.
struct HomeOfItsParts : HomeWithoutCueReader {
  template <typename CodeUnit>
  using CueReader = internal::AssCueReader<CodeUnit>;
};
static_assert(!internal::SubtitleFormatHome<HomeWithoutCueReader>);
static_assert(!internal::SubtitleFormatHome<HomeWithOneLocator>);
static_assert(internal::SubtitleFormatHome<HomeOfItsParts>);

// A whole text shifted as tarvex-shift reads it, its format told from its content.
Outcome ShiftByContent(const std::string& text, const StampChange& change) {
  return OutcomeOf([&] {
    SubtitleStreamShifter shifter(change, kTextSampleLength, Reading::kByContent);
    std::string out;
    shifter.AppendShifted(text, out);
    // Has to come last: a last line without a break is held until the text is known to be over.
    shifter.AppendFinished(out);
    return out;
  });
}

struct FormatCase {
  const char* name;
  StampChange change;
  std::string text;
  std::string expected;  // or the error message, where `fails`
  bool fails = false;
};

// GoogleTest finds this by the argument's type and shows a case by its name instead of its raw
// bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FormatText : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatText, ChangesOnlyTheStampsInTheirOwnForm) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(ShiftByContent(c.text, c.change), (Outcome{c.fails, c.expected}));
}

// The quarter second shows rounding at each width: 01.5 gives 2.75 and so 02.8, 02,25 gives 03,50,
// and 9:59:59.99 gives 10:00:01.24, one hour digit wider.
const StampChange kLater("00:00:01,250", Direction::kForward);
// Longer than the first stamp it meets: 0:00:01,000 less two seconds stops at 0:00:00,000, while
// 0:00:03,000 goes to 0:00:01,000.
const StampChange kEarlier("00:00:02,0", Direction::kBack);
// Carries through the fields: 0:75:59.900 is 1:15:59.900, and 59:59 more makes 2:15:58.900.
const StampChange kMuchLater("00:59:59,000", Direction::kForward);
// Multiplies a time by 25 / 23.976, so 60 seconds become 62.5626, written 1:02.563 in thousandths
// and 1:02.56 in hundredths.
const StampChange kSlower(TimeMapping::FrameRates({25, 1}, {23976, 1000}));
const StampChange kLaterFromOneMinute = StampChange(kLater).From(60'000);

// SRT output has CR LF breaks even where the input has LF. Each stamp keeps its dot or comma, its
// number of fraction digits and the spaces around it, and its hours grow wider only when they need
// to.
INSTANTIATE_TEST_SUITE_P(
    Srt, FormatText,
    testing::Values(
        FormatCase{"OneDigitHours", kLater, "1\n0:00:01,000 --> 0:00:02,000\nHi\n",
                   "1\r\n0:00:02,250 --> 0:00:03,250\r\nHi\r\n"},
        FormatCase{"Dot", kLater, "00:00:01.000 --> 00:00:02.000\r\n",
                   "00:00:02.250 --> 00:00:03.250\r\n"},
        // A fraction of one or two digits is tenths or hundredths, rounded once to them.
        FormatCase{"ShortFractions", kLater, "00:00:01.5 --> 00:00:02,25\n",
                   "00:00:02.8 --> 00:00:03,50\r\n"},
        FormatCase{"Coordinates", kLater,
                   "  0:00:01.000-->0:00:02.000  X1:100 X2:200 Y1:1 Y2:2\r\n",
                   "  0:00:02.250-->0:00:03.250  X1:100 X2:200 Y1:1 Y2:2\r\n"},
        FormatCase{"PastTenHours", kLater, "9:59:59,000 --> 10:00:00,000\n",
                   "10:00:00,250 --> 10:00:01,250\r\n"},
        // Fields past their clock's range are read as the time they add up to.
        FormatCase{"MinutesAndSecondsPastSixty", kMuchLater, "0:75:59.900 --> 0:00:99.000\n",
                   "2:15:58.900 --> 1:01:38.000\r\n"},
        FormatCase{"BelowZero", kEarlier, "0:00:01,000 --> 0:00:03,000\n",
                   "0:00:00,000 --> 0:00:01,000\r\n"},
        FormatCase{"Mapped", kSlower, "0:01:00.000 --> 1:30:00.000\n",
                   "0:01:02.563 --> 1:33:50.631\r\n"},
        // Only timing lines: a text line with a stamp in it stays as it is.
        FormatCase{"TextLines", kLater, "0:00:01,000 --> 0:00:02,000\nat 10:30:00, we left\n",
                   "0:00:02,250 --> 0:00:03,250\r\nat 10:30:00, we left\r\n"},
        // The usual form, told apart, gives the window's bytes: its text lines too.
        FormatCase{"UsualIsTheWindows", kLater, "00:00:01,000 --> 00:00:02,000\nat 10:30:00,5\n",
                   "00:00:02,250 --> 00:00:03,250\r\nat 10:30:01,255\r\n"}));

// WebVTT keeps the breaks it was given, lone CR too. A timing line right under WEBVTT, with no
// blank line between, belongs to the header and is not shifted; nor are the stamps of a NOTE.
// Stamps without hours gain them when they pass an hour: 59:59.000 becomes 01:00:00.250.
INSTANTIATE_TEST_SUITE_P(
    WebVtt, FormatText,
    testing::Values(
        FormatCase{
            "CueAndItsText", kLater,
            "WEBVTT\n\nintro\n00:01.000 --> 00:02.500 align:start line:0\nHi <00:01.500>you\n",
            "WEBVTT\n\nintro\n00:02.250 --> 00:03.750 align:start line:0\nHi "
            "<00:02.750>you\n"},
        FormatCase{"HoursAddedPastAnHour", kLater, "WEBVTT\r\n\r\n59:59.000 --> 01:00:00.000\r\n",
                   "WEBVTT\r\n\r\n01:00:00.250 --> 01:00:01.250\r\n"},
        FormatCase{"BlocksLeftAsTheyAre", kLater,
                   "WEBVTT\n00:01.000 --> 00:02.000\n\nNOTE 00:01.000 --> 00:02.000\n\n"
                   "STYLE\n::cue { color: red }\n\nREGION\nid:x\n",
                   "WEBVTT\n00:01.000 --> 00:02.000\n\nNOTE 00:01.000 --> 00:02.000\n\n"
                   "STYLE\n::cue { color: red }\n\nREGION\nid:x\n"},
        FormatCase{"LoneCrBreaksKept", kLater, "WEBVTT\r\r00:01.000 --> 00:02.000\rA\r",
                   "WEBVTT\r\r00:02.250 --> 00:03.250\rA\r"},
        FormatCase{
            "FromAMinute", kLaterFromOneMinute,
            "WEBVTT\n\n00:59.999 --> 01:01.000\nx <01:00.500>\n\n01:00.000 --> 01:01.000\n",
            "WEBVTT\n\n00:59.999 --> 01:01.000\nx <01:01.750>\n\n01:01.250 --> 01:02.250\n"}));

// ASS times are fields found by position: the Format line gives the places of Start and End, and
// without one they are the second and third fields. Later fields may hold text that looks like a
// stamp, as in "Hi, 0:00:01.00", and are left alone. Lines outside [Events] stay as they are, and
// Comment lines shift as Dialogue lines do.
INSTANTIATE_TEST_SUITE_P(
    Ass, FormatText,
    testing::Values(
        FormatCase{"Events", kLater,
                   "[Script Info]\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Text\r\n"
                   "Dialogue: 0,0:00:01.00,0:00:02.50,Hi, 0:00:01.00\r\n"
                   "Comment: 0,9:59:59.99,0:00:03.00,x\r\n",
                   "[Script Info]\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Text\r\n"
                   "Dialogue: 0,0:00:02.25,0:00:03.75,Hi, 0:00:01.00\r\n"
                   "Comment: 0,10:00:01.24,0:00:04.25,x\r\n"},
        FormatCase{"FormatInAnotherOrder", kLater,
                   "[Script Info]\n[Events]\nformat: End, Layer, Text, Start\n"
                   "Dialogue: 0:00:02.00 , 0, Hi, 0:00:01.00\n",
                   "[Script Info]\n[Events]\nformat: End, Layer, Text, Start\n"
                   "Dialogue: 0:00:03.25 , 0, Hi, 0:00:02.25\n"},
        FormatCase{"OnlyInEvents", kLater,
                   "[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n[V4+ Styles]\n"
                   "Dialogue: 0,0:00:01.00,0:00:02.00,x\n",
                   "[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n[V4+ Styles]\n"
                   "Dialogue: 0,0:00:01.00,0:00:02.00,x\n"},
        // A field that holds more than a stamp is left as it is.
        FormatCase{"FieldOfMoreThanAStamp", kLater,
                   "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00x,0:00:02.00,0:00:03.00\n",
                   "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00x,0:00:03.25,0:00:03.00\n"},
        FormatCase{"Mapped", kSlower,
                   "[Script Info]\n[Events]\nDialogue: Marked=0,0:01:00.00,1:30:00.00,x\n",
                   "[Script Info]\n[Events]\nDialogue: Marked=0,0:01:02.56,1:33:50.63,x\n"},
        // A section header is "[Name]": "[a]b]" is none, and the events go on after it.
        FormatCase{"StrayBracketsAreNoSection", kLater,
                   "[Script Info]\n[Events]\n[a]b]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n"
                   "[Fonts]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n",
                   "[Script Info]\n[Events]\n[a]b]\nDialogue: 0,0:00:02.25,0:00:03.25,x\n"
                   "[Fonts]\nDialogue: 0,0:00:01.00,0:00:02.00,x\n"}));

// What tarvex-shift's refusal goes by: the stamps the format's pass found, none in these.
TEST(FormatText, CountsTheStampsItFinds) {
  // A stamp counts only where it would be shifted: the two in the NOTE give 0, while a start, an
  // end and a tag give 3. In ASS a time without a fraction, 0:00:02, is not a stamp.
  const struct {
    std::string text;
    uint64_t stamps;
  } kCases[] = {
      {"[Script Info]\n[Events]\nDialogue: 0,x,0:00:02,y\n", 0},
      {"[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,x,y\n", 1},
      {"WEBVTT\n\nNOTE 00:01.000 --> 00:02.000\n", 0},
      {"WEBVTT\n\n00:01.000 --> 00:02.000\n<00:01.500>\n", 3},
      {"0:00:01,000 --> 0:00:02,000\n", 2},
  };
  for (const auto& [text, stamps] : kCases) {
    SubtitleStreamShifter shifter(kLater, kTextSampleLength, Reading::kByContent);
    std::string out;
    shifter.AppendShifted(text, out);
    shifter.AppendFinished(out);
    EXPECT_EQ(shifter.stamps_found(), stamps) << text;
  }
}

// UTF-16 files are read by content as their units: the format's pass runs on 16-bit units.
TEST(FormatText, InUtf16IsShiftedInItsByteOrder) {
  for (const bool little_endian : {true, false}) {
    const std::string text =
        testing_support::AsUtf16File(u"WEBVTT\n\n00:01.000 --> 00:02.000\nПривет\n", little_endian);
    EXPECT_EQ(ShiftByContent(text, kLater),
              (Outcome{false, testing_support::AsUtf16File(
                                  u"WEBVTT\n\n00:02.250 --> 00:03.250\nПривет\n", little_endian)}));
  }
}

// Random texts of each format, random changes and chunks cut anywhere give what the plain
// reference gives.
std::string RandomStamp(std::mt19937& random, SubtitleFormat format) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int hour_digits = format == kWebVtt ? pick(0, 3) : pick(1, 3);
  std::string stamp;
  if (hour_digits > 0) {
    const int hours = pick(0, hour_digits == 1 ? 9 : 99);
    std::string digits = std::to_string(hours);
    // Pads to the drawn width: 7 hours in 3 digits become 007. Hours stop at 99, so a third digit
    // is only ever a zero in front.
    if (digits.size() < static_cast<size_t>(hour_digits)) {
      digits.insert(0, static_cast<size_t>(hour_digits) - digits.size(), '0');
    }
    stamp += digits + ":";
  }
  const auto two = [](int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); };
  stamp += two(pick(0, 59)) + ":" + two(pick(0, 59));
  stamp += format == kSrtVariant && pick(0, 1) == 0 ? "," : ".";
  // WebVTT stamps need exactly three fraction digits. Three quarters of the draws take 3 outright
  // and the rest take 1 to 4, so about 13 in 16 have three, and the others are near misses that
  // must stay as they are.
  const int fraction_digits = format == kWebVtt ? (pick(0, 3) == 0 ? pick(1, 4) : 3) : pick(1, 4);
  for (int i = 0; i < fraction_digits; ++i) stamp += char('0' + pick(0, 9));
  return stamp;
}

std::string RandomFormatText(std::mt19937& random, SubtitleFormat format) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto stamp = [&] { return RandomStamp(random, format); };
  static const char* const kBreaks[] = {"\n", "\r\n", "\r"};
  std::vector<std::string> lines;
  if (format == kWebVtt) lines.push_back("WEBVTT");
  // Events count only once an [Events] line has been drawn below, so Dialogue lines before it, or
  // after a [V4+ Styles] line, are there to be left alone.
  if (format == kAss) lines.push_back("[Script Info]");
  const int count = pick(0, 30);
  for (int i = 0; i < count; ++i) {
    // Half of the draws give the format's usual line by the default case. The other five kinds
    // come up once in ten each and bring blank lines, headers, broken tags and odd spacing.
    switch (pick(0, 9)) {
      case 0:
        lines.push_back("");
        break;
      case 1:
        lines.push_back(format == kWebVtt ? "NOTE " + stamp() : format == kAss ? "[Events]" : "7");
        break;
      case 2:
        // In ASS this moves Start and End for the Dialogue lines after it. In the others the
        // second tag ends in x in place of its closing bracket, so its stamp stands in no whole
        // tag.
        lines.push_back(format == kAss ? "Format: Text, End, Layer, Start"
                                       : "Hi <" + stamp() + ">, <" + stamp() + "x");
        break;
      case 3:
        lines.push_back(format == kAss ? "[V4+ Styles]" : stamp() + "-->" + stamp());
        break;
      case 4:
        lines.push_back(format == kAss ? "Comment: " + stamp() + "," + stamp() + ",0," + stamp()
                                       : " " + stamp() + " --> " + stamp() + " X1:1");
        break;
      default:
        lines.push_back(format == kAss
                            ? "Dialogue: 0," + stamp() + ", " + stamp() + " ,Hi, there"
                            : stamp() + " --> " + stamp() + (pick(0, 1) ? " align:start" : ""));
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + kBreaks[pick(0, 2)];
  // One text in four loses its last character: the last line then ends without a break, or in a
  // lone CR where a CR LF was cut.
  if (pick(0, 3) == 0 && !text.empty()) text.pop_back();
  return text;
}

// In the formats' own passes too, an amount shifts as the offset stamp of its time does.
TEST(FormatText, AnAmountShiftsAsTheOffsetStampOfItsTime) {
  std::mt19937 random(20270105);
  for (const SubtitleFormat format : {kSrtVariant, kWebVtt, kAss}) {
    for (int round = 0; round < 600; ++round) {
      const std::string text = RandomFormatText(random, format);
      const int64_t millis = testing_support::RandomAmount(random);
      const Direction direction = testing_support::RandomDirection(random);
      // One time given in two ways, as a count of milliseconds and as a stamp, which have to come
      // out alike in text and in errors.
      const StampChange amount(AmountShift{millis, direction});
      const StampChange offset(testing_support::OffsetStampOf(millis), direction);
      // The 1 added keeps the chunk size above zero for an empty text.
      for (const size_t chunk_size : {size_t{1}, size_t{5}, text.size() + 1}) {
        const size_t sizes[] = {chunk_size};
        ASSERT_EQ(testing_support::ShiftInChunks(text, amount, sizes, 0, format),
                  testing_support::ShiftInChunks(text, offset, sizes, 0, format))
            << testing_support::Describe(amount) << ", text: " << testing_support::Printable(text);
      }
      // The two forms could agree on a wrong result, so the amount's shift of the whole text is
      // also compared with the plain reference.
      const size_t whole[] = {text.size() + 1};
      ASSERT_EQ(testing_support::ShiftInChunks(text, amount, whole, 0, format),
                OutcomeOf([&] { return plain::ShiftFormatText(text, format, amount); }))
          << testing_support::Describe(amount) << ", text: " << testing_support::Printable(text);
    }
  }
}

TEST(FormatText, ChunksCutAnywhereGiveWhatThePlainReferenceGives) {
  std::mt19937 random(20261218);
  for (const SubtitleFormat format : {kSrtVariant, kWebVtt, kAss}) {
    for (int round = 0; round < 600; ++round) {
      const std::string text = RandomFormatText(random, format);
      const StampChange change = testing_support::RandomChange(random);
      const Outcome expected =
          OutcomeOf([&] { return plain::ShiftFormatText(text, format, change); });
      for (const size_t chunk_size :
           {size_t{1}, size_t{2}, size_t{5}, size_t{17}, text.size() + 1}) {
        const size_t sizes[] = {chunk_size};
        ASSERT_EQ(testing_support::ShiftInChunks(text, change, sizes, 0, format), expected)
            << "chunk size " << chunk_size << ", " << testing_support::Describe(change)
            << ", text: " << testing_support::Printable(text);
      }
      // The same text in UTF-16, its units cut anywhere too.
      Outcome expected_utf16 = expected;
      // A failure's outcome holds a message and not text, so it stays the same and is not widened.
      if (!expected.failed) {
        expected_utf16.text =
            testing_support::AsUtf16File(testing_support::Widen(expected.text), round % 2 == 0);
      }
      const std::string utf16 =
          testing_support::AsUtf16File(testing_support::Widen(text), round % 2 == 0);
      // An odd number of bytes splits the two-byte units: every other chunk ends halfway through
      // one.
      const size_t sizes[] = {size_t{3}};
      ASSERT_EQ(testing_support::ShiftInChunks(utf16, change, sizes, 0, format), expected_utf16)
          << "UTF-16, " << testing_support::Describe(change)
          << ", text: " << testing_support::Printable(text);
    }
  }
}

// The usual lines of each format are read by position, a stamp a word at a time. With any one
// of their units changed, dropped or doubled, each such line is read as the general rule reads
// it, which the plain reference writes out: a stamp found where the rule finds one, and only
// there.
TEST(FormatText, UsualLinesWithAnyUnitChangedGiveWhatThePlainReferenceGives) {
  // Only the line is altered; the text before and after puts it where the format reads it as a
  // timing or an event. The last entry has no Format line, so its times are taken from the second
  // and third fields.
  const struct {
    SubtitleFormat format;
    std::string before, line, after;
  } kTexts[] = {
      {kSrtVariant, "1\r\n", "00:00:01.500 --> 00:00:03.250", "\r\nHi\r\n\r\n"},
      {kSrtVariant, "1\r\n", "0:00:59,999 --> 1:00:00,000 X1:1", "\r\nHi\r\n"},
      {kWebVtt, "WEBVTT\n\n", "00:01.500 --> 00:03.250 align:start", "\nHi\n\n"},
      {kWebVtt, "WEBVTT\n\n", "01:00:01.500 --> 01:00:03.250", "\nHi\n"},
      {kAss, "[Script Info]\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n",
       "Dialogue: 0,0:00:01.50,0:00:03.25,Default,Hi", "\n"},
      {kAss, "[Events]\r\n", "Dialogue: 10,9:59:59.99,0:00:00.00,,", "\r\n"},
  };
  // Characters found in usual lines, / and : which stand on either side of the digits in ASCII, a
  // letter, and bytes past ASCII: a check of several digits at once could let these through. The
  // empty string drops a unit, and 55 puts two in the place of one.
  const std::string kReplacements[] = {"0", "9", ":", ".",    ",",    " ", "-",
                                       ">", "a", "/", "\xB0", "\xC0", "",  "55"};
  const StampChange kChanges[] = {kLater, kEarlier, kSlower};
  for (const auto& t : kTexts) {
    // Runs one past the end, where a unit is added and none replaced. With the empty string the
    // line there is the usual one, unaltered.
    for (size_t at = 0; at <= t.line.size(); ++at) {
      for (const std::string& unit : kReplacements) {
        std::string line = t.line;
        line.replace(at, at < line.size() ? 1 : 0, unit);
        const std::string text = t.before + line + t.after;
        for (const StampChange& change : kChanges) {
          const Outcome expected =
              OutcomeOf([&] { return plain::ShiftFormatText(text, t.format, change); });
          const size_t sizes[] = {text.size() + 1};
          ASSERT_EQ(testing_support::ShiftInChunks(text, change, sizes, 0, t.format), expected)
              << testing_support::Describe(change)
              << ", line: " << testing_support::Printable(line);
        }
      }
    }
  }
}

// The shift's pass and the cue reader walk a format's blocks and sections alike: in texts whose
// every stamp the pass finds is a cue's start or end, the cues are the pass's stamps, two a cue,
// and after a shift the cues stand where the pass put them.
TEST(FormatText, ThePassAndTheCueReaderFindTheSameCues) {
  // Near misses where the two walks could part: timings in NOTE and STYLE blocks, lines of one
  // space that are not quite blank, stray brackets, and a dialogue line in small letters after
  // spaces. The second [events] puts Start and End first, so a reader still using the earlier
  // Format line would take the wrong fields.
  const std::string kTexts[] = {
      "1\n0:00:01.000 --> 0:00:02.000\nOne\n\n2\n 0:00:03,50 --> 0:00:04,50\nTwo\n",
      "WEBVTT\n\nNOTE 00:09.000 --> 00:10.000\n\nid\n00:01.000 --> 00:02.000 line:0\nOne\n \n"
      "00:09.000 --> 00:10.000\n\n00:03.000 --> 00:04.000\nTwo\n",
      "WEBVTT\n \n00:01.000 --> 00:02.000\n\nSTYLE\n00:01.000 --> 00:02.000\n\n"
      "00:03.000 --> 00:04.000\r\nTwo\r\n",
      "[Script Info]\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
      "MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\n[a]b]\n"
      "[Events\n[]x]\n  dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Two\n[V4+ Styles]\n"
      "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,None\n[events]\n"
      "Format: Start, End, Style, Text\nDialogue: 0:00:07.00,0:00:08.00,Sign,Three\n",
  };
  for (const std::string& text : kTexts) {
    const std::vector<SubtitleCue> cues = ReadSubtitleCues(std::string_view(text));
    SubtitleStreamShifter shifter(kLater, kTextSampleLength, Reading::kByContent);
    std::string shifted;
    shifter.AppendShifted(text, shifted);
    shifter.AppendFinished(shifted);
    // One stamp shifted in a block the cue reader skips, or the other way round, breaks this
    // count.
    EXPECT_EQ(shifter.stamps_found(), 2 * cues.size()) << text;
    const std::vector<SubtitleCue> moved = ReadSubtitleCues(std::string_view(shifted));
    ASSERT_EQ(moved.size(), cues.size()) << text;
    for (size_t i = 0; i < cues.size(); ++i) {
      EXPECT_EQ(moved[i].span.start, cues[i].span.start + 1'250) << text;
      EXPECT_EQ(moved[i].span.end, cues[i].span.end + 1'250) << text;
      EXPECT_EQ(moved[i].text, cues[i].text) << text;
    }
  }
}

// A line is held until its break comes, but no longer than kLongestLine: the start of a longer
// one is changed, its rest passed as it is, and the lines after it are read as ever.
TEST(FormatText, ALineLongerThanIsHeldIsChangedOnItsStart) {
  const std::string padding(100'000, 'x');
  const std::string text =
      "WEBVTT\n\n00:01.000 --> 00:02.000\n<00:01.000>" + padding + "<00:01.500>\n<00:01.700>\n";
  // The tag at the start of the long line is shifted, the one after the padding is passed as it
  // is, and the tag on the next line moves again: <00:01.700> becomes <00:02.950>.
  const std::string expected =
      "WEBVTT\n\n00:02.250 --> 00:03.250\n<00:02.250>" + padding + "<00:01.500>\n<00:02.950>\n";
  // The long line comes in about 25 chunks, so it is still without its break when the limit is
  // reached.
  const size_t sizes[] = {size_t{4096}};
  EXPECT_EQ(testing_support::ShiftInChunks(text, kLater, sizes, 0, kWebVtt),
            (Outcome{false, expected}));
}

}  // namespace
}  // namespace tarvex
