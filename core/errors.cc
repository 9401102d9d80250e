// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors.h"

#include <string>

namespace tarvex {
namespace {

// Turns each failure into the finished sentence the user sees, so that the code that throws hands
// over only facts: a field, a path, a trouble or a reason. Each constructor builds its whole
// message before the ShiftError base is made, which is why the helpers are free functions and not
// members. A FileTrouble stays out of what(): it is stored beside the message, and TroubleText
// words it for a caller that wants to add it. Paths go through PathForMessage, and those of
// cut-short rewrites through Shown as well.
std::string QuoteField(std::string_view field_text) {
  std::string quoted = "'";
  // Without a NUL, find gives npos and substr takes the whole field; an empty field yields just
  // the two quotes. A field of "12", NUL, "ab" is quoted as '12'.
  quoted.append(field_text.substr(0, field_text.find('\0')));
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

ConversionError::ConversionError(std::string_view field_text)
    : ShiftError(QuoteField(field_text) + " is not a valid integer value") {}

// The views returned are of string literals, so they stay valid for the whole run and need no
// copy.
std::string_view TroubleText(FileTrouble trouble) {
  // With no default label, a compiler can warn when a new FileTrouble has no words here; the
  // return after the switch serves only values outside the enumeration.
  switch (trouble) {
    case FileTrouble::kUnknown:
      return "";
    case FileTrouble::kMissing:
      return "there is no such file";
    case FileTrouble::kFolder:
      return "it is a folder";
    case FileTrouble::kNotRegular:
      return "it is not a file of its own (a pipe, a device)";
    case FileTrouble::kPermission:
      return "permission denied";
    case FileTrouble::kReadOnly:
      return "the file is read-only";
    case FileTrouble::kHeld:
      return "another program holds it open";
    case FileTrouble::kNameTooLong:
      return "its name is too long";
    case FileTrouble::kNoCopy:
      return "no copy of its old text could be kept while it is rewritten";
    case FileTrouble::kNoSpace:
      return "there is no space left on the disk";
    case FileTrouble::kSwapped:
      return "another file took its name meanwhile; nothing was changed";
  }
  return "";
}

FileOpenError::FileOpenError(const std::filesystem::path& path, FileTrouble trouble)
    : ShiftError("Cannot open file " + PathForMessage(path)), trouble_(trouble) {}

FileCreateError::FileCreateError(const std::filesystem::path& path, FileTrouble trouble)
    : ShiftError("Cannot create file " + PathForMessage(path)), trouble_(trouble) {}

StreamWriteError::StreamWriteError(FileTrouble trouble)
    : ShiftError("Stream write error"), trouble_(trouble) {}

FileBusyError::FileBusyError()
    : ShiftError(
          "another run is changing this file, or another program holds a lock on it; nothing "
          "was changed: try again once it is done") {}

TextTooLargeError::TextTooLargeError() : ShiftError("Text exceeds memo capacity") {}

OddUtf16LengthError::OddUtf16LengthError()
    : ShiftError("The file starts with a UTF-16 byte-order mark but has an odd number of bytes") {}

NotTextError::NotTextError() : ShiftError("The file is not text; nothing was changed") {}

NoStampsError::NoStampsError() : ShiftError("no time stamps found; nothing was changed") {}

// The limit is written out in the text and must be changed together with the check that throws
// this. It equals 35,999,999,999 milliseconds, more than 32 bits hold.
TimeTooLateError::TimeTooLateError()
    : ShiftError("a time past 9999:59:59,999 would be written; nothing was changed") {}

KeptInBackupError::KeptInBackupError(const std::filesystem::path& backup)
    : ShiftError(
          "the file could not be written, nor its old text put back; the old text is kept "
          "whole in " +
          PathForMessage(backup)) {}

KeptCopyNamedError::KeptCopyNamedError()
    : ShiftError(
          "it is the copy of another file's old text, kept while that file is rewritten; "
          "nothing was changed") {}

ChangedMeanwhileError::ChangedMeanwhileError()
    : ShiftError(
          "the file was changed by another run while it was being matched; nothing was changed: "
          "run again") {}

namespace {

// A path that a file's mark gave, which another user who may write the file could have set: no
// control character of it reaches the terminal.
std::string Shown(const std::filesystem::path& path) {
  std::string shown = PathForMessage(path);
  for (char& c : shown) {
    // The cast matters where char is signed: a byte such as 0xC3 of a UTF-8 letter would be
    // negative there, count as below 0x20 and be replaced. As unsigned it is 195 and is kept.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

// Four of the reasons continue `start`, which ends in "and ", so their wording must read on from
// it.
std::string Unresolved(CutShortUnresolvedError::Why why, const std::filesystem::path& copy) {
  const std::string start = "an earlier run was cut short while rewriting this file, and ";
  switch (why) {
    case CutShortUnresolvedError::Why::kCopyNotTaken:
      return start + "its old text is kept in " + Shown(copy) +
             ", which this run may not take (another user's, a link, or not whole); nothing was "
             "changed: ask whoever made it to run again on this file";
    case CutShortUnresolvedError::Why::kCopyOutOfReach:
      return start + "its old text is kept in " + Shown(copy) +
             ", which this run cannot reach; nothing was changed: make it reachable (mount its "
             "disk, give its folder back) and run again; if it is lost, a plain copy of the file "
             "bears no mark and shifts as it is";
    case CutShortUnresolvedError::Why::kCopyGone:
      // This wording promises that the next run goes ahead, so whatever throws this reason has to
      // make that true.
      return start + "the copy of its old text that it kept (" + Shown(copy) +
             ") is gone: the file may be incomplete; nothing was changed this time, and the next "
             "run shifts it as it is";
    case CutShortUnresolvedError::Why::kChangedSince:
      return start + "the file was changed since; its old text is kept whole in " + Shown(copy) +
             "; nothing was changed: keep what you want of either, then remove the copy";
    case CutShortUnresolvedError::Why::kUnproven:
      // Does not build on `start`, which would state as fact a cut-short rewrite that is only
      // suspected here.
      return "an earlier run may have been cut short while rewriting this file: " + Shown(copy) +
             " holds an old text of it, which nothing proves to be this file's (it bears no mark "
             "of a rewrite, or is not the file the copy names); nothing was changed: if the file "
             "is whole, remove the copy; if not, take its old text back from the copy's start";
  }
  return start;
}

}  // namespace

CutShortUnresolvedError::CutShortUnresolvedError(Why why, const std::filesystem::path& copy)
    : ShiftError(Unresolved(why, copy)) {}

std::string PathForMessage(const std::filesystem::path& path) {
  // With the system's own separators: on Windows "Z:\films\a.srt", however it was written.
  const std::u8string utf8 = std::filesystem::path(path).make_preferred().u8string();
  // u8string() gives char8_t units in C++20, which std::string does not take directly; copying
  // them one by one keeps the UTF-8 bytes unchanged.
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace tarvex
