// SPDX-License-Identifier: GPL-3.0-or-later
// What the shift of a file guarantees on Windows: binary reading and writing, wide-character
// paths, the file's attributes kept across the atomic replace, read-only files left alone.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/internal/file_access.h"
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

TEST_F(SubtitleFileWindows, IsMarkedForBackupOnceChanged) {
  WriteFile(subtitles(), kCue);
  ASSERT_TRUE(::SetFileAttributesW(subtitles().c_str(), FILE_ATTRIBUTE_NORMAL));
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_NE(Attributes(subtitles()) & FILE_ATTRIBUTE_ARCHIVE, 0u);
}

// The new text waits beside the file in a hidden file until it takes the file's place. The old
// file, held by the run until it ends, goes with it.
TEST_F(SubtitleFileWindows, WaitsInAHiddenFile) {
  WriteFile(subtitles(), kCue);
  {
    internal::HeldFile file(subtitles());
    internal::FileReplacement replacement(file);
    replacement.Write(kCueOneSecondLater);
    std::vector<std::filesystem::path> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path() != subtitles()) others.push_back(entry.path());
    }
    ASSERT_EQ(others.size(), 1u);
    EXPECT_NE(Attributes(others[0]) & FILE_ATTRIBUTE_HIDDEN, 0u);
    replacement.Commit();
  }
  EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  EXPECT_EQ(Attributes(subtitles()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

// A film plays while its subtitles are shifted: the player holds the file open, sharing it as
// it likes. The file is then exactly the old text or exactly the new, nothing is left beside it,
// and the player still reads whole text through its handle.
TEST_F(SubtitleFileWindows, HeldOpenByAPlayerIsShiftedWhereItsSharingAllows) {
  const struct {
    const char* name;
    DWORD sharing;
    bool shifted;
  } cases[] = {
      {"read", FILE_SHARE_READ, false},
      {"read and write", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"read, write and delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(subtitles(), kCue);
    const HANDLE player = ::CreateFileW(subtitles().c_str(), GENERIC_READ, c.sharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    const std::optional<std::string> error = ErrorMessage<FileCreateError>(
        [&] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); });
    char seen[256] = {};
    DWORD got = 0;
    ::ReadFile(player, seen, sizeof seen, &got, nullptr);
    ::CloseHandle(player);
    if (c.shifted) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
    } else {
      EXPECT_EQ(error, "Cannot create file " + PathForMessage(subtitles()));
      EXPECT_EQ(ReadFile(subtitles()), kCue);
    }
    const std::string read(seen, got);
    EXPECT_TRUE(read == kCue || read == kCueOneSecondLater) << read;
    EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
  }
}

// With the manifest's long-path awareness on Windows 10 and 11, and under Wine as it is.
TEST_F(SubtitleFileWindows, WithAPathBeyond260CharactersIsShifted) {
  std::filesystem::path deep = folder_;
  while (deep.wstring().size() < 300) deep /= L"a-folder-with-a-long-name-for-a-long-path";
  std::filesystem::create_directories(deep);
  const std::filesystem::path file = deep / L"Фильм.srt";
  WriteFile(file, kCue);
  ShiftSubtitleFile(file, kOneSecond, kForward);
  EXPECT_EQ(ReadFile(file), kCueOneSecondLater);
}

// A path shows with Windows' own separators in a message, however it was given.
TEST_F(SubtitleFileWindows, IsNamedWithBackslashesInMessages) {
  const std::filesystem::path given = folder_.generic_wstring() + L"/films/missing.srt";
  EXPECT_EQ(ErrorMessage<FileOpenError>([&] { ShiftSubtitleFile(given, kOneSecond, kForward); }),
            "Cannot open file " + PathForMessage(folder_) + "\\films\\missing.srt");
  EXPECT_EQ(PathForMessage(std::filesystem::path(L"Z:/films/a.srt")), "Z:\\films\\a.srt");
}

}  // namespace
}  // namespace tarvex
