// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_UTF16_TEXT_H_
#define TARVEX_TESTING_UTF16_TEXT_H_

#include <string>
#include <string_view>

namespace tarvex::testing_support {

// `units` as the bytes of a UTF-16 file with its byte-order mark.
inline std::string AsUtf16File(std::u16string_view units, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes.push_back(little_endian ? low : high);
    bytes.push_back(little_endian ? high : low);
  }
  return bytes;
}

// Single-byte text read as units of the same numbers (Latin-1).
inline std::u16string Widen(std::string_view bytes) {
  std::u16string units;
  for (unsigned char byte : bytes) units.push_back(byte);
  return units;
}

// Single-byte text as UTF-16 units in which every byte from 0x80 up becomes a letter of the
// Cyrillic block, U+0400 + (byte - 0x80): units above 0xFF, whose low byte is as often a digit, a
// colon or a comma ("\xB0" is U+0430, low byte '0') as any other, which the pass must not take
// for one.
inline std::u16string WidenToCyrillic(std::string_view bytes) {
  std::u16string units;
  for (unsigned char byte : bytes) {
    units.push_back(byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(0x0400 + (byte - 0x80)));
  }
  return units;
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_UTF16_TEXT_H_
