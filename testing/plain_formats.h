// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_PLAIN_FORMATS_H_
#define TARVEX_TESTING_PLAIN_FORMATS_H_

// The change of a whole text in one of the formats tarvex-shift reads by content, written as
// plainly as the rules read: the text split into lines at once, stamps found by regular
// expressions, times computed and written by code of its own. The yardstick of the streaming
// format pass, which finds and writes stamps a unit at a time. Only the formats' list is taken
// from the core: each of its homes has its reference here, or the tests do not build.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/internal/formats/format_list.h"
#include "core/stamp_change.h"
#include "core/subtitle_format.h"
#include "testing/plain_pass.h"

namespace tarvex::plain {

// One stamp's text, read: its hours ("" where it has none), minutes, seconds, mark and fraction.
struct FormatStamp {
  std::string hours, minutes, seconds, mark, fraction;
};

// The parts of a stamp in a regular expression: hours (optional where `hours_optional`),
// minutes, seconds, mark and one to three digits not followed by another.
inline std::string StampPattern(const std::string& marks, bool hours_optional) {
  return std::string(hours_optional ? "(?:(\\d{1,9}):)?" : "(\\d{1,9}):") + "(\\d\\d):(\\d\\d)([" +
         marks + "])(\\d{1,3})(?!\\d)";
}

inline FormatStamp StampOf(const std::smatch& match, size_t first_group) {
  return {match[first_group].str(), match[first_group + 1].str(), match[first_group + 2].str(),
          match[first_group + 3].str(), match[first_group + 4].str()};
}

// Changes stamps, the first of each line deciding whether the line changes (from a time on).
class FormatChange {
 public:
  explicit FormatChange(const StampChange& change) : change_(change) {}

  void StartLine() { line_changed_.reset(); }

  // The new text of `stamp`; itself where its line is not changed.
  std::string Stamp(const FormatStamp& stamp) {
    const int64_t unit = stamp.fraction.size() == 1 ? 100 : stamp.fraction.size() == 2 ? 10 : 1;
    const int64_t hours = stamp.hours.empty() ? 0 : std::stoll(stamp.hours);
    const int64_t millis =
        ((hours * 60 + std::stoll(stamp.minutes)) * 60 + std::stoll(stamp.seconds)) * 1000 +
        std::stoll(stamp.fraction) * unit;
    if (!line_changed_) line_changed_ = !change_.from() || millis >= *change_.from();
    if (!*line_changed_) return Text(stamp);
    return Written(stamp, NewUnits(millis, unit));
  }

 private:
  // round(x / d), halves up, for the exact new time x / d in ms, in units of `unit` ms.
  int64_t NewUnits(int64_t millis, int64_t unit) const {
    __extension__ using Int128 = __int128;
    Int128 x;
    Int128 d;
    if (const MappedTiming* timing = change_.mapped_timing()) {
      x = Int128{timing->first().numerator()} * millis + timing->first().addend();
      d = Int128{timing->first().denominator()};
    } else if (const AmountShift* amount = change_.amount_shift()) {
      x = millis + (amount->direction == Direction::kForward ? amount->millis : -amount->millis);
      d = 1;
    } else {
      const FixedShift& shift = *change_.fixed_shift();
      const Fields offset = ReadStamp(shift.offset_stamp);
      const int64_t offset_millis =
          offset.hours * 3600000 + offset.minutes * 60000 + offset.seconds * 1000 + offset.millis;
      x = millis + (shift.direction == Direction::kForward ? offset_millis : -offset_millis);
      d = 1;
    }
    d *= unit;
    if (x < 0) return 0;
    Int128 units = x / d;
    if (2 * (x % d) >= d) ++units;
    if (units * unit > Int128{9999} * 3600000 + 3599999) throw TimeTooLateError();
    return static_cast<int64_t>(units);
  }

  static std::string Text(const FormatStamp& s) {
    return (s.hours.empty() ? "" : s.hours + ":") + s.minutes + ":" + s.seconds + s.mark +
           s.fraction;
  }

