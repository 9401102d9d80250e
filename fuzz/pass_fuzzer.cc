// SPDX-License-Identifier: GPL-3.0-or-later
// Differential fuzzing of the shift: the streaming pass fed in chunks of a size the input
// chooses, and ShiftText, must both give what the plain reference gives — the same bytes, or a
// failure with the same message.
//
// Input: minutes, seconds, two bytes of thousandths, a flags byte, a chunk size, then the text.
// Flags: bit 0 the direction; bits 1-2 the form of the file (single-byte, or UTF-16 little- or
// big-endian with its mark, the text's bytes its units, each from 0x80 up a Cyrillic letter,
// U+0400 + (byte - 0x80), so that units above 0xFF with any low byte come in); bit 3 one stray byte
// at the end of a UTF-16 file; bit 4 take the next twelve bytes as the offset text itself; bits 5-6
// the change: the fixed shift, or a mapping (an offset, frame rates, two points) made from the
// first four bytes; bit 7 change only from a time, made from the same bytes.
//
// The streaming pass judges a sample of only a few units, so that nothing is held back and the
// chunks reach the line pass where the input cut them, whatever the text's size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/internal/utf16_codec.h"
#include "core/shift_subtitles.h"
#include "core/subtitle_stream.h"
#include "core/time_stamp.h"
#include "testing/outcome.h"
#include "testing/plain_pass.h"
#include "testing/utf16_text.h"

namespace {

using tarvex::Direction;
using tarvex::testing_support::AsUtf16File;
using tarvex::testing_support::Outcome;
using tarvex::testing_support::OutcomeOf;
using tarvex::testing_support::Printable;
using tarvex::testing_support::WidenToCyrillic;

void Check(const char* what, const Outcome& got, const Outcome& expected) {
  if (got == expected) return;
  std::fprintf(stderr, "%s differs from the reference:\n  got (%s) %s\n  expected (%s) %s\n", what,
               got.failed ? "error" : "text", Printable(got.text).c_str(),
               expected.failed ? "error" : "text", Printable(expected.text).c_str());
  std::abort();
}

// The change the header asks for.
tarvex::StampChange ChangeOf(const uint8_t* data, const std::string& offset, Direction direction) {
  using tarvex::TimeMapping;
  constexpr tarvex::FrameRate kRates[] = {{23976, 1000}, {24, 1}, {25, 1}, {2997, 100}, {1, 1000}};
  const int64_t a = data[0] << 8 | data[1];
  const int64_t b = data[2] << 8 | data[3];
  constexpr int64_t kStep = 5'493;  // 65,535 steps reach 100 hours
  const int kind = (data[4] >> 5) & 3;
  tarvex::StampChange change(offset, direction);
  if (kind == 1) {
    change = tarvex::StampChange(TimeMapping::Offset((a - b) * 7));
  } else if (kind == 2) {
    change = tarvex::StampChange(TimeMapping::FrameRates(kRates[a % 5], kRates[b % 5]));
  } else if (kind == 3 && a != b) {
    // One pair of times scaled up to 100 hours, the other as it is: slopes from 1/5,493 to
    // 5,493, the points in the same order.
    const int64_t scale = 1 + (a * b) % kStep;
    const int64_t shift = (a + b) % 1000;
    if ((a + b) % 2 == 0) {
      change = tarvex::StampChange(
          TimeMapping::TwoPoints(a * kStep, a * scale + shift, b * kStep, b * scale + shift));
    } else {
      change = tarvex::StampChange(TimeMapping::TwoPoints(a, a * scale, b, b * scale));
    }
  }
  if ((data[4] & 0x80) != 0) change.From((a ^ b) * 3);
  return change;
}

// What the programs give for `rest` in the form the flags choose, by the reference judging a
// sample of `sample_length` units.
Outcome Expected(const std::string& rest, const tarvex::StampChange& change, size_t sample_length,
                 int form, bool stray_byte) {
  if (form == 1 || form == 2) {
    Outcome expected = OutcomeOf([&] {
      return AsUtf16File(tarvex::plain::ShiftText(WidenToCyrillic(rest), change, sample_length),
                         form == 1);
    });
    if (!expected.failed && stray_byte) expected = {true, tarvex::OddUtf16LengthError().what()};
    return expected;
  }
  return OutcomeOf([&] { return tarvex::plain::ShiftText(rest, change, sample_length); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 6;
  if (size < kHeader) return 0;
  const int minutes = data[0] % 60;
  const int seconds = data[1] % 60;
  const int thousandths = (data[2] << 8 | data[3]) % 1000;
  const uint8_t flags = data[4];
  const size_t chunk_size = data[5] == 0 ? size : data[5];
  const Direction direction = (flags & 1) != 0 ? Direction::kForward : Direction::kBack;
  const int form = (flags >> 1) & 3;
  const bool stray_byte = (flags & 8) != 0;
  // From none to three units, so that even a text of a few bytes is not held back.
  const size_t stream_sample = data[5] % 4;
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

  std::string input = rest;
  if (form == 1 || form == 2) {
    input = AsUtf16File(WidenToCyrillic(rest), form == 1);
    if (stray_byte) input.push_back('\x01');
  } else if (tarvex::internal::EncodingOfStart(input) != tarvex::internal::Encoding::kBytes) {
    return 0;  // a byte-order mark makes it UTF-16, which the single-byte reference is not
  }

  const tarvex::StampChange change = ChangeOf(data, offset, direction);
  Check("ShiftText", OutcomeOf([&] { return tarvex::ShiftText(input, change); }),
        Expected(rest, change, tarvex::kTextSampleLength, form, stray_byte));
  Check("the streaming pass", OutcomeOf([&] {
          tarvex::SubtitleStreamShifter shifter(change, stream_sample);
          std::string out;
          for (size_t at = 0; at < input.size(); at += chunk_size) {
            shifter.AppendShifted(std::string_view(input).substr(at, chunk_size), out);
          }
          shifter.AppendFinished(out);
          return out;
        }),
        Expected(rest, change, stream_sample, form, stray_byte));
  return 0;
}
