// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors.h"

#include <string>

namespace tarvex {
namespace {

std::string QuoteField(std::string_view field_text) {
  std::string quoted = "'";
  // Without a NUL, find() gives npos and substr() takes the whole field. A field of "1", NUL, "2"
  // is quoted as '1', and an empty one as ''.
  quoted.append(field_text.substr(0, field_text.find('\0')));
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

// The quoted text is copied into the exception, so the caller's buffer may go away before what()
// is read.
ConversionError::ConversionError(std::string_view field_text)
    : ShiftError(QuoteField(field_text) + " is not a valid integer value") {}

FileOpenError::FileOpenError(const std::filesystem::path& path)
    : ShiftError("Cannot open file " + PathForMessage(path)) {}

FileCreateError::FileCreateError(const std::filesystem::path& path)
    : ShiftError("Cannot create file " + PathForMessage(path)) {}

StreamWriteError::StreamWriteError() : ShiftError("Stream write error") {}

TextTooLargeError::TextTooLargeError() : ShiftError("Text exceeds memo capacity") {}

OddUtf16LengthError::OddUtf16LengthError()
    : ShiftError("The file starts with a UTF-16 byte-order mark but has an odd number of bytes") {}

NotTextError::NotTextError() : ShiftError("The file is not text; nothing was changed") {}

NoStampsError::NoStampsError() : ShiftError("no time stamps found; nothing was changed") {}

TimeTooLateError::TimeTooLateError()
    : ShiftError("a time past 9999:59:59,999 would be written; nothing was changed") {}

// make_preferred() changes the path it is called on, hence the copy.
std::string PathForMessage(const std::filesystem::path& path) {
  // With the system's own separators: on Windows "Z:\films\a.srt", however it was written.
  const std::u8string utf8 = std::filesystem::path(path).make_preferred().u8string();
  // u8string() holds char8_t, which std::string does not take directly. The bytes are copied one
  // by one and stay UTF-8.
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace tarvex
