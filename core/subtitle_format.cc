// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/subtitle_format.h"

#include <string>

#include "core/internal/format_text.h"

namespace tarvex {
namespace {

using internal::IsUsualSrtTiming;
using internal::ReadSrtTimingLine;
using internal::StartsWithWord;
using internal::Trimmed;

// Calls `each(line)` for the lines of `text`, their breaks left out, until it returns true.
template <typename Unit, typename Each>
void ForEachLine(std::basic_string_view<Unit> text, Each&& each) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != Unit{'\n'} && text[end] != Unit{'\r'}) ++end;
    if (each(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

template <typename Unit>
SubtitleFormat Detect(std::basic_string_view<Unit> sample) {
  if constexpr (sizeof(Unit) == 1) {
    if (sample.starts_with("\xEF\xBB\xBF")) sample.remove_prefix(3);
  } else {
    if (!sample.empty() && sample.front() == u'\xFEFF') sample.remove_prefix(1);
  }
  // "WEBVTT", in capitals, alone on its line or followed by a blank and a description.
  constexpr std::string_view kWebVtt = "WEBVTT";
  bool webvtt = sample.size() >= kWebVtt.size();
  for (size_t i = 0; webvtt && i < kWebVtt.size(); ++i) {
    webvtt = sample[i] == static_cast<Unit>(kWebVtt[i]);
  }
  if (webvtt && (sample.size() == kWebVtt.size() || internal::IsBlank(sample[kWebVtt.size()]) ||
                 sample[kWebVtt.size()] == Unit{'\r'} || sample[kWebVtt.size()] == Unit{'\n'})) {
    return SubtitleFormat::kWebVtt;
  }
  bool ass = false;
  ForEachLine(sample, [&ass](std::basic_string_view<Unit> line) {
    const std::basic_string_view<Unit> trimmed = Trimmed(line);
    if (trimmed.empty()) return false;
    ass = trimmed.size() == 13 && StartsWithWord(trimmed, "[Script Info]");
    return true;
  });
  if (ass) return SubtitleFormat::kAss;
  // SRT: the first timing line says whether the two-window rule reads it exactly.
  SubtitleFormat format = SubtitleFormat::kSrt;
  ForEachLine(sample, [&format](std::basic_string_view<Unit> line) {
    const auto timing = ReadSrtTimingLine(line);
    if (!timing) return false;
    if (!IsUsualSrtTiming(timing.first, timing.first_at, timing.second)) {
      format = SubtitleFormat::kSrtVariant;
    }
    return true;
  });
  return format;
}

}  // namespace

SubtitleFormat DetectSubtitleFormat(std::string_view sample) { return Detect(sample); }
SubtitleFormat DetectSubtitleFormat(std::u16string_view sample) { return Detect(sample); }

}  // namespace tarvex
