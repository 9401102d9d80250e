// tarvex-shift: the shift of the window program, for many files and for scripts.
#include <iostream>
#include <string>
#include <vector>

#include "cli/shift_command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>
#endif

namespace {

// The arguments in UTF-8. Windows hands a program its arguments in the ANSI code page, which
// cannot hold every file name; the wide command line can.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), size, nullptr, nullptr);
    args.push_back(utf8);
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// Subtitles pass through the standard streams byte for byte: Windows would otherwise turn every
// LF written into CR LF, and stop reading at a SUB byte.
void MakeStandardStreamsBinary() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  MakeStandardStreamsBinary();
  return tarvex::cli::RunShiftCommand(Arguments(argc, argv), std::cin, std::cout, std::cerr);
}
