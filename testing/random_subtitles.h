#ifndef TARVEX_TESTS_CORE_RANDOM_SUBTITLES_H_
#define TARVEX_TESTS_CORE_RANDOM_SUBTITLES_H_

#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/subtitle_stream.h"
#include "core/time_stamp.h"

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

// What a shift gives: the shifted text, or the message it failed with.
struct Outcome {
  bool failed = false;
  std::string text;
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.failed ? "error " : "text ") << ::testing::PrintToString(outcome.text);
}

// Shifts `text` fed to the streaming shifter in pieces of `piece_size` bytes.
inline Outcome ShiftInPieces(std::string_view text, std::string_view offset, bool forward,
                             size_t piece_size) {
  try {
    SubtitleStreamShifter shifter(offset, forward);
    std::string out;
    for (size_t at = 0; at < text.size(); at += piece_size) {
      shifter.Feed(text.substr(at, piece_size), out);
    }
    shifter.Finish(out);
    return {false, out};
  } catch (const ShiftError& error) {
    return {true, error.what()};
  }
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTS_CORE_RANDOM_SUBTITLES_H_
