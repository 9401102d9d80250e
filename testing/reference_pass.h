#ifndef TARVEX_TESTING_REFERENCE_PASS_H_
#define TARVEX_TESTING_REFERENCE_PASS_H_

// The shift of a whole text written as plainly as the rules read, one std::string line at a time,
// with no streaming and no care for speed: the yardstick the fast pass is tested and fuzzed
// against.

#include <algorithm>
#include <string>
#include <vector>

#include "core/direction.h"
#include "core/errors.h"
#include "core/time_stamp.h"

namespace tarvex::reference {

inline bool HoldsStamp(const std::string& window) {
  return window.size() >= 9 && window[2] == ':' && window[5] == ':' && window[8] == ',';
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters the stamp takes: up to its comma, then the fraction up to the last one read.
inline size_t StampLength(const std::string& window) {
  size_t length = window.size() >= 10 ? 10 : 9;
  if (window.size() >= 11 && IsDigit(window[10])) length = 11;
  if (window.size() >= 12 && IsDigit(window[11])) length = 12;
  return length;
}

// Twelve characters of `text` from position `start` (counted from 1), starting no earlier than 1.
inline std::string Window(const std::string& text, long start) {
  if (start < 1) start = 1;
  const size_t at = static_cast<size_t>(start - 1);
  return at < text.size() ? text.substr(at, 12) : std::string();
}

// Positions count from 1, as in the rules.
inline std::string ShiftLine(std::string line, const std::string& offset, Direction direction) {
  const size_t first_colon = line.find(':');
  if (first_colon == std::string::npos) return line;
  const long p = static_cast<long>(first_colon) + 1;

  const std::string first = Window(line, p - 2);
  if (HoldsStamp(first)) {
    const std::string stamp = ShiftStamp(first, offset, direction);
    const size_t start = static_cast<size_t>(p - 2 < 1 ? 1 : p - 2);
    line = line.substr(0, start - 1) + stamp + line.substr(start - 1 + StampLength(first));
  }

  const size_t tail_at = static_cast<size_t>(p + 10 - 1);
  const std::string tail = tail_at < line.size() ? line.substr(tail_at) : std::string();
  const size_t second_colon = tail.find(':');
  if (second_colon == std::string::npos) return line;
  const long p2 = static_cast<long>(second_colon) + 1;

  const std::string second = Window(tail, p2 - 2);
  if (!HoldsStamp(second)) return line;
  const std::string stamp = ShiftStamp(second, offset, direction);
  const size_t start = static_cast<size_t>(p + p2 + 7);
  return line.substr(0, start - 1) + stamp + line.substr(start - 1 + StampLength(second));
}

// Text, judged on its first `sample_length` units (65,536 in the programs): no more than 16
// control characters other than TAB, LF, VT, FF, CR and SUB, or no more than one in a hundred.
inline bool LooksLikeText(const std::string& units, size_t sample_length) {
  const size_t length = std::min(units.size(), sample_length);
  size_t stray = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<unsigned char>(units[i]);
    if (unit < 0x20 && !(unit >= 0x09 && unit <= 0x0D) && unit != 0x1A) ++stray;
  }
  return stray <= 16 || 100 * stray <= length;
}

// A text that is not text is refused before anything else is looked at. Lines end at CR LF, a
// lone CR or a lone LF; they are joined with CR LF, and the text ends with
// a break exactly when it did before.
inline std::string ShiftText(const std::string& text, const std::string& offset,
                             Direction direction, size_t sample_length = 65536) {
  if (!LooksLikeText(text, sample_length)) throw NotTextError();
  std::vector<std::string> lines(1);
  bool ends_with_break = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
      ends_with_break = true;
    } else {
      lines.back().push_back(c);
      ends_with_break = false;
    }
  }
  if (ends_with_break || text.empty()) lines.pop_back();
  std::string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += "\r\n";
    result += ShiftLine(lines[i], offset, direction);
  }
  if (ends_with_break) result += "\r\n";
  return result;
}

}  // namespace tarvex::reference

#endif  // TARVEX_TESTING_REFERENCE_PASS_H_
