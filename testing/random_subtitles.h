// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_RANDOM_SUBTITLES_H_
#define TARVEX_TESTING_RANDOM_SUBTITLES_H_

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "core/direction.h"
#include "core/stamp_change.h"
#include "core/subtitle_stream.h"
#include "core/text_sample.h"
#include "core/time_mapping.h"
#include "core/time_stamp.h"
#include "testing/outcome.h"

namespace tarvex::testing_support {

// Texts made of the parts that trouble a streaming pass: stamps of every width, stray colons
// and commas, CRs and LFs, NULs and Cyrillic bytes; up to `most_parts` of them.
inline std::string RandomSubtitleText(std::mt19937& random, int most_parts = 40) {
  static constexpr std::string_view kParts[] = {"00:00:01,000",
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
  // The last bytes are letters of a single-byte code page, and widened (WidenToCyrillic) letters
  // of UTF-16 whose low bytes are '0', '1', ':' and ','.
  static constexpr std::string_view kLetters = "0123456789 ab-\xcf\xf0\xe8\xb0\xb1\xba\xac";
  std::string text;
  const int parts = std::uniform_int_distribution<int>(0, most_parts)(random);
  for (int i = 0; i < parts; ++i) {
    const size_t pick = std::uniform_int_distribution<size_t>(0, std::size(kParts))(random);
    if (pick == std::size(kParts)) {
      text.push_back(
          kLetters[std::uniform_int_distribution<size_t>(0, kLetters.size() - 1)(random)]);
    } else {
      text += kParts[pick];
    }
  }
  return text;
}

inline std::string RandomOffset(std::mt19937& random) {
  auto amount = [&random](int top) { return std::uniform_int_distribution<int>(0, top)(random); };
  return MakeOffsetStamp(amount(59), amount(59), amount(999));
}

// An amount of time as the command line takes one, below 100 hours: mostly the fields' edges
// (0, 59, 999 and their neighbours), sometimes anything.
inline int64_t RandomAmount(std::mt19937& random) {
  const auto pick = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  if (random() % 4 == 0) return pick(0, int64_t{100} * 3'600'000 - 1);
  static constexpr int64_t kEdges[] = {0, 1, 58, 59};
  const auto edge = [&](int64_t top) { return random() % 2 == 0 ? kEdges[random() % 4] : top; };
  return ((edge(99) * 60 + edge(59)) * 60 + edge(59)) * 1000 +
         (random() % 2 == 0 ? pick(0, 999) : 999 - kEdges[random() % 4]);
}

// The offset stamp the window would be given for `millis`: HH:MM:SS, then the milliseconds with
// no leading zeros.
inline std::string OffsetStampOf(int64_t millis) {
  const auto seconds = static_cast<int>(millis / 1000);
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60) + "," + std::to_string(millis % 1000);
}

inline Direction RandomDirection(std::mt19937& random) {
  return random() % 2 == 0 ? Direction::kForward : Direction::kBack;
}

// Any change the pass makes: the window's fixed shift, or a mapping (an offset either way, two
// frame rates, two points, slopes steep enough for stamps of ten hour digits among them), from
// the start or from a time near the stamps of RandomSubtitleText.
inline StampChange RandomChange(std::mt19937& random) {
  const auto pick = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  static constexpr FrameRate kRates[] = {{23976, 1000}, {24, 1}, {25, 1}, {2997, 100}, {30, 1}};
  constexpr int64_t kHundredHours = int64_t{100} * 3'600'000;
  std::optional<StampChange> change;
  switch (random() % 5) {
    case 0:
    case 1:
      change.emplace(RandomOffset(random), RandomDirection(random));
      break;
    case 2:
      change.emplace(TimeMapping::Offset(pick(-400'000, 400'000)));
      break;
    case 3:
      change.emplace(TimeMapping::FrameRates(kRates[random() % 5], kRates[random() % 5]));
      break;
    default: {
      const int64_t old_1 = pick(0, kHundredHours - 1);
      const int64_t old_2 = random() % 2 == 0 ? old_1 + 1 : pick(old_1 + 1, kHundredHours);
      const int64_t new_1 = pick(0, kHundredHours - 1);
      change.emplace(TimeMapping::TwoPoints(old_1, new_1, old_2, pick(new_1 + 1, kHundredHours)));
    }
  }
  if (random() % 3 == 0) {
    static constexpr int64_t kNearStamps[] = {0, 1'000, 1'001, 5'005, 45'296'078, 360'000'000};
    change->From(random() % 2 == 0 ? kNearStamps[random() % 6] : pick(0, kHundredHours));
  }
  return *change;
}

// The change in a few words, for a failing test's message.
inline std::string Describe(const StampChange& change) {
  std::ostringstream text;
  if (const MappedTiming* timing = change.mapped_timing()) {
    const TimeMapping& mapping = timing->first();
    text << "(" << mapping.numerator() << " t + " << mapping.addend() << ") / "
         << mapping.denominator();
  } else if (const AmountShift* amount = change.amount_shift()) {
    text << (amount->direction == Direction::kForward ? "forward " : "back ") << amount->millis
         << " ms";
  } else {
    const FixedShift& shift = *change.fixed_shift();
    text << (shift.direction == Direction::kForward ? "forward " : "back ") << shift.offset_stamp;
  }
  if (change.from()) text << " from " << *change.from() << " ms";
  return text.str();
}

// Shifts `text` fed to the streaming shifter in chunks of the sizes `chunk_sizes` gives in turn,
// judging the first `sample_length` units. With a sample shorter than the text, the chunks reach
// the line pass as they were cut, so that lines, line breaks and stamps are split where they fall.
inline Outcome ShiftInChunks(std::string_view text, const StampChange& change,
                             std::span<const size_t> chunk_sizes,
                             size_t sample_length = kTextSampleLength,
                             std::optional<SubtitleFormat> format = std::nullopt) {
  return OutcomeOf([&] {
    SubtitleStreamShifter shifter(change, sample_length,
                                  format ? Reading::kByContent : Reading::kWindowRule, format);
    std::string out;
    size_t turn = 0;
    for (size_t at = 0; at < text.size(); ++turn) {
      const size_t size = chunk_sizes[turn % chunk_sizes.size()];
      shifter.AppendShifted(text.substr(at, size), out);
      at += size;
    }
    shifter.AppendFinished(out);
    return out;
  });
}

inline Outcome ShiftInChunks(std::string_view text, const StampChange& change, size_t chunk_size,
                             size_t sample_length = kTextSampleLength) {
  const size_t sizes[] = {chunk_size};
  return ShiftInChunks(text, change, sizes, sample_length);
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_RANDOM_SUBTITLES_H_
