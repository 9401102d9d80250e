// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_REFERENCE_PASS_H_
#define TARVEX_TESTING_REFERENCE_PASS_H_

// The shift of a whole text written as plainly as the rules read, one std::string line at a time,
// with no streaming and no care for speed: the yardstick the fast pass is tested and fuzzed
// against.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stamp_change.h"
#include "core/time_mapping.h"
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

// A time written as a stamp: two or more digits of hours, always three of milliseconds.
inline std::string StampOfMillis(int64_t millis) {
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(millis / 3600000),
                static_cast<long long>(millis / 60000 % 60),
                static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
  return text;
}

// round((n * t + a) / d), halves away from zero; below zero 0, past the latest the latest.
inline int64_t MapMillis(const TimeMapping& mapping, int64_t t) {
  const int64_t x = mapping.numerator() * t + mapping.addend();
  const int64_t d = mapping.denominator();
  int64_t rounded = x / d;
  const int64_t remainder = x % d;
  if (2 * (remainder < 0 ? -remainder : remainder) >= d) rounded += x < 0 ? -1 : 1;
  return std::clamp<int64_t>(rounded, 0, kLatestMappedMillis);
}

// The stamps of one line, and whether the line is changed, once its first stamp says.
class LineChange {
 public:
  explicit LineChange(const StampChange& change) : change_(change) {}

  // The new text of a window that holds a stamp; none when the line is passed as it is.
  std::optional<std::string> Stamp(const std::string& window) {
    const StampFields fields = ReadStampFields(window);
    const int64_t t = int64_t{fields.hours} * 3600000 + int64_t{fields.minutes} * 60000 +
                      int64_t{fields.seconds} * 1000 + fields.millis;
    if (!changed_) changed_ = !change_.from() || t >= *change_.from();
    if (!*changed_) return std::nullopt;
    if (change_.mapping()) return StampOfMillis(MapMillis(*change_.mapping(), t));
    return ShiftStamp(window, change_.offset_stamp(), change_.direction());
  }

  bool Passed() const { return changed_ == false; }

 private:
  const StampChange& change_;
  std::optional<bool> changed_;
};

// Positions count from 1, as in the rules.
inline std::string ShiftLine(std::string line, const StampChange& change) {
  LineChange stamps(change);
  const size_t first_colon = line.find(':');
  if (first_colon == std::string::npos) return line;
  const long p = static_cast<long>(first_colon) + 1;

  const std::string first = Window(line, p - 2);
  if (HoldsStamp(first)) {
    if (const std::optional<std::string> stamp = stamps.Stamp(first)) {
      const size_t start = static_cast<size_t>(p - 2 < 1 ? 1 : p - 2);
      line = line.substr(0, start - 1) + *stamp + line.substr(start - 1 + StampLength(first));
    }
  }
  if (stamps.Passed()) return line;

  const size_t tail_at = static_cast<size_t>(p + 10 - 1);
  const std::string tail = tail_at < line.size() ? line.substr(tail_at) : std::string();
  const size_t second_colon = tail.find(':');
  if (second_colon == std::string::npos) return line;
  const long p2 = static_cast<long>(second_colon) + 1;

  const std::string second = Window(tail, p2 - 2);
  if (!HoldsStamp(second)) return line;
  const std::optional<std::string> stamp = stamps.Stamp(second);
  if (!stamp) return line;
  const size_t start = static_cast<size_t>(p + p2 + 7);
  return line.substr(0, start - 1) + *stamp + line.substr(start - 1 + StampLength(second));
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
inline std::string ShiftText(const std::string& text, const StampChange& change,
                             size_t sample_length = 65536) {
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
    result += ShiftLine(lines[i], change);
  }
  if (ends_with_break) result += "\r\n";
  return result;
}

}  // namespace tarvex::reference

#endif  // TARVEX_TESTING_REFERENCE_PASS_H_
