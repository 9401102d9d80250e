// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/subtitle_format.h"

#include <string_view>

#include "core/internal/formats/format_list.h"

namespace tarvex {
namespace {

template <typename CodeUnit>
SubtitleFormat Detect(std::basic_string_view<CodeUnit> sample) {
  // Chosen at compile time, as each branch compares with literals of its own unit type. The byte
  // order mark is three bytes in UTF-8 but one UTF-16 unit; only this local view is shortened.
  if constexpr (sizeof(CodeUnit) == 1) {
    if (sample.starts_with("\xEF\xBB\xBF")) sample.remove_prefix(3);
  } else {
    if (!sample.empty() && sample.front() == u'\xFEFF') sample.remove_prefix(1);
  }
  return internal::SubtitleFormats::Detect(sample);
}

}  // namespace

SubtitleFormat DetectSubtitleFormat(std::string_view sample) { return Detect(sample); }
SubtitleFormat DetectSubtitleFormat(std::u16string_view sample) { return Detect(sample); }

}  // namespace tarvex
