// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/file_faults.h"
#include "core/shift_subtitles.h"
#include "core/time_stamp.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using enum Direction;

// Shifts real files in a temporary folder and checks both the bytes left behind and the folder's
// list of names, so that a half-written text or a stray helper file shows up. A typical test
// writes its input, runs the shift and reads the file back. The failure tests expect one type of
// exception and, where there was a file, its original bytes. The cues mix CR LF and LF breaks and
// hold bytes outside ASCII.
const char kCues[] =
    "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n\r\n"
    "2\n00:01:59,900 --> 00:02:00,100\n\xcf\xf0\xe8\xe2\xe5\xf2\n";
// The shift of kCues by one second: 00:01:59,900 carries into the minutes as 00:02:00,900, the LF
// breaks of the second cue come out as CR LF, and the bytes outside ASCII stay as they are.
const char kCuesOneSecondLater[] =
    "1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\n\r\n"
    "2\r\n00:02:00,900 --> 00:02:01,100\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n";

class SubtitleFile : public testing_support::TempFolderTest {
 protected:
  std::filesystem::path subtitles() const { return folder_ / "film.srt"; }
};

TEST_F(SubtitleFile, IsReplacedByItsShiftedFormAndNothingElseIsLeft) {
  WriteFile(subtitles(), kCues);
  ShiftSubtitleFile(subtitles(), "00:00:01,0", kForward);
  EXPECT_EQ(ReadFile(subtitles()), kCuesOneSecondLater);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFile, AnyReadSizeGivesTheSameFile) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += kCues;
  const std::string expected = ShiftText(text, "00:00:01,0", kForward);
  // kCues is 82 bytes, so the text is 4100: even reads of 4096 need a second one, for the last 4
  // bytes. The smaller sizes cut stamps and CR LF pairs between reads.
  for (size_t read_size : {size_t{1}, size_t{2}, size_t{13}, size_t{4096}}) {
    WriteFile(subtitles(), text);
    internal::ShiftSubtitleFile(subtitles(), {"00:00:01,0", kForward}, read_size);
    ASSERT_EQ(ReadFile(subtitles()), expected) << "read size " << read_size;
  }
}

// The save keeps the file's identity: another name of the file sees the shift too.
TEST_F(SubtitleFile, WithAnotherHardLinkIsShiftedUnderBothNames) {
  WriteFile(subtitles(), kCues);
  const std::filesystem::path other_name = folder_ / "also.srt";
  std::filesystem::create_hard_link(subtitles(), other_name);
  ShiftSubtitleFile(subtitles(), "00:00:01,0", kForward);
  EXPECT_EQ(ReadFile(subtitles()), kCuesOneSecondLater);
  EXPECT_EQ(ReadFile(other_name), kCuesOneSecondLater);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"also.srt", "film.srt"}));
}

// While a run holds the file (here, by another name of it), another run waits a little, then
// says so and changes nothing.
TEST_F(SubtitleFile, IsChangedByOneRunAtATime) {
  WriteFile(subtitles(), kCues);
  const std::filesystem::path other_name = folder_ / "also.srt";
  std::filesystem::create_hard_link(subtitles(), other_name);
  // A shared setting, lowered so that the refused shifts below fail soon and set again before the
  // last shift, which must succeed.
  internal::lock_wait_milliseconds = 100;
  // The round with two names must come first: the second name is removed for the next round and is
  // not made again.
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "a file of two names" : "a file of one name");
    if (!in_place) std::filesystem::remove(other_name);
    // Holds the file to the end of the round, so the shifts below meet it. Once it is released,
    // the next round can take the file again, and the shift after the loop goes through.
    const internal::HeldFile first_run(subtitles());
    for (const std::filesystem::path& name : {subtitles(), other_name}) {
      if (!in_place && name == other_name) continue;
      EXPECT_EQ(
          ErrorMessage<FileBusyError>([&name] { ShiftSubtitleFile(name, "00:00:01,0", kForward); }),
          "another run is changing this file, or another program holds a lock on it; nothing "
          "was changed: try again once it is done");
    }
    EXPECT_EQ(ReadFile(subtitles()), kCues);
  }
  internal::lock_wait_milliseconds = 3'000;
  ShiftSubtitleFile(subtitles(), "00:00:01,0", kForward);
  EXPECT_EQ(ReadFile(subtitles()), kCuesOneSecondLater);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

