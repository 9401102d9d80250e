// Differential fuzzing of the shift: the streaming pass fed in pieces of a size the input
// chooses, and ShiftText, must both give what the plain reference gives — the same bytes, or a
// failure with the same message.
//
// Input: minutes, seconds, two bytes of thousandths, a flags byte, a piece size, then the text.
// Flags: bit 0 the direction; bits 1-2 the form of the file (single-byte, or UTF-16 little- or
// big-endian with its mark, the text's bytes being its units); bit 3 one stray byte at the end
// of a UTF-16 file; bit 4 take the next twelve bytes as the offset text itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/subtitle_pass.h"
#include "core/subtitle_stream.h"
#include "core/time_stamp.h"
#include "fuzz/reference_pass.h"
#include "tests/core/utf16_text.h"

namespace {

using tarvex::testing_support::AsUtf16File;
using tarvex::testing_support::Latin1ToUtf8;
using tarvex::testing_support::Widen;

struct Outcome {
  bool failed = false;
  std::string text;
  bool operator==(const Outcome&) const = default;
};

template <typename Shift>
Outcome Run(Shift&& shift) {
  try {
    return {false, shift()};
  } catch (const tarvex::ShiftError& error) {
    return {true, error.what()};
  }
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

void Check(const char* what, const Outcome& got, const Outcome& expected) {
  if (got == expected) return;
  std::fprintf(stderr, "%s differs from the reference:\n  got (%s) %s\n  expected (%s) %s\n", what,
               got.failed ? "error" : "text", Printable(got.text).c_str(),
               expected.failed ? "error" : "text", Printable(expected.text).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 6;
  if (size < kHeader) return 0;
  const int minutes = data[0] % 60;
  const int seconds = data[1] % 60;
  const int thousandths = (data[2] << 8 | data[3]) % 1000;
  const uint8_t flags = data[4];
  const size_t piece_size = data[5] == 0 ? size : data[5];
  const bool forward = (flags & 1) != 0;
  const int form = (flags >> 1) & 3;
  const bool stray_byte = (flags & 8) != 0;
  std::string rest(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

  std::string offset = tarvex::MakeOffsetStamp(minutes, seconds, thousandths);
  if ((flags & 16) != 0 && rest.size() >= 12) {
    offset = rest.substr(0, 12);
    rest.erase(0, 12);
    // The offset is the program's own text, never read from the file: keep it ASCII, as the
    // reference's messages are turned into UTF-8 on that ground for UTF-16 files.
    if (form == 1 || form == 2) {
      for (char& c : offset) c = static_cast<char>(c & 0x7F);
    }
  }

  const Outcome reference = Run([&] { return tarvex::fuzz::ShiftText(rest, offset, forward); });
  std::string input = rest;
  Outcome expected = reference;
  if (form == 1 || form == 2) {
    const bool little_endian = form == 1;
    input = AsUtf16File(Widen(rest), little_endian);
    if (reference.failed) {
      expected.text = Latin1ToUtf8(reference.text);
    } else {
      expected.text = AsUtf16File(Widen(reference.text), little_endian);
    }
    if (stray_byte) {
      input.push_back('\x01');
      if (!reference.failed) expected = {true, tarvex::OddUtf16LengthError().what()};
    }
  } else if (input.size() >= 2 &&
             (input.compare(0, 2, "\xFF\xFE") == 0 || input.compare(0, 2, "\xFE\xFF") == 0)) {
    return 0;  // a byte-order mark makes it UTF-16, which the single-byte reference is not
  }

  Check("ShiftText", Run([&] { return tarvex::ShiftText(input, offset, forward); }), expected);
  Check("the streaming pass", Run([&] {
          tarvex::SubtitleStreamShifter shifter(offset, forward);
          std::string out;
          for (size_t at = 0; at < input.size(); at += piece_size) {
            shifter.Feed(std::string_view(input).substr(at, piece_size), out);
          }
          shifter.Finish(out);
          return out;
        }),
        expected);
  return 0;
}
