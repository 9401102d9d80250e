// SPDX-License-Identifier: GPL-3.0-or-later
// Differential fuzzing of the formats tarvex-shift reads by content: the streaming format pass,
// fed in chunks of a size the input chooses, must give what the plain reference of regular
// expressions gives, the same bytes or a failure with the same message.
//
// Input: the format (the first byte modulo the number of formats picks one from their list,
// core/internal/formats/format_list.h, in its order: SRT variant, WebVTT, ASS), four bytes that
// make the change as the pass fuzzer's do (a fixed shift forward or back, an offset, frame
// rates, two points, from a time; the first byte, past the format, picks which), a chunk size,
// then the text, of at most kLongestText bytes: the reference's regular expressions recurse once
// a unit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/internal/formats/format_list.h"
#include "core/internal/utf16_codec.h"
#include "core/stamp_change.h"
#include "core/subtitle_format.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "testing/outcome.h"
#include "testing/plain_formats.h"
#include "testing/random_subtitles.h"

namespace {

using tarvex::StampChange;
using tarvex::SubtitleFormat;
using tarvex::TimeMapping;
using tarvex::testing_support::Outcome;
using tarvex::testing_support::OutcomeOf;
using tarvex::testing_support::Printable;

using Formats = tarvex::internal::SubtitleFormats;

constexpr size_t kFormats = Formats::kSize;
constexpr size_t kHeader = 6;
constexpr size_t kLongestText = 600;

StampChange ChangeOf(const uint8_t* data) {
  const int64_t a = data[1] << 8 | data[2];
  const int64_t b = data[3] << 8 | data[4];
  switch ((data[0] / kFormats) % 5) {
    case 0:
      return StampChange(tarvex::MakeOffsetStamp(static_cast<int>(a % 60), static_cast<int>(b % 60),
                                                 static_cast<int>((a + b) % 1000)),
                         a % 2 == 0 ? tarvex::Direction::kForward : tarvex::Direction::kBack);
    case 1:
      return StampChange(TimeMapping::Offset((a - b) * 7));
    case 2:
      return StampChange(TimeMapping::FrameRates({24 + a % 7, 1}, {23 + b % 8, 1}));
    case 3:
      if (a != b) return StampChange(TimeMapping::TwoPoints(a, a * 3 + 5, b, b * 3 + 5));
      [[fallthrough]];
    default:
      return StampChange(TimeMapping::Offset(a)).From(b * 17);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > kHeader + kLongestText) return 0;
  const SubtitleFormat format = Formats::FormatAt(data[0] % kFormats);
  const StampChange change = ChangeOf(data);
  const size_t chunk_size = data[5] == 0 ? size : data[5];
  const std::string text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  // A byte-order mark makes the text UTF-16, which the single-byte reference is not.
  if (tarvex::internal::EncodingOfStart(text) != tarvex::internal::Encoding::kBytes) return 0;

  const Outcome expected =
      OutcomeOf([&] { return tarvex::plain::ShiftFormatText(text, format, change); });
  const size_t sizes[] = {chunk_size};
  const Outcome got = tarvex::testing_support::ShiftInChunks(text, change, sizes, 0, format);
  if (got != expected) {
    std::fprintf(stderr,
                 "the format pass differs from the reference:\n  got (%s) %s\n  expected (%s) %s\n",
                 got.failed ? "error" : "text", Printable(got.text).c_str(),
                 expected.failed ? "error" : "text", Printable(expected.text).c_str());
    std::abort();
  }
  return 0;
}
