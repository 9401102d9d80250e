// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-shift: the shift of the window program, for many files and for scripts.
#include <iostream>
#include <string>
#include <vector>

#include "cli/shift_command.h"
#include "core/interruption.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include "cli/windows_console.h"
#include "sound/film_speech.h"
#include "sound/film_subtitles.h"
#else
#include <unistd.h>

#include "cli/film_loader.h"
#endif

namespace {

#ifdef _WIN32
// The arguments in UTF-8. Windows hands a program its arguments in the ANSI code page, which
// cannot hold every file name; the wide command line can. cmd.exe expands no wildcards.
std::vector<std::string> Arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.emplace_back(wide[i]);
  LocalFree(wide);
  return tarvex::cli::ExpandWildcards(arguments);
}
#else
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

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
  // Ctrl+C, a closed terminal or a kill ends the program as it would, once no save is half done
  // and what a save had named for a moment is gone.
  tarvex::HandleInterruptions();
#ifdef _WIN32
  // What the program says is UTF-8 text; a console shows it in its own code page unless given
  // the characters: its messages, and its lines on standard output (what --match did). To a pipe
  // or a file, standard output passes its bytes as they are, the shifted subtitles among them.
  tarvex::cli::Utf8HandleBuffer messages(GetStdHandle(STD_ERROR_HANDLE));
  std::cerr.rdbuf(&messages);
  tarvex::cli::Utf8HandleBuffer lines(GetStdHandle(STD_OUTPUT_HANDLE));
  std::streambuf* const standard_output = std::cout.rdbuf(&lines);
  const int status = tarvex::cli::RunShiftCommand(
      Arguments(argc, argv), std::cin, std::cout, std::cerr,
      {tarvex::sound::FindSpeech, tarvex::sound::ReadFilmSubtitles}, _isatty(_fileno(stderr)) != 0);
  std::cout.flush();
  std::cout.rdbuf(standard_output);
  std::cerr.flush();
  std::cerr.rdbuf(nullptr);
  return status;
#else
  return tarvex::cli::RunShiftCommand(
      Arguments(argc, argv), std::cin, std::cout, std::cerr,
      {tarvex::cli::FindSpeechThroughModule, tarvex::cli::ReadFilmSubtitlesThroughModule},
      isatty(STDERR_FILENO) != 0);
#endif
}
