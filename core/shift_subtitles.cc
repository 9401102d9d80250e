// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shift_subtitles.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/subtitle_stream.h"

namespace tarvex {

std::string ShiftText(std::string_view text, const StampChange& change) {
  try {
    std::string shifted;
    // Room for the usual growth (lone LFs becoming CR LF aside) so the result is built in one go.
    shifted.reserve(text.size() + text.size() / 16 + 16);
    SubtitleStreamShifter shifter(change);
    // In chunks, so that the pass's own buffers stay small whatever the text's size.
    for (size_t at = 0; at < text.size(); at += internal::kDefaultReadSize) {
      shifted.append(shifter.Shift(text.substr(at, internal::kDefaultReadSize)));
    }
    shifted.append(shifter.Finish());
    return shifted;
  } catch (const std::bad_alloc&) {
    throw TextTooLargeError();
  } catch (const std::length_error&) {
    throw TextTooLargeError();
  }
}

std::string ShiftText(std::string_view text, std::string_view offset_stamp, Direction direction) {
  return ShiftText(text, StampChange(offset_stamp, direction));
}

ShiftReport ShiftSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                              Reading reading, const CutShortTold& told,
                              const std::string* decided_on) {
  return internal::ShiftSubtitleFile(path, change, internal::kDefaultReadSize, reading, told,
                                     decided_on);
}

ShiftReport PreviewShiftOfSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                                       Reading reading) {
  internal::SourceFile source(path);
  SubtitleStreamShifter shifter(change, kTextSampleLength, reading);
  for (;;) {
    const std::span<char> space = shifter.Space(internal::kDefaultReadSize);
    const size_t got = source.Read(space.data(), space.size());
    if (got == 0) break;
    shifter.ShiftSpace(got);
  }
  shifter.Finish();
  if (reading == Reading::kByContent && shifter.stamps_found() == 0) throw NoStampsError();
  return {shifter.stamps_pinned()};
}

void ShiftSubtitleFile(const std::filesystem::path& path, std::string_view offset_stamp,
                       Direction direction) {
  ShiftSubtitleFile(path, StampChange(offset_stamp, direction));
}

CutShortRewrite RecoverCutShortRewrite(const std::filesystem::path& path) {
  internal::HeldFile file(path);
  return internal::RecoverCutShortRewrite(file, false);
}

CutShortRewrite FindCutShortRewrite(const std::filesystem::path& path) {
  internal::HeldFile file(path, false);
  return internal::RecoverCutShortRewrite(file, true);
}

std::optional<FileKey> FileKeyOf(const std::filesystem::path& path) {
  internal::FileIdentity identity;
  if (!internal::platform::IdentityOfFile(path, identity)) return std::nullopt;
  return FileKey(identity.volume, identity.index);
}

namespace internal {

ShiftReport ShiftSubtitleFile(const std::filesystem::path& path, const StampChange& change,
                              size_t read_size, Reading reading, const CutShortTold& told,
                              const std::string* decided_on) {
  // One run at a time on the file, whichever name it comes by: the lock is held until the new
  // text is in its place.
  HeldFile file(path);
  // A copy kept for another file's rewrite is what may be left of that file's old text: named in
  // a batch (`tarvex-shift 1 *`), it is left as it is.
  if (file.IsKeptCopy()) throw KeptCopyNamedError();
  // A rewrite of the file cut short is put right first, so that what is shifted is its text;
  // and what an earlier run's kill left beside it goes.
  const CutShortRewrite cut_short = internal::RecoverCutShortRewrite(file, false);
  if (told) told(cut_short);
  file.Restart();
  FileReplacement replacement(file);
  SubtitleStreamShifter shifter(change, kTextSampleLength, reading);
  // The file is read straight into the pass's buffer, and what the pass gives back is written
  // as it comes: nothing is copied on the way.
  // What is read is held against the text the change was decided on, as it comes.
  size_t read = 0;
  bool as_decided = true;
  for (;;) {
    const std::span<char> space = shifter.Space(read_size);
    const size_t got = file.Read(space.data(), space.size());
    if (got == 0) break;
    if (decided_on != nullptr) {
      as_decided = as_decided && std::string_view(*decided_on).substr(read, got) ==
                                     std::string_view(space.data(), got);
      read += got;
    }
    replacement.Write(shifter.ShiftSpace(got));
  }
  if (decided_on != nullptr && (!as_decided || read != decided_on->size())) {
    throw ChangedMeanwhileError();
  }
  replacement.Write(shifter.Finish());
  // Before the new text takes the file's place: the replacement, never committed, is removed.
  if (reading == Reading::kByContent && shifter.stamps_found() == 0) {
    throw NoStampsError();
  }
  replacement.Commit();
  // The old file is closed once the new text is in its place, and freed then.
  return {shifter.stamps_pinned()};
}

}  // namespace internal
}  // namespace tarvex
