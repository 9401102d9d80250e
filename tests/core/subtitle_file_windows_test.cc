// What the shift of a file guarantees on Windows: binary reading and writing, wide-character
// paths, the file's attributes kept across the atomic replace, read-only files left alone.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/errors.h"
#include "core/shift_subtitles.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using enum Direction;
using testing_support::kCue;
using testing_support::kCueOneSecondLater;
using testing_support::kOneSecond;

class SubtitleFileWindows : public testing_support::TempFolderTest {
 protected:
  std::filesystem::path subtitles() const { return folder_ / "film.srt"; }

  static DWORD Attributes(const std::filesystem::path& path) {
    return ::GetFileAttributesW(path.c_str());
  }
};

TEST_F(SubtitleFileWindows, IsReadAndWrittenAsBinary) {
  // Text mode would turn CR LF into LF on reading and LF into CR LF on writing.
  const std::string original = "00:00:01,000\r\n\n\r\x1a\xcf\r\n";
  WriteFile(subtitles(), original);
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), "00:00:02,000\r\n\r\n\r\n\x1a\xcf\r\n");
}

TEST_F(SubtitleFileWindows, KeepsItsAttributes) {
  WriteFile(subtitles(), kCue);
  const DWORD set = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(::SetFileAttributesW(subtitles().c_str(), set));
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(Attributes(subtitles()) & set, set);
  EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFileWindows, ThatIsReadOnlyIsRefusedAndLeftAlone) {
  WriteFile(subtitles(), kCue);
  ASSERT_TRUE(::SetFileAttributesW(subtitles().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(
      ErrorMessage<FileCreateError>([&] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }),
      "Cannot create file " + PathForMessage(subtitles()));
  EXPECT_EQ(ReadFile(subtitles()), kCue);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
  ::SetFileAttributesW(subtitles().c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tarvex
