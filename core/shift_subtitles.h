// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_SHIFT_SUBTITLES_H_
#define TARVEX_CORE_SHIFT_SUBTITLES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cut_short_rewrite.h"
#include "core/direction.h"
#include "core/stamp_change.h"
#include "core/subtitle_stream.h"

namespace tarvex {

// The whole text of a subtitle file with every stamp it recognises changed (StampChange): the
// bytes to write back. Throws NotTextError for a text that is not text, ConversionError for a
// stamp that does not read, TimeTooLateError for a mapped time past 9999:59:59,999,
// OddUtf16LengthError for a UTF-16 text of an odd number of bytes, TextTooLargeError when the
// result does not fit in memory.
std::string ShiftText(std::string_view text, const StampChange& change);
std::string ShiftText(std::string_view text, std::string_view offset_stamp, Direction direction);

// What a file's shift did beyond changing its stamps: how many of them were set to 00:00:00,000,
// their new time falling before the start.
struct ShiftReport {
  uint64_t stamps_pinned = 0;
};

// Told what a shift found of a rewrite of its file that an earlier run cut short, as soon as it
// has dealt with it (RecoverCutShortRewrite) and before the shift itself, which may yet fail.
using CutShortTold = std::function<void(const CutShortRewrite&)>;

// Changes the stamps of the subtitle file at `path` and writes the result over it. The file is
// replaced only when every line has been shifted, and in one atomic step: a failure leaves it as it
// was. One run at a time on a file: another run's waits, then fails. Throws FileOpenError
// (missing, unreadable or not a regular file; nothing written), FileBusyError,
// NotTextError, ConversionError, TimeTooLateError, OddUtf16LengthError, FileCreateError (read-only
// file, or one that cannot be replaced), StreamWriteError or TextTooLargeError.
//
// `reading` says how the file is read (Reading): the window's two-window rule, a file without
// stamps written back all the same (its line breaks CR LF); or tarvex-shift's, by its format,
// and a file in which no stamp was found refused with NoStampsError, left as it was.
//
// `decided_on`, where given, is the text the change was decided on: the file must hold exactly it
// when the shift reads it, under the lock that keeps other runs out, or nothing is written
// (ChangedMeanwhileError).
ShiftReport ShiftSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                              Reading reading = Reading::kWindowRule, const CutShortTold& told = {},
                              const std::string* decided_on = nullptr);
// What ShiftSubtitleFile(path, change, reading) would do, the file left as it is: the same pass
// over its text, which is let go. Throws as ShiftSubtitleFile does, but for what only writing
// can fail; a rewrite cut short is left to be found (FindCutShortRewrite).
ShiftReport PreviewShiftOfSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                                       Reading reading);
// The window program's shift: every stamp moved by `offset_stamp`.
void ShiftSubtitleFile(const std::filesystem::path& path, std::string_view offset_stamp,
                       Direction direction);

// A rewrite in place that was cut short (the program killed, the power cut) leaves the file's old
// text whole in a copy that records which file it is of and which rewrite: its name and
// ".tarvex-backup" beside it or, where its folder takes no new file, in the user's folder for the
// program's state, under the file's identity. Where the file holds a rewrite of that old text
// cut short, puts the text back and removes the copy; where it holds the old text or the whole
// new text, only removes the copy; anything else is left alone and named. Found from any name of
// the file. ShiftSubtitleFile does this first itself, and tells it. Throws FileOpenError where
// the file cannot be opened, FileBusyError where another run is changing it, FileCreateError
// where the text cannot be put back (the copy then stays).
CutShortRewrite RecoverCutShortRewrite(const std::filesystem::path& path);
// What RecoverCutShortRewrite would do; nothing is changed.
CutShortRewrite FindCutShortRewrite(const std::filesystem::path& path);

// Which file a path names, its links followed: the same for every name of one file (hard links,
// symbolic links, a folder mounted twice); none where it names no file.
using FileKey = std::pair<uint64_t, uint64_t>;
std::optional<FileKey> FileKeyOf(const std::filesystem::path& path);

namespace internal {

// How much of the file is read at a time.
inline constexpr size_t kDefaultReadSize = size_t{1} << 20;

// ShiftSubtitleFile reading `read_size` bytes at a time, so that tests can cut the file into
// chunks as small as one byte.
ShiftReport ShiftSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                              size_t read_size, Reading reading = Reading::kWindowRule,
                              const CutShortTold& told = {},
                              const std::string* decided_on = nullptr);

}  // namespace internal
}  // namespace tarvex

#endif  // TARVEX_CORE_SHIFT_SUBTITLES_H_
