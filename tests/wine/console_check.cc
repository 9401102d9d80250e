// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real tarvex-shift.exe on a console, as a user at cmd.exe does, in each of the code
// pages a user's console may have, and reads back from the console's screen what it showed: the
// line that says what --match would do, its file's Cyrillic name and its arrow as typed.
//   console_check TARVEX_SHIFT_EXE
// Needs a console, which Wine makes only on a display. Exits 0 when every line read right.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/cue_timings.h"

namespace {

constexpr SHORT kColumns = 200;
constexpr SHORT kRows = 40;

std::string StampText(int64_t t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(t / 3'600'000), static_cast<long long>(t / 60'000 % 60),
                static_cast<long long>(t / 1'000 % 60), static_cast<long long>(t % 1'000));
  return text;
}

// The cues of a film as SRT, each time put through `map`.
template <typename Map>
void WriteSrt(const std::filesystem::path& path, Map map) {
  std::ofstream out(path, std::ios::binary);
  int number = 0;
  for (const tarvex::CueSpan& cue : tarvex::testing_support::FilmCues(300, 7)) {
    out << ++number << "\r\n"
        << StampText(map(cue.start)) << " --> " << StampText(map(cue.end)) << "\r\nline\r\n\r\n";
  }
}

// All the console's screen, its cells one after another.
std::wstring Screen(HANDLE console) {
  std::wstring cells(static_cast<size_t>(kColumns) * kRows, L' ');
  DWORD count = 0;
  ::ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()), {0, 0},
                                &count);
  cells.resize(count);
  return cells;
}

void ClearScreen(HANDLE console) {
  DWORD written = 0;
  ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(kColumns) * kRows, {0, 0},
                                &written);
  ::SetConsoleCursorPosition(console, {0, 0});
}

// Runs `command` with its standard output and error on `console`; its exit status.
DWORD RunOn(HANDLE console, std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = console;
  startup.hStdError = console;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return 255;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 255;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) {
    std::fprintf(stderr, "usage: console_check TARVEX_SHIFT_EXE\n");
    return 2;
  }
  const std::wstring shift = arguments[1];
  // This program's own output goes where it went before the console came.
  const HANDLE report = ::GetStdHandle(STD_ERROR_HANDLE);
  const auto say = [report](const std::wstring& text) {
    const std::u8string utf8 = std::filesystem::path(text).u8string();
    DWORD written = 0;
    ::WriteFile(report, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  };
  // Started with no terminal, the program may yet be given a console that shows nothing: it
  // leaves that one for a console of its own, with a window, whose screen can be read.
  if (!::AllocConsole() && !(::FreeConsole() && ::AllocConsole())) {
    say(L"console_check: no console could be made (" + std::to_wstring(::GetLastError()) + L")\n");
    return 1;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  ::SetConsoleScreenBufferSize(console, {kColumns, kRows});

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / (L"tarvex-console-" + std::to_wstring(::GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path reference = folder / L"reference.srt";
  const std::filesystem::path file = folder / L"Субтитры é.srt";
  WriteSrt(reference, [](int64_t t) { return t; });
  // Timed for 25 frames a second on a film at 23.976, and 1.2 s early.
  WriteSrt(file, [](int64_t t) {
    return static_cast<int64_t>(((static_cast<double>(t) - 1'200) * 23.976 / 25) + 0.5);
  });
  const std::wstring expected = L"Субтитры é.srt: would be changed: 25 \u2192 23.976 fps, +1.200 s";

  int failures = 0;
  for (const UINT code_page : {437u, 866u, 1251u, 65001u}) {
    ::SetConsoleOutputCP(code_page);
    ClearScreen(console);
    const DWORD status =
        RunOn(console, L"\"" + shift + L"\" --dry-run --match \"" + reference.wstring() + L"\" \"" +
                           file.wstring() + L"\"");
    const std::wstring shown = Screen(console);
    if (status != 0 || shown.find(expected) == std::wstring::npos) {
      ++failures;
      const size_t end = shown.find_last_not_of(L' ');
      say(L"console_check: code page " + std::to_wstring(code_page) + L", status " +
          std::to_wstring(status) + L": the console shows \"" +
          shown.substr(0, end == std::wstring::npos ? 0 : end + 1) + L"\"\n");
    }
  }
  std::filesystem::remove_all(folder);
  ::FreeConsole();
  if (failures == 0)
    say(L"console_check: the line reads right in code pages 437, 866, 1251 and 65001\n");
  return failures == 0 ? 0 : 1;
}
