// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_UTF16_CODEC_H_
#define TARVEX_CORE_INTERNAL_UTF16_CODEC_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::internal {

// How a subtitle file's text is made: single bytes, or 16-bit units in either byte order.
enum class Encoding { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

// The length of a UTF-16 byte-order mark, which is written back as it was read.
inline constexpr size_t kUtf16MarkBytes = 2;

// The encoding a text's first bytes announce: FF FE (as Windows' Notepad saves "Unicode") or
// FE FF make it UTF-16; anything else, UTF-8 with its mark included, is single-byte text.
inline Encoding EncodingOfStart(std::string_view start) {
  if (start.starts_with("\xFF\xFE")) return Encoding::kUtf16LittleEndian;
  if (start.starts_with("\xFE\xFF")) return Encoding::kUtf16BigEndian;
  return Encoding::kBytes;
}

// The bytes of a UTF-16 text and its units, in one byte order. Chunks may end between the two
// bytes of a unit: the first waits for its pair.
class Utf16Codec {
 public:
  explicit Utf16Codec(bool little_endian) : little_endian_(little_endian) {}

  // Writes the units of `bytes` to `units`, which has room for bytes.size() / 2 + 1 of them, and
  // returns how many.
  size_t Decode(std::string_view bytes, char16_t* units) {
    size_t count = 0;
    if (odd_byte_ && !bytes.empty()) {
      units[count++] = CodeUnit(*odd_byte_, bytes.front());
      bytes.remove_prefix(1);
      odd_byte_.reset();
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units[count++] = CodeUnit(bytes[i], bytes[i + 1]);
    if (bytes.size() % 2 != 0) odd_byte_ = bytes.back();
    return count;
  }

  // Whether a byte still waits for its pair: at the end of the text, a stray byte.
  bool HoldsOddByte() const { return odd_byte_.has_value(); }

  // Appends the bytes of `units` to `out`.
  void Encode(std::u16string_view units, std::string& out) const {
    const size_t at = out.size();
    out.resize(at + 2 * units.size());
    char* bytes = out.data() + at;
    for (char16_t unit : units) {
      const char low = static_cast<char>(unit & 0xFF);
      const char high = static_cast<char>(unit >> 8);
      *bytes++ = little_endian_ ? low : high;
      *bytes++ = little_endian_ ? high : low;
    }
  }

 private:
  char16_t CodeUnit(char first, char second) const {
    const auto a = static_cast<unsigned char>(first);
    const auto b = static_cast<unsigned char>(second);
    return static_cast<char16_t>(little_endian_ ? a | b << 8 : a << 8 | b);
  }

  bool little_endian_;
  std::optional<char> odd_byte_;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_UTF16_CODEC_H_
