#include "core/subtitle_pass.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/errors.h"
#include "core/file_access.h"
#include "core/subtitle_stream.h"

namespace tarvex {

std::string ShiftText(std::string_view text, std::string_view offset_stamp, bool forward) {
  try {
    std::string shifted;
    // Room for the usual growth (lone LFs becoming CR LF aside) so the result is built in one go.
    shifted.reserve(text.size() + text.size() / 16 + 16);
    SubtitleStreamShifter shifter(offset_stamp, forward);
    shifter.Feed(text, shifted);
    shifter.Finish(shifted);
    return shifted;
  } catch (const std::bad_alloc&) {
    throw MemoCapacityError();
  } catch (const std::length_error&) {
    throw MemoCapacityError();
  }
}

void ShiftSubtitleFile(const std::filesystem::path& path, std::string_view offset_stamp,
                       bool forward) {
  internal::ShiftSubtitleFile(path, offset_stamp, forward, internal::kDefaultReadSize);
}

namespace internal {

void ShiftSubtitleFile(const std::filesystem::path& path, std::string_view offset_stamp,
                       bool forward, size_t read_size) {
  // The file is open only while it is read: Windows would not let it be replaced meanwhile.
  auto source = std::make_unique<SourceFile>(path);
  FileReplacement replacement(path);
  SubtitleStreamShifter shifter(offset_stamp, forward);
  const size_t flush_size = std::max(read_size, kDefaultReadSize);
  const auto buffer = std::make_unique<char[]>(read_size);
  std::string shifted;
  shifted.reserve(2 * flush_size);
  while (const size_t got = source->Read(buffer.get(), read_size)) {
    shifter.Feed(std::string_view(buffer.get(), got), shifted);
    if (shifted.size() >= flush_size) {
      replacement.Write(shifted);
      shifted.clear();
    }
  }
  source.reset();
  shifter.Finish(shifted);
  replacement.Write(shifted);
  replacement.Commit();
}

}  // namespace internal
}  // namespace tarvex