// The new text's flush or close failing (a disk that took the writes but cannot keep them) is
// the save's failure: reported as a write error, the original kept, nothing left beside it.
TEST_F(SubtitleFile, WhoseNewTextCannotBeFlushedOrClosedIsLeftAsItWas) {
  for (const internal::FileFault fault :
       {internal::FileFault::kFlushNewFile, internal::FileFault::kCloseNewFile}) {
    WriteFile(subtitles(), kCues);
    // Lives for one round, so that one fault does not reach the next round.
    const internal::ScopedFileFault injected(fault);
    EXPECT_EQ(ErrorMessage<StreamWriteError>(
                  [&] { ShiftSubtitleFile(subtitles(), "00:00:01,0", kForward); }),
              "Stream write error")
        << static_cast<unsigned>(fault);
    EXPECT_EQ(ReadFile(subtitles()), kCues);
    EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
  }
}

TEST_F(SubtitleFile, RunsAddUp) {
  WriteFile(subtitles(), "00:00:01,000 --> 00:00:02,000\r\n");
  const std::string one_second = MakeOffsetStamp(0, 1, 0);
  ShiftSubtitleFile(subtitles(), one_second, kForward);
  ShiftSubtitleFile(subtitles(), one_second, kForward);
  EXPECT_EQ(ReadFile(subtitles()), "00:00:03,000 --> 00:00:04,000\r\n");
}

TEST_F(SubtitleFile, EmptyFileStaysEmpty) {
  WriteFile(subtitles(), "");
  // No text means no stamp to find, which is no error here, and no line break is added.
  ShiftSubtitleFile(subtitles(), "00:00:01,0", kForward);
  EXPECT_EQ(ReadFile(subtitles()), "");
}

TEST_F(SubtitleFile, ThatCannotBeOpenedIsReportedWithItsPathAndNothingIsWritten) {
  // An empty path, a missing file and a folder: all three must fail on opening, and none may leave
  // a new file in the folder, which starts empty.
  const std::filesystem::path paths[] = {"", folder_ / "missing.srt", folder_};
  for (const auto& path : paths) {
    EXPECT_EQ(ErrorMessage<FileOpenError>([&] { ShiftSubtitleFile(path, "00:00:01,0", kForward); }),
              "Cannot open file " + PathForMessage(path));
    EXPECT_TRUE(Names(folder_).empty()) << path;
  }
}

TEST_F(SubtitleFile, WithAStampThatDoesNotReadIsLeftAsItWas) {
  // The two good cues come first, and the comma of 10:30:00, has no digit after it. The failure
  // thus comes late in the text, and the cues before it must not reach the file shifted.
  const std::string original = std::string(kCues) + "3\r\nat 10:30:00, we left\r\n";
  WriteFile(subtitles(), original);
  EXPECT_THROW(ShiftSubtitleFile(subtitles(), "00:00:01,0", kForward), ConversionError);
  EXPECT_EQ(ReadFile(subtitles()), original);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFile, WithACyrillicNameInACyrillicFolderIsShifted) {
  const std::filesystem::path folder = folder_ / std::filesystem::path(u8"Фильмы");
  std::filesystem::create_directory(folder);
  const std::filesystem::path file = folder / std::filesystem::path(u8"Сталкер (1979).srt");
  WriteFile(file, kCues);
  ShiftSubtitleFile(file, "00:00:01,0", kForward);
  EXPECT_EQ(ReadFile(file), kCuesOneSecondLater);
  EXPECT_EQ(Names(folder), std::set<std::string>{"\xD0\xA1\xD1\x82\xD0\xB0\xD0\xBB\xD0\xBA"
                                                 "\xD0\xB5\xD1\x80 (1979).srt"});

  // Only the folder goes through PathForMessage. The file's own name is spelled out below as UTF-8
  // bytes, so the message is held to UTF-8 whatever the system's code page.
  const std::filesystem::path missing = folder / std::filesystem::path(u8"Нет.srt");
  EXPECT_EQ(
      ErrorMessage<FileOpenError>([&] { ShiftSubtitleFile(missing, "00:00:01,0", kForward); }),
      "Cannot open file " + PathForMessage(folder) +
          std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)) +
          "\xD0\x9D\xD0\xB5\xD1\x82.srt");
}

}  // namespace
}  // namespace tarvex
