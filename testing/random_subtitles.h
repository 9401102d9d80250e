#ifndef TARVEX_TESTING_RANDOM_SUBTITLES_H_
#define TARVEX_TESTING_RANDOM_SUBTITLES_H_

#include <random>
#include <span>
#include <string>
#include <string_view>

#include "core/direction.h"
#include "core/subtitle_stream.h"
#include "core/text_sample.h"
#include "core/time_stamp.h"
#include "testing/outcome.h"

namespace tarvex::testing_support {

// Texts made of the pieces that trouble a streaming pass: stamps of every width, stray colons
// and commas, CRs and LFs, NULs and Cyrillic bytes; up to `most_pieces` of them.
inline std::string RandomSubtitleText(std::mt19937& random, int most_pieces = 40) {
  static constexpr std::string_view kPieces[] = {"00:00:01,000",
                                                 " --> ",
                                                 "99:59:59,999",
                                                 "00:00:05,5",
                                                 "12:34:56,78x",
                                                 "100:00:00,000",
                                                 ":",
                                                 ",",
                                                 "\r",
                                                 "\n",
                                                 "\r\n",
                                                 {"\0", 1}};
  static constexpr std::string_view kLetters = "0123456789 ab-\xcf\xf0\xe8";
  std::string text;
  const int pieces = std::uniform_int_distribution<int>(0, most_pieces)(random);
  for (int i = 0; i < pieces; ++i) {
    const size_t pick = std::uniform_int_distribution<size_t>(0, std::size(kPieces))(random);
    if (pick == std::size(kPieces)) {
      text.push_back(
          kLetters[std::uniform_int_distribution<size_t>(0, kLetters.size() - 1)(random)]);
    } else {
      text += kPieces[pick];
    }
  }
  return text;
}

inline std::string RandomOffset(std::mt19937& random) {
  auto amount = [&random](int top) { return std::uniform_int_distribution<int>(0, top)(random); };
  return MakeOffsetStamp(amount(59), amount(59), amount(999));
}

inline Direction RandomDirection(std::mt19937& random) {
  return random() % 2 == 0 ? Direction::kForward : Direction::kBack;
}

// Shifts `text` fed to the streaming shifter in pieces of the sizes `piece_sizes` gives in turn,
// judging the first `sample_length` units. With a sample shorter than the text, the pieces reach
// the line pass as they were cut, so that lines, line breaks and stamps are split where they fall.
inline Outcome ShiftInPieces(std::string_view text, std::string_view offset, Direction direction,
                             std::span<const size_t> piece_sizes,
                             size_t sample_length = kTextSampleLength) {
  return OutcomeOf([&] {
    SubtitleStreamShifter shifter(offset, direction, sample_length);
    std::string out;
    size_t turn = 0;
    for (size_t at = 0; at < text.size(); ++turn) {
      const size_t size = piece_sizes[turn % piece_sizes.size()];
      shifter.AppendShifted(text.substr(at, size), out);
      at += size;
    }
    shifter.AppendFinished(out);
    return out;
  });
}

inline Outcome ShiftInPieces(std::string_view text, std::string_view offset, Direction direction,
                             size_t piece_size, size_t sample_length = kTextSampleLength) {
  const size_t sizes[] = {piece_size};
  return ShiftInPieces(text, offset, direction, sizes, sample_length);
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_RANDOM_SUBTITLES_H_
