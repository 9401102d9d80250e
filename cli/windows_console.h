// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_WINDOWS_CONSOLE_H_
#define TARVEX_CLI_WINDOWS_CONSOLE_H_

// How tarvex-shift meets Windows' command line and console: arguments in UTF-16 with wildcards
// left for the program to expand, and a console that shows text in its own code page.

#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::cli {

// The program's arguments in UTF-8, as cmd.exe gives them: a `*` or `?` in the last part of an
// argument is expanded into the names that match, sorted, with the argument's folder in front,
// as programs built with the usual runtimes do; an argument that matches nothing is kept as
// written, so that its error names it. `.` and `..` are never matches.
std::vector<std::string> ExpandWildcards(const std::vector<std::wstring>& arguments);

// The characters that UTF-8 `text` stands for, as a console is given them.
std::wstring ConsoleCharacters(std::string_view text);

// Writes UTF-8 text to a Windows handle: to a console as the characters it stands for
// (WriteConsoleW), whatever the console's code page; to a pipe or a file as the UTF-8 bytes.
// False when the writing fails.
bool WriteUtf8(void* handle, std::string_view text);

// A stream buffer whose text goes to `handle` through WriteUtf8 at each flush and end of line.
class Utf8HandleBuffer : public std::streambuf {
 public:
  explicit Utf8HandleBuffer(void* handle) : handle_(handle) {}
  ~Utf8HandleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void* handle_;
  std::string pending_;
};

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_WINDOWS_CONSOLE_H_
