// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_ERRORS_H_
#define TARVEX_CORE_ERRORS_H_

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvex {

// Every failure the shift can meet. what() is the exact text the user is shown.
class ShiftError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a file could not be opened or written, as far as the system says: what tarvex-shift adds to
// the window's own message, in words of its own.
enum class FileTrouble {
  kUnknown,
  kMissing,      // no such file, or no such folder on its way
  kFolder,       // a folder, not a file
  kNotRegular,   // a pipe, a device: nothing to rewrite
  kPermission,   // the user may not read it, or not write it or its folder
  kReadOnly,     // the file itself is marked read-only
  kHeld,         // another program holds it open and lets others only read it
  kNameTooLong,  // a name longer than the system takes
  kNoCopy,       // no copy of its old text could be kept while it was rewritten in place
  kNoSpace,      // the disk (or the user's quota on it) is full
  kSwapped,      // another file took its name while it was being shifted
};
// The trouble in a few words, "there is no such file"; empty for kUnknown.
std::string_view TroubleText(FileTrouble trouble);

// A time stamp field that does not read as a 32-bit integer. The message quotes the field up to
// its first NUL byte, which is all of it that was read, and all that a C string can carry.
class ConversionError : public ShiftError {
 public:
  explicit ConversionError(std::string_view field_text);
};

// The subtitle file cannot be opened or read; nothing has been changed.
class FileOpenError : public ShiftError {
 public:
  explicit FileOpenError(const std::filesystem::path& path,
                         FileTrouble trouble = FileTrouble::kUnknown);
  FileTrouble trouble() const { return trouble_; }

 private:
  FileTrouble trouble_;
};

// The subtitle file cannot be written: it is read-only, or cannot be replaced. (A full disk
// shows as StreamWriteError, when the new copy's write fails.)
class FileCreateError : public ShiftError {
 public:
  explicit FileCreateError(const std::filesystem::path& path,
                           FileTrouble trouble = FileTrouble::kUnknown);
  FileTrouble trouble() const { return trouble_; }

 private:
  FileTrouble trouble_;
};

// Writing the new contents failed, or they could not be flushed to the disk. The original is
// kept, except where only the folder's flush after the new file took its place failed: the file
// then reads as the new text, whole, which a crash might yet undo.
class StreamWriteError : public ShiftError {
 public:
  explicit StreamWriteError(FileTrouble trouble = FileTrouble::kUnknown);
  FileTrouble trouble() const { return trouble_; }

 private:
  FileTrouble trouble_;
};

// Another run (of either program) is changing the same file, by this name or another, and did not
// finish within a few seconds, or another program holds a lock that covers the run's; nothing
// was changed.
class FileBusyError : public ShiftError {
 public:
  FileBusyError();
};

// The text is too large to be held in memory at once; the message is the one a text box gives
// for a text it cannot take.
class TextTooLargeError : public ShiftError {
 public:
  TextTooLargeError();
};

// A UTF-16 file (it starts with a byte-order mark) whose length is an odd number of bytes.
class OddUtf16LengthError : public ShiftError {
 public:
  OddUtf16LengthError();
};

// The file is not text (see text_sample.h): it is refused before anything is written.
class NotTextError : public ShiftError {
 public:
  NotTextError();
};

// A mapping would write a time past 9999:59:59,999 (kLatestStampMillis): the file is refused
// before anything is written.
class TimeTooLateError : public ShiftError {
 public:
  TimeTooLateError();
};

// tarvex-shift's refusal of a file in which no stamp was found: whatever it holds, it is not
// subtitles the command understood, and a success would tell the user they were fixed. (The
// window writes such a file back all the same, as it always has.)
class NoStampsError : public ShiftError {
 public:
  NoStampsError();
};

// A rewrite in place failed part-way, and the old text could not be put back either: it is kept
// whole in the copy the message names, which the next run puts back.
class KeptInBackupError : public ShiftError {
 public:
  explicit KeptInBackupError(const std::filesystem::path& backup);
};

// The file bears the mark of a rewrite in place that was cut short, and this run cannot put its
// old text back: the copy is another user's or broken, gone, or the file was changed since; or
// a copy of its name fits it as a rewrite cut short, which nothing proves to be of this file.
// Nothing is changed; the message says what is where, and what to do.
class CutShortUnresolvedError : public ShiftError {
 public:
  enum class Why { kCopyNotTaken, kCopyOutOfReach, kCopyGone, kChangedSince, kUnproven };
  CutShortUnresolvedError(Why why, const std::filesystem::path& copy);
};

// The file no longer holds the text a change was decided on (--match laid it over its
// reference): another run changed it meanwhile. Nothing is written.
class ChangedMeanwhileError : public ShiftError {
 public:
  ChangedMeanwhileError();
};

// The file is a copy that a rewrite in place keeps of another file's old text (its name ends in
// ".tarvex-backup" and it ends in a copy's seal): shifting it would spoil what may be the only
// whole old text of that file.
class KeptCopyNamedError : public ShiftError {
 public:
  KeptCopyNamedError();
};

// The path as the user gave it, in UTF-8, for messages.
std::string PathForMessage(const std::filesystem::path& path);

}  // namespace tarvex

#endif  // TARVEX_CORE_ERRORS_H_
