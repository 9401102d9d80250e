// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cue_reader.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/format_text.h"
#include "core/internal/text_start.h"
#include "core/internal/utf16_codec.h"
#include "core/subtitle_format.h"
#include "core/text_sample.h"
#include "core/utf16_to_utf8.h"

namespace tarvex {
namespace {

using internal::Encoding;
using internal::FormStamp;
using internal::IsBlank;
using internal::StartsWithWord;
using internal::Trimmed;

template <typename Unit>
using View = std::basic_string_view<Unit>;

template <typename Unit>
std::string Utf8Of(View<Unit> text) {
  if constexpr (sizeof(Unit) == 1) {
    return std::string(text);
  } else {
    return Utf16ToUtf8(text);
  }
}

// The lines of `text`, their breaks (CR LF, a lone CR, a lone LF) left out.
template <typename Unit>
std::vector<View<Unit>> LinesOf(View<Unit> text) {
  std::vector<View<Unit>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != Unit{'\n'} && text[end] != Unit{'\r'}) ++end;
    lines.push_back(text.substr(start, end - start));
    if (end + 1 < text.size() && text[end] == Unit{'\r'} && text[end + 1] == Unit{'\n'}) ++end;
    start = end + 1;
  }
  return lines;
}

template <typename Unit>
bool IsBlankLine(View<Unit> line) {
  return Trimmed(line).empty();
}

// A block's text, from `at` up to the next blank line, which `at` is left on.
template <typename Unit>
std::string TextFrom(const std::vector<View<Unit>>& lines, size_t& at) {
  std::string text;
  for (; at < lines.size() && !IsBlankLine(lines[at]); ++at) {
    if (!text.empty()) text += '\n';
    text += Utf8Of(lines[at]);
  }
  return text;
}

SubtitleCue CueOf(const FormStamp& start, const FormStamp& end, std::string text,
                  std::string style = {}) {
  return {{start.Millis(), end.Millis()}, std::move(text), std::move(style)};
}

template <typename Unit>
std::vector<SubtitleCue> SrtCues(const std::vector<View<Unit>>& lines) {
  std::vector<SubtitleCue> cues;
  for (size_t at = 0; at < lines.size();) {
    const internal::TimingLine timing = internal::ReadSrtTimingLine(lines[at++]);
    if (timing) cues.push_back(CueOf(timing.first, timing.second, TextFrom(lines, at)));
  }
  return cues;
}

template <typename Unit>
bool StartsWithKeyword(View<Unit> line, std::string_view word) {
  return line.size() >= word.size() &&
         std::equal(word.begin(), word.end(), line.begin(),
                    [](char w, Unit c) { return static_cast<Unit>(w) == c; }) &&
         (line.size() == word.size() || IsBlank(line[word.size()]));
}

// WebVTT: the header block, then blocks parted by blank lines; a cue block is an identifier or
// not, its timing line, and its text.
template <typename Unit>
std::vector<SubtitleCue> WebVttCues(const std::vector<View<Unit>>& lines) {
  std::vector<SubtitleCue> cues;
  size_t at = 0;
  while (at < lines.size() && !IsBlankLine(lines[at])) ++at;  // the header
  while (at < lines.size()) {
    if (IsBlankLine(lines[at])) {
      ++at;
      continue;
    }
    const View<Unit> first = lines[at];
    const bool skipped = StartsWithKeyword(first, "NOTE") || StartsWithKeyword(first, "STYLE") ||
                         StartsWithKeyword(first, "REGION");
    for (int line = 0; line < 2 && !skipped && at < lines.size() && !IsBlankLine(lines[at]);
         ++line) {
      const internal::TimingLine timing =
          internal::ReadTimingLine<internal::kWebVttSyntax, false, true, true>(lines[at++]);
      if (timing) {
        cues.push_back(CueOf(timing.first, timing.second, TextFrom(lines, at)));
        break;
      }
    }
    while (at < lines.size() && !IsBlankLine(lines[at])) ++at;
  }
  return cues;
}

// ASS and SSA: the Dialogue events of [Events], their fields where its Format: line names them
// (Start, End and Style the second, third and fourth, and Text the last, the tenth, where it has
// none). The text is all of the line after the field before it, commas and all.
template <typename Unit>
std::vector<SubtitleCue> AssCues(const std::vector<View<Unit>>& lines) {
  struct Fields {
    size_t start = 1, end = 2, style = 3, text = 9;
  } fields;
  std::vector<SubtitleCue> cues;
  bool in_events = false;
  for (const View<Unit> line : lines) {
    const View<Unit> trimmed = Trimmed(line);
    if (trimmed.empty()) continue;
    if (trimmed.front() == Unit{'['} && trimmed.back() == Unit{']'}) {
      in_events = trimmed.size() == 8 && StartsWithWord(trimmed, "[Events]");
      fields = Fields{};
      continue;
    }
    if (!in_events) continue;
    if (StartsWithWord(trimmed, "Format:")) {
      const View<Unit> names = trimmed.substr(7);
      size_t field = 0;
      for (size_t begin = 0; begin <= names.size(); ++field) {
        size_t end = names.find(Unit{','}, begin);
        if (end == View<Unit>::npos) end = names.size();
        const View<Unit> name = Trimmed(names.substr(begin, end - begin));
        const auto is = [&name](std::string_view word) {
          return name.size() == word.size() && StartsWithWord(name, word);
        };
        if (is("Start")) fields.start = field;
        if (is("End")) fields.end = field;
        if (is("Style")) fields.style = field;
        if (is("Text")) fields.text = field;
        begin = end + 1;
      }
      continue;
    }
    if (!StartsWithWord(trimmed, "Dialogue:")) continue;
    std::vector<View<Unit>> values;
    View<Unit> rest = trimmed.substr(9);
    while (values.size() < fields.text) {
      const size_t comma = rest.find(Unit{','});
      if (comma == View<Unit>::npos) break;
      values.push_back(Trimmed(rest.substr(0, comma)));
      rest.remove_prefix(comma + 1);
    }
    if (values.size() < fields.text) continue;
    const auto stamp = [&values](size_t field) {
      if (field >= values.size()) return FormStamp{};
      const FormStamp read = internal::ReadFormStamp<internal::kAssSyntax>(values[field]);
      return read.length == values[field].size() ? read : FormStamp{};
    };
    const FormStamp start = stamp(fields.start);
    const FormStamp end = stamp(fields.end);
    if (!start || !end) continue;
    cues.push_back(CueOf(start, end, Utf8Of(rest),
                         fields.style < values.size() ? Utf8Of(values[fields.style]) : ""));
  }
  return cues;
}

template <typename Unit>
std::vector<SubtitleCue> CuesOf(View<Unit> text) {
  const std::vector<View<Unit>> lines = LinesOf(text);
  switch (DetectSubtitleFormat(text.substr(0, std::min(text.size(), kTextSampleLength)))) {
    case SubtitleFormat::kSrt:
    case SubtitleFormat::kSrtVariant:
      return SrtCues(lines);
    case SubtitleFormat::kWebVtt:
      return WebVttCues(lines);
    case SubtitleFormat::kAss:
      return AssCues(lines);
  }
  return {};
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
    cues = CuesOf(std::u16string_view(internal::Utf16UnitsOf(body, encoding)));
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
  constexpr size_t kPiece = size_t{1} << 20;
  while (read(kPiece) > 0) {
  }
  std::vector<SubtitleCue> cues = ReadSubtitleCues(std::string_view(bytes));
  if (text != nullptr) *text = std::move(bytes);
  return cues;
}

}  // namespace tarvex
