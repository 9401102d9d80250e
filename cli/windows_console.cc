// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/windows_console.h"

#include <algorithm>

#include "core/windows_api.h"

namespace tarvex::cli {
namespace {

// Carries text between the UTF-16 that Windows gives and takes and the UTF-8 used by the rest of
// the program. Arguments pass through a folder search where their last part holds a wildcard, and
// come out as UTF-8. Output gathers in the stream buffer until a newline or a flush, then goes to
// WriteUtf8, which converts it for a console and sends the bytes unchanged to any other handle.
std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

}  // namespace

std::wstring ConsoleCharacters(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the length is passed explicitly, no terminator is counted and
  // the string is exactly `size` long; a length of zero is an error to this call, hence the return
  // above.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

namespace {

// The names in `pattern`'s folder that match its last part, sorted as Explorer lists them
// before their case is looked at, then by it.
std::vector<std::wstring> Matches(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  // A search that matches nothing also ends here, with no handle to close; the empty list makes
  // ExpandWildcards keep the argument as written.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                             static_cast<int>(b.size()), TRUE);
    // Names equal but for case still get a fixed order from `a < b`.
    return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
  });
  return names;
}

}  // namespace

std::vector<std::string> ExpandWildcards(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> expanded;
  for (const std::wstring& argument : arguments) {
    // For `subs\*.srt` the backslash is at 4, so last_part is 5 and `subs\` is put before each
    // name found, since the search returns names without their folder.
    const size_t last_part = argument.find_last_of(L"\\/:") + 1;  // 0 where there is no folder
    if (argument.find_first_of(L"*?", last_part) == std::wstring::npos) {
      expanded.push_back(Utf8Of(argument));
      continue;
    }
    const std::vector<std::wstring> names = Matches(argument);
    if (names.empty()) expanded.push_back(Utf8Of(argument));
    for (const std::wstring& name : names) {
      expanded.push_back(Utf8Of(argument.substr(0, last_part) + name));
    }
  }
  return expanded;
}

bool WriteUtf8(void* handle, std::string_view text) {
  DWORD mode = 0;
  // The call succeeds only for a console handle, so it serves as the test; the mode itself is not
  // used.
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = ConsoleCharacters(text);
    DWORD written = 0;
    return wide.empty() || (::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                            &written, nullptr) &&
                            written == wide.size());
  }
  // A write may take fewer bytes than asked: if 4 of 10 go, the loop goes on with the other 6. A
  // write of none counts as failure, or the loop might not end.
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

Utf8HandleBuffer::int_type Utf8HandleBuffer::overflow(int_type c) {
  // With eof there is no character to store, and any value other than eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_.push_back(traits_type::to_char_type(c));
  if (c == '\n' && sync() != 0) return traits_type::eof();
  return c;
}

std::streamsize Utf8HandleBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<size_t>(count));
  // A character's bytes are never split between two writes to a console: whole lines go.
  if (pending_.find('\n') != std::string::npos && sync() != 0) return 0;
  return count;
}

int Utf8HandleBuffer::sync() {
  if (pending_.empty()) return 0;
  const bool written = WriteUtf8(handle_, pending_);
  // Cleared even after a failed write, so the destructor's sync does not send the same text again.
  pending_.clear();
  return written ? 0 : -1;
}

}  // namespace tarvex::cli