  static std::string Written(const FormatStamp& form, int64_t units) {
    const int digits = static_cast<int>(form.fraction.size());
    const int64_t per_second = digits == 1 ? 10 : digits == 2 ? 100 : 1000;
    const int64_t seconds = units / per_second;
    char text[64];
    const int hour_width = form.hours.empty() ? 2 : static_cast<int>(form.hours.size());
    std::string hours;
    if (!form.hours.empty() || seconds >= 3600) {
      std::snprintf(text, sizeof text, "%0*lld:", hour_width,
                    static_cast<long long>(seconds / 3600));
      hours = text;
    }
    std::snprintf(text, sizeof text, "%02lld:%02lld%s%0*lld",
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  form.mark.c_str(), digits, static_cast<long long>(units % per_second));
    return hours + text;
  }

  const StampChange& change_;
  std::optional<bool> line_changed_;
};

// A line and the break after it ("" for the last line without one).
struct TextLine {
  std::string text, line_break;
};

inline std::vector<TextLine> SplitLines(const std::string& text) {
  std::vector<TextLine> lines;
  static const std::regex kLine("([^\\r\\n]*)(\\r\\n|\\r|\\n|$)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kLine);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[0].length() == 0 && it->position() == static_cast<long>(text.size())) break;
    lines.push_back({(*it)[1].str(), (*it)[2].str()});
  }
  return lines;
}

// Replaces, in `line`, each match of `pattern`'s stamps: the groups from `first_group` (five a
// stamp) and, where there is one, from `second_group`.
inline std::string ChangeTimingLine(const std::string& line, const std::smatch& match,
                                    FormatChange& change, size_t stamp_groups[2]) {
  std::string result;
  size_t written = 0;
  for (int i = 0; i < 2; ++i) {
    const size_t group = stamp_groups[i];
    // The stamp runs from its hours (or minutes) to the end of its fraction.
    const size_t begin = static_cast<size_t>(match[group].matched ? match.position(group)
                                                                  : match.position(group + 1));
    const size_t end = static_cast<size_t>(match.position(group + 4) + match.length(group + 4));
    result += line.substr(written, begin - written) + change.Stamp(StampOf(match, group));
    written = end;
  }
  return result + line.substr(written);
}

// Each format's plain reference, for its home in the list (core/internal/formats/format_list.h):
// Change() gives a line with its stamps changed, kBreaksBecomeCrLf whether its every line break
// is written as CR LF.
template <typename Home>
class PlainLines;

// SRT: the timing lines, blanks allowed before them and anything after.
template <>
class PlainLines<internal::SrtHome> {
 public:
  static constexpr bool kBreaksBecomeCrLf = true;

  std::string Change(const std::string& line, FormatChange& change) {
    static const std::regex kTiming("^[ \\t]*" + StampPattern(",.", false) + "[ \\t]*-->[ \\t]*" +
                                    StampPattern(",.", false));
    std::smatch match;
    if (!std::regex_search(line, match, kTiming)) return line;
    size_t groups[2] = {1, 6};
    return ChangeTimingLine(line, match, change, groups);
  }
};

// WebVTT, block by block: the header block and NOTE, STYLE and REGION blocks are left; a cue's
// timing line and the <timestamps> of its text change.
template <>
class PlainLines<internal::WebVttHome> {
 public:
  static constexpr bool kBreaksBecomeCrLf = false;

