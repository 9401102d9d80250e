// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_TEXT_START_H_
#define TARVEX_CORE_INTERNAL_TEXT_START_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/internal/utf16_codec.h"
#include "core/text_sample.h"

namespace tarvex::internal {

// The units of `bytes`, UTF-16 in `encoding`'s byte order (a text after its mark); a stray last
// byte is left out.
inline std::u16string Utf16CodeUnitsOf(std::string_view bytes, Encoding encoding) {
  std::u16string units(bytes.size() / 2 + 1, u'\0');
  Utf16Codec codec(encoding == Encoding::kUtf16LittleEndian);
  units.resize(codec.Decode(bytes, units.data()));
  return units;
}

// The first `sample_length` units of a UTF-16 text, after its mark.
inline std::u16string Utf16Start(std::string_view start, Encoding encoding, size_t sample_length) {
  start.remove_prefix(kUtf16MarkBytes);
  return Utf16CodeUnitsOf(start.substr(0, std::min(start.size(), 2 * sample_length)), encoding);
}

// Whether the start of a text, in its encoding, is text; at most `sample_length` units of it
// are looked at. The shift's pass and the reader of cues judge a text alike by it.
inline bool StartLooksLikeText(std::string_view start, Encoding encoding, size_t sample_length) {
  if (encoding == Encoding::kBytes) {
    return SampleLooksLikeText(start.substr(0, std::min(start.size(), sample_length)));
  }
  return SampleLooksLikeText(std::u16string_view(Utf16Start(start, encoding, sample_length)));
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_TEXT_START_H_
