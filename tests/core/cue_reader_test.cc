// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cue_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "testing/temp_folder.h"
#include "testing/utf16_text.h"

namespace tarvex {
namespace {

struct Cue {
  int64_t start, end;
  std::string text, style;
  friend bool operator==(const Cue&, const Cue&) = default;
};

void PrintTo(const Cue& cue, std::ostream* out) {
  *out << cue.start << "-" << cue.end << " '" << cue.text << "' " << cue.style;
}

std::vector<Cue> CuesOf(const std::string& text) {
  std::vector<Cue> cues;
  for (const SubtitleCue& cue : ReadSubtitleCues(std::string_view(text))) {
    cues.push_back({cue.span.start, cue.span.end, cue.text, cue.style});
  }
  return cues;
}

// Each format's cues as they are shown, in the file's order, with their text, whatever its
// line breaks; and nothing of what is not shown.
TEST(CueReader, ReadsTheCuesOfEachFormat) {
  const struct {
    const char* name;
    std::string text;
    std::vector<Cue> cues;
  } cases[] = {
      {"SRT",
       "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello,\r\nworld\r\n\r\n2\r\n00:01:00,500 --> "
       "00:01:02,000\r\nAgain\r\n",
       {{1'000, 4'000, "Hello,\nworld", ""}, {60'500, 62'000, "Again", ""}}},
      {"SRT in another form, lone LFs and CRs",
       "1\n0:00:01.5 --> 0:00:03.25 X1:10\nTenths\r\r2\r 1:00:00.000 --> 1:00:01.000\rLate\n",
       {{1'500, 3'250, "Tenths", ""}, {3'600'000, 3'601'000, "Late", ""}}},
      {"WebVTT",
       "WEBVTT - a film\n\nNOTE a timing in a note\n00:00:09.000 --> 00:00:10.000\nis no cue\n\n"
       "STYLE\n00:00:11.000 --> 00:00:12.000\n::cue {}\n\n"
       "intro\n00:05.000 --> 00:07.000 line:0\nFirst <00:06.000>word\n\n"
       "01:00:00.000 --> 01:00:02.000\nSecond\n",
       {{5'000, 7'000, "First <00:06.000>word", ""}, {3'600'000, 3'602'000, "Second", ""}}},
      {"ASS, its fields where Format: puts them, Comments not shown",
       "[Script Info]\nTitle: x\n\n[V4+ Styles]\nFormat: Name\nStyle: Default\n\n[Events]\n"
       "Format: Layer, Style, Start, End, Name, MarginL, MarginR, MarginV, Effect, Text\n"
       "Dialogue: 0,Default,0:00:01.00,0:00:02.50,,0,0,0,,Hi, there, {\\i1}you\n"
       "Comment: 0,Default,0:00:03.00,0:00:04.00,,0,0,0,,unseen\n"
       "Dialogue: 0,Sign,0:00:05.00,0:00:05.04,,0,0,0,,{\\pos(1,2)}EXIT\n",
       {{1'000, 2'500, "Hi, there, {\\i1}you", "Default"},
        {5'000, 5'040, "{\\pos(1,2)}EXIT", "Sign"}}},
      {"SSA with no Format: line",
       "[Script Info]\n\n[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Main,,0,0,0,,Text\n",
       {{1'000, 2'000, "Text", "Main"}}},
      // A section is "[Name]": a line that only starts and ends like one is passed over, as the
      // shift passes over it, and the events after it are read.
      {"ASS, a stray line of brackets in [Events]",
       "[Script Info]\n\n[Events]\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Before\n"
       "[a]b]\n"
       "  [Events] [Fonts]  \n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,After\n"
       "[Fonts]\n"
       "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,In another section\n",
       {{1'000, 2'000, "Before", "Default"}, {3'000, 4'000, "After", "Default"}}},
      // A WebVTT block ends at an empty line only, as the shift reads it: a line of blanks is a
      // line of the cue's text, and of the header.
      {"WebVTT, lines of blanks",
       "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n \t\nstill one\n\n"
       "00:03.000 --> 00:04.000\nTwo\n",
       {{1'000, 2'000, "One\n \t\nstill one", ""}, {3'000, 4'000, "Two", ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CuesOf(c.text), c.cues) << c.name;
  }
}

// UTF-16 in either byte order is read as units, and its text given in UTF-8.
TEST(CueReader, ReadsUtf16AndGivesItsTextInUtf8) {
  const std::u16string srt = u"1\r\n00:00:01,000 --> 00:00:02,000\r\nПривет\r\n";
  for (const bool little : {true, false}) {
    const std::vector<Cue> cues = CuesOf(testing_support::AsUtf16File(srt, little));
    EXPECT_EQ(cues, (std::vector<Cue>{{1'000, 2'000, "Привет", ""}})) << little;
  }
}

TEST(CueReader, RefusesWhatIsNotSubtitles) {
  std::string binary;
  for (int i = 0; i < 4'096; ++i) binary.push_back(static_cast<char>(i * 7 % 31));
  EXPECT_THROW(CuesOf(binary), NotTextError);
  EXPECT_THROW(CuesOf("\xFF\xFE\x31"), OddUtf16LengthError);
  EXPECT_THROW(CuesOf("just text\n"), NoStampsError);
  EXPECT_THROW(CuesOf("WEBVTT\n\nNOTE\n00:01.000 --> 00:02.000\n"), NoStampsError);
  EXPECT_THROW(CuesOf("WEBVTT\n  \n00:01.000 --> 00:02.000\n"), NoStampsError);  // the header's
  EXPECT_THROW(CuesOf(""), NoStampsError);
}

class CueReaderFile : public testing_support::TempFolderTest {};

TEST_F(CueReaderFile, ReadsAFileAsItsBytesAndLeavesItAsItIs) {
  // Longer than the start that is judged before the rest is read.
  std::string text;
  for (int i = 0; i < 5'000; ++i) {
    text += std::to_string(i + 1) + "\r\n00:00:" + (i % 60 < 10 ? "0" : "") +
            std::to_string(i % 60) + ",000 --> 00:00:59,999\r\nline\r\n\r\n";
  }
  WriteFile(folder_ / "film.srt", text);
  EXPECT_EQ(ReadSubtitleCues(folder_ / "film.srt").size(), 5'000u);
  EXPECT_EQ(ReadFile(folder_ / "film.srt"), text);
  EXPECT_THROW(ReadSubtitleCues(folder_ / "missing.srt"), FileOpenError);
}

}  // namespace
}  // namespace tarvex