  std::string Change(const std::string& line, FormatChange& change) {
    static const std::regex kTiming("^" + StampPattern(".", true) + "[ \\t]+-->[ \\t]+" +
                                    StampPattern(".", true) + "(?=[ \\t]|$)");
    static const std::regex kSkipped("^(NOTE|STYLE|REGION)([ \\t].*)?$");
    static const std::regex kInline("<" + StampPattern(".", true) + ">");
    if (line.empty()) {
      block_ = kStart;
      return line;
    }
    std::smatch match;
    if (block_ == kStart && std::regex_match(line, kSkipped)) {
      block_ = kSkipped_;
      return line;
    }
    if (block_ == kStart || block_ == kIdentifier) {
      if (std::regex_search(line, match, kTiming)) {
        block_ = kText;
        size_t groups[2] = {1, 6};
        return ChangeTimingLine(line, match, change, groups);
      }
      block_ = block_ == kStart ? kIdentifier : kSkipped_;
      return line;
    }
    if (block_ != kText) return line;
    std::string result;
    size_t written = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kInline);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      const size_t begin = static_cast<size_t>(m.position(0)) + 1;
      result += line.substr(written, begin - written) + change.Stamp(StampOf(m, 1));
      written = static_cast<size_t>(m.position(0) + m.length(0)) - 1;
    }
    return result + line.substr(written);
  }

 private:
  enum Block { kHeader, kStart, kIdentifier, kText, kSkipped_ };
  Block block_ = kHeader;
};

// ASS and SSA: in [Events], the fields Format: names Start and End (second and third without
// it), in Dialogue: and Comment: lines. A section is "[Name]", a name with no "]" in it.
template <>
class PlainLines<internal::AssHome> {
 public:
  static constexpr bool kBreaksBecomeCrLf = false;

  std::string Change(const std::string& line, FormatChange& change) {
    static const std::regex kSection("^[ \\t]*\\[([^\\]]*)\\][ \\t]*$");
    static const std::regex kFormat("^[ \\t]*[Ff][Oo][Rr][Mm][Aa][Tt]:(.*)$");
    static const std::regex kEvent("^([ \\t]*(?:[Dd]ialogue|[Cc]omment):)(.*)$", std::regex::icase);
    static const std::regex kStamp("^([ \\t]*)" + StampPattern(".", false) + "([ \\t]*)$");
    std::smatch match;
    if (std::regex_match(line, match, kSection)) {
      in_events_ = Lower(match[1].str()) == "events";
      start_ = 1, end_ = 2;
      return line;
    }
    if (!in_events_) return line;
    if (std::regex_match(line, match, kFormat)) {
      const std::vector<std::string> names = Split(match[1].str());
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = Lower(Trim(names[i]));
        if (name == "start") start_ = i;
        if (name == "end") end_ = i;
      }
      return line;
    }
    if (!std::regex_match(line, match, kEvent)) return line;
    std::vector<std::string> fields = Split(match[2].str());
    for (size_t i = 0; i < fields.size(); ++i) {
      std::smatch stamp;
      if ((i == start_ || i == end_) && std::regex_match(fields[i], stamp, kStamp)) {
        fields[i] = stamp[1].str() + change.Stamp(StampOf(stamp, 2)) + stamp[7].str();
      }
    }
    std::string result = match[1].str();
    for (size_t i = 0; i < fields.size(); ++i) result += (i > 0 ? "," : "") + fields[i];
    return result;
  }

 private:
  static std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
      if (c == ',') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    return parts;
  }
  static std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos
               ? ""
               : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  }

  bool in_events_ = false;
  size_t start_ = 1, end_ = 2;
};

// The text with the stamps of `format` changed; breaks kept, but made CR LF where the format
// has them so (SRT).
inline std::string ShiftFormatText(const std::string& text, SubtitleFormat format,
                                   const StampChange& stamp_change) {
  return internal::SubtitleFormats::With(format, [&]<typename Home>() {
    FormatChange change(stamp_change);
    PlainLines<Home> lines;
    std::string result;
    for (const TextLine& line : SplitLines(text)) {
      change.StartLine();
      result += lines.Change(line.text, change);
      if (!line.line_break.empty()) {
        result += PlainLines<Home>::kBreaksBecomeCrLf ? "\r\n" : line.line_break;
      }
    }
    return result;
  });
}

}  // namespace tarvex::plain

#endif  // TARVEX_TESTING_PLAIN_FORMATS_H_
