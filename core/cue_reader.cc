// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cue_reader.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/formats/format_list.h"
#include "core/internal/text_start.h"
#include "core/internal/utf16_codec.h"
#include "core/subtitle_format.h"
#include "core/text_sample.h"

namespace tarvex {
namespace {

using internal::Encoding;

template <typename CodeUnit>
using View = std::basic_string_view<CodeUnit>;

// The cues of `text`, its lines (their breaks, CR LF, a lone CR or a lone LF, left out) read in
// order by the cue reader of its format's home.
template <typename CodeUnit>
std::vector<SubtitleCue> CuesOf(View<CodeUnit> text) {
  const SubtitleFormat format =
      DetectSubtitleFormat(text.substr(0, std::min(text.size(), kTextSampleLength)));
  return internal::SubtitleFormats::With(format, [text]<typename Home>() {
    typename Home::template CueReader<CodeUnit> reader;
    std::vector<SubtitleCue> cues;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = start;
      while (end < text.size() && text[end] != CodeUnit{'\n'} && text[end] != CodeUnit{'\r'}) ++end;
      reader.Read(text.substr(start, end - start), cues);
      if (end + 1 < text.size() && text[end] == CodeUnit{'\r'} && text[end + 1] == CodeUnit{'\n'})
        ++end;
      start = end + 1;
    }
    return cues;
  });
}

// The bytes of a text's start that its judgement needs: its sample, after a UTF-16 mark in
// units of two bytes.
size_t SampleBytes(std::string_view start) {
  return internal::EncodingOfStart(start) == Encoding::kBytes
             ? kTextSampleLength
             : internal::kUtf16MarkBytes + 2 * kTextSampleLength;
}

// Judges the start of a text as the pass does, and throws NotTextError for one that is not text.
void Judge(std::string_view start) {
  if (!internal::StartLooksLikeText(start, internal::EncodingOfStart(start), kTextSampleLength)) {
    throw NotTextError();
  }
}

}  // namespace

std::vector<SubtitleCue> ReadSubtitleCues(std::string_view bytes) {
  Judge(bytes);
  std::vector<SubtitleCue> cues;
  const Encoding encoding = internal::EncodingOfStart(bytes);
  if (encoding == Encoding::kBytes) {
    cues = CuesOf(bytes);
  } else {
    const std::string_view body = bytes.substr(internal::kUtf16MarkBytes);
    if (body.size() % 2 != 0) throw OddUtf16LengthError();
    cues = CuesOf(std::u16string_view(internal::Utf16CodeUnitsOf(body, encoding)));
  }
  if (cues.empty()) throw NoStampsError();
  return cues;
}

std::vector<SubtitleCue> ReadSubtitleCues(const std::filesystem::path& path, std::string* text) {
  internal::SourceFile source(path);
  std::string bytes;
  const auto read = [&source, &bytes](size_t most) {
    const size_t at = bytes.size();
    bytes.resize(at + most);
    const size_t got = source.Read(bytes.data() + at, most);
    bytes.resize(at + got);
    return got;
  };
  // The start is judged as soon as it has been read: a film given by mistake is refused then,
  // not read whole.
  while (bytes.size() < SampleBytes(bytes) && read(SampleBytes(bytes) - bytes.size()) > 0) {
  }
  Judge(bytes);
  constexpr size_t kChunk = size_t{1} << 20;
  while (read(kChunk) > 0) {
  }
  std::vector<SubtitleCue> cues = ReadSubtitleCues(std::string_view(bytes));
  if (text != nullptr) *text = std::move(bytes);
  return cues;
}

}  // namespace tarvex
