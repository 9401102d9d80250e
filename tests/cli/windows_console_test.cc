// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-shift on Windows: wildcards expanded as the usual runtimes do, messages shown on a
// console as typed and written to pipes as UTF-8.
#include "cli/windows_console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace tarvex::cli {
namespace {

class Wildcards : public testing_support::TempFolderTest {
 protected:
  std::wstring In(const wchar_t* name) const { return (folder_ / name).wstring(); }
  std::string Utf8(const std::wstring& wide) const {
    const std::u8string utf8 = std::filesystem::path(wide).u8string();
    return std::string(utf8.begin(), utf8.end());
  }
};

TEST_F(Wildcards, AreExpandedInTheLastPartSortedOrKeptWhereNothingMatches) {
  for (const wchar_t* name : {L"b.srt", L"A.srt", L"c.txt", L"Серия 3.srt"}) {
    WriteFile(folder_ / name, "1\r\n");
  }
  std::filesystem::create_directory(folder_ / L"sub.d");
  const std::wstring folder = folder_.wstring();
  const std::vector<std::string> expanded = ExpandWildcards({
      L"--from",
      L"1:00",
      folder + L"\\*.srt",
      folder + L"/?.srt",
      folder + L"\\x*.srt",
      folder + L"\\b.srt",
      folder + L"\\*.d",
  });
  const std::vector<std::string> expected = {
      "--from",
      "1:00",
      Utf8(folder + L"\\A.srt"),
      Utf8(folder + L"\\b.srt"),
      Utf8(folder + L"\\Серия 3.srt"),
      Utf8(folder + L"/A.srt"),
      Utf8(folder + L"/b.srt"),
      Utf8(folder + L"\\x*.srt"),  // nothing matches: kept, so that its error names it
      Utf8(folder + L"\\b.srt"),
      Utf8(folder + L"\\sub.d"),
  };
  EXPECT_EQ(expanded, expected);
}

TEST(Utf8ToAHandle, GoesToAPipeAsUtf8Bytes) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  const std::string message = "tarvex-shift: \xD0\x9D\xD0\xB5\xD1\x82.srt: Cannot open file\n";
  EXPECT_TRUE(WriteUtf8(write_end, message));
  ::CloseHandle(write_end);
  char got[128];
  DWORD count = 0;
  ASSERT_TRUE(::ReadFile(read_end, got, sizeof got, &count, nullptr));
  ::CloseHandle(read_end);
  EXPECT_EQ(std::string(got, count), message);
}

// What goes to a console is the characters typed, not the UTF-8 bytes read in its code page.
TEST(Utf8ToAHandle, GivesAConsoleTheCharacters) {
  EXPECT_EQ(ConsoleCharacters("tarvex-shift: \xD0\x9D\xD0\xB5\xD1\x82.srt\n"),
            L"tarvex-shift: Нет.srt\n");
  EXPECT_EQ(ConsoleCharacters(""), L"");
}

// What a console shows is read back from its screen: the characters typed, not their bytes
// read in the console's code page ("Нет" showing as "ÐÐµÑ"). Wine makes a console only on a
// display: there, display.wine_console reads back what the real tarvex-shift.exe shows.
TEST(Utf8ToAHandle, ShowsOnAConsoleAsTyped) {
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here";
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  ::SetConsoleOutputCP(437);  // a code page in which UTF-8 bytes would show as other letters
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &screen));
  Utf8HandleBuffer buffer(console);
  std::ostream out(&buffer);
  out << "\xD0\x9D\xD0\xB5\xD1\x82.srt" << std::flush;
  wchar_t shown[8] = {};
  DWORD count = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, shown, 7, screen.dwCursorPosition, &count));
  EXPECT_EQ(std::wstring(shown, count), L"Нет.srt");
  ::CloseHandle(console);
  ::FreeConsole();
}

}  // namespace
}  // namespace tarvex::cli
