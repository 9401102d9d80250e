// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_SHIFT_SUBTITLES_H_
#define TARVEX_CORE_SHIFT_SUBTITLES_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cue_span.h"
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

// Changes the stamps of the subtitle file at `path` and writes the result over it. The file is
// replaced only when every line has been shifted, and in one atomic step: a failure leaves it as it
// was. Throws FileOpenError (missing, unreadable or not a regular file; nothing written),
// NotTextError, ConversionError, TimeTooLateError, OddUtf16LengthError, FileCreateError (read-only
// file, or one that cannot be replaced), StreamWriteError or TextTooLargeError.
//
// `reading` says how the file is read (Reading): the window's two-window rule, a file without
// stamps written back all the same (its line breaks CR LF); or tarvex-shift's, by its format,
// and a file in which no stamp was found refused with NoStampsError, left as it was.
void ShiftSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                       Reading reading = Reading::kWindowRule);
// The window program's shift: every stamp moved by `offset_stamp`.
void ShiftSubtitleFile(const std::filesystem::path& path, std::string_view offset_stamp,
                       Direction direction);

// The spans of the cues that are shown in the subtitle file at `path`, in the file's order, read
// by its format as tarvex-shift reads it; the file is left as it is. Throws FileOpenError,
// NotTextError, OddUtf16LengthError, and NoStampsError where it holds no cue.
std::vector<CueSpan> ReadCueSpans(const std::filesystem::path& path);

namespace internal {

// How much of the file is read at a time.
inline constexpr size_t kDefaultReadSize = size_t{1} << 20;

// ShiftSubtitleFile reading `read_size` bytes at a time, so that tests can cut the file into
// pieces as small as one byte.
void ShiftSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                       size_t read_size, Reading reading = Reading::kWindowRule);

}  // namespace internal
}  // namespace tarvex

#endif  // TARVEX_CORE_SHIFT_SUBTITLES_H_
