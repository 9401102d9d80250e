// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMAT_PASS_H_
#define TARVEX_CORE_INTERNAL_FORMAT_PASS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cue_span.h"
#include "core/internal/assertion.h"
#include "core/internal/format_stamp.h"
#include "core/internal/in_line.h"
#include "core/internal/line_pass.h"
#include "core/internal/pass_output.h"
#include "core/stamp_change.h"
#include "core/subtitle_format.h"

namespace tarvex::internal {

// Where a format's stamps stand in one line: each format's own small locator, fed whole lines
// (without their break) in order, which hands every stamp it finds to `change(begin, stamp,
// role)`. `begin` is where the stamp starts in the line; a line's stamps come in the order of the
// line. `role` says whether it starts or ends a cue that is shown, or is another stamp.
enum class StampRole { kCueStart, kCueEnd, kOther };

template <typename Unit>
bool IsBlank(Unit c) {
  return c == Unit{' '} || c == Unit{'\t'};
}

// `line` starts with the ASCII `word`, letters compared without case.
template <typename Unit>
bool StartsWithWord(std::basic_string_view<Unit> line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    Unit c = line[i];
    if (c >= Unit{'A'} && c <= Unit{'Z'}) c = static_cast<Unit>(c - Unit{'A'} + Unit{'a'});
    char w = word[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != static_cast<Unit>(w)) return false;
  }
  return true;
}

template <typename Unit>
std::basic_string_view<Unit> Trimmed(std::basic_string_view<Unit> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The two stamps of a timing line and where they start.
struct TimingLine {
  FormStamp first, second;  // none read where empty
  size_t first_at = 0, second_at = 0;

  explicit operator bool() const { return static_cast<bool>(second); }
};

// A timing line: STAMP, blanks (`blanks_needed`: at least one), "-->", blanks, STAMP, then
// anything (`rest_needs_blank`: a blank or nothing); blanks before it where `leading_blanks`.
// None for any other line.
template <StampSyntax syntax, bool leading_blanks, bool blanks_needed, bool rest_needs_blank,
          typename Unit>
TimingLine ReadTimingLine(std::basic_string_view<Unit> line) {
  TimingLine timing;
  size_t at = 0;
  if (leading_blanks) {
    while (at < line.size() && IsBlank(line[at])) ++at;
  }
  const FormStamp first = ReadFormStamp<syntax>(line.substr(at));
  if (!first) return TimingLine{};
  timing.first = first;
  timing.first_at = at;
  at += first.length;
  const size_t before_arrow = at;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (blanks_needed && at == before_arrow) return TimingLine{};
  if (line.size() < at + 3 || line[at] != Unit{'-'} || line[at + 1] != Unit{'-'} ||
      line[at + 2] != Unit{'>'}) {
    return TimingLine{};
  }
  at += 3;
  const size_t after_arrow = at;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (blanks_needed && at == after_arrow) return TimingLine{};
  const FormStamp second = ReadFormStamp<syntax>(line.substr(at));
  if (!second) return TimingLine{};
  timing.second = second;
  timing.second_at = at;
  at += second.length;
  if (rest_needs_blank && at < line.size() && !IsBlank(line[at])) return TimingLine{};
  return timing;
}

inline constexpr StampSyntax kSrtSyntax{true, false, 3};
inline constexpr StampSyntax kWebVttSyntax{false, true, 3};
inline constexpr StampSyntax kAssSyntax{false, false, 3};

// SRT in any of its forms: the timing line alone, blanks allowed before it and coordinates after.
template <typename Unit>
TimingLine ReadSrtTimingLine(std::basic_string_view<Unit> line) {
  return ReadTimingLine<kSrtSyntax, true, false, false>(line);
}

// Whether an SRT timing line is in the usual form that the two-window rule reads exactly:
// two-digit hours, a comma and three digits of fraction, from the line's start.
inline bool IsUsualSrtTiming(const FormStamp& first, size_t first_at, const FormStamp& second) {
  const auto usual = [](const FormStamp& s) {
    return s.hour_digits == 2 && s.mark == u',' && s.fraction_digits == 3;
  };
  return first_at == 0 && usual(first) && usual(second);
}

// The stamps of a text in one of the formats, a line at a time, with the state each needs.
template <typename Unit>
class StampLocator {
 public:
  using View = std::basic_string_view<Unit>;

  explicit StampLocator(SubtitleFormat format) : format_(format) {}

  template <typename Change>
  void Locate(View line, Change&& change) {
    switch (format_) {
      case SubtitleFormat::kSrt:
      case SubtitleFormat::kSrtVariant:
        if (!MayBeSrtTiming(line)) return;
        if (const auto timing = ReadShapedSrtTiming(line)) {
          Timing(timing, change);
        } else if (const auto timing = ReadSrtTimingLine(line)) {
          Timing(timing, change);
        }
        return;
      case SubtitleFormat::kWebVtt:
        LocateWebVtt(line, change);
        return;
      case SubtitleFormat::kAss:
        LocateAss(line, change);
        return;
    }
  }

 private:
  template <typename Change>
  static void Timing(const TimingLine& timing, Change& change) {
    change(timing.first_at, timing.first, StampRole::kCueStart);
    change(timing.second_at, timing.second, StampRole::kCueEnd);
  }

  // A timing line whose two stamps are of the shape <kHours, 3>: "STAMP --> STAMP" from the
  // line's start, by position; none for any other (the rest of the line is the caller's to
  // judge). Single bytes only: in UTF-16 the general rule reads every line.
  template <int kHours, StampSyntax syntax>
  TARVEX_IN_LINE static TimingLine ReadShapedTiming(View line) {
    using Shape = StampShape<kHours, 3>;
    constexpr size_t kSecondAt = Shape::kLength + 5;
    if constexpr (sizeof(Unit) == 1) {
      if (line.size() < kSecondAt + Shape::kLength) return TimingLine{};
      const char* const text = line.data();
      uint32_t arrow;
      std::memcpy(&arrow, text + Shape::kLength, sizeof arrow);
      constexpr uint32_t kArrow = ' ' | '-' << 8 | '-' << 16 | '>' << 24;
      if (arrow != kArrow || text[Shape::kLength + 4] != ' ') return TimingLine{};
      TimingLine timing;
      timing.first = ReadShapedStamp<kHours, 3, syntax>(text);
      timing.second = ReadShapedStamp<kHours, 3, syntax>(text + kSecondAt);
      if (!timing.first || !timing.second) return TimingLine{};
      timing.second_at = kSecondAt;
      return timing;
    } else {
      return TimingLine{};
    }
  }

  // The shape of a line's first stamp, told by where its first colons stand: hours of one digit
  // or two, or none, in which case the shaped readers find no stamp there.
  template <typename Read0, typename Read1, typename Read2>
  TARVEX_IN_LINE static TimingLine ByShape(View line, Read0 none, Read1 one, Read2 two) {
    if (line.size() < 6) return TimingLine{};
    if (line[1] == Unit{':'}) return one();
    if (line[2] == Unit{':'}) return line[5] == Unit{':'} ? two() : none();
    return TimingLine{};
  }

  // Whether `line` can be an SRT timing line at all: its first unit past any blanks is a digit,
  // and from there it is as long as the shortest, "0:00:00.0-->0:00:00.0". The other lines of a
  // file, its numbers, its text and its blank lines, are three in four, told here at once.
  TARVEX_IN_LINE static bool MayBeSrtTiming(View line) {
    constexpr size_t kShortestTiming = 21;
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    return line.size() - at >= kShortestTiming && IsDigitUnit(line[at]);
  }

  // An SRT timing line of one of the usual shapes with nothing but blanks or coordinates after
  // it, which the general rule reads as it does here; none for any other line.
  static TimingLine ReadShapedSrtTiming(View line) {
    const TimingLine timing = ByShape(
        line, [] { return TimingLine{}; }, [line] { return ReadShapedTiming<1, kSrtSyntax>(line); },
        [line] { return ReadShapedTiming<2, kSrtSyntax>(line); });
    const size_t rest = timing.second_at + timing.second.length;
    if (!timing || (rest < line.size() && IsDigitUnit(line[rest]))) return TimingLine{};
    return timing;
  }

  // WebVTT: blocks are parted by blank lines. A cue block has an identifier or not, then its
  // timing line, then its text, whose timestamps <MM:SS.mmm> move too; the header block and
  // NOTE, STYLE and REGION blocks are left as they are.
  template <typename Change>
  void LocateWebVtt(View line, Change& change) {
    if (line.empty()) {
      vtt_ = Vtt::kBlockStart;
      return;
    }
    switch (vtt_) {
      case Vtt::kHeader:
      case Vtt::kSkippedBlock:
        return;
      case Vtt::kBlockStart:
        if (StartsWithKeyword(line, "NOTE") || StartsWithKeyword(line, "STYLE") ||
            StartsWithKeyword(line, "REGION")) {
          vtt_ = Vtt::kSkippedBlock;
          return;
        }
        [[fallthrough]];
      case Vtt::kCueIdentifier:
        if (const auto timing = ReadUsualWebVttTiming(line)) {
          Timing(timing, change);
          vtt_ = Vtt::kCueText;
        } else if (const auto timing = ReadTimingLine<kWebVttSyntax, false, true, true>(line)) {
          Timing(timing, change);
          vtt_ = Vtt::kCueText;
        } else {
          vtt_ = vtt_ == Vtt::kBlockStart ? Vtt::kCueIdentifier : Vtt::kSkippedBlock;
        }
        return;
      case Vtt::kCueText:
        CueTextTimestamps(line, change);
        return;
    }
  }

  // Nearly every timing line is "STAMP --> STAMP", then the line's end or a blank and the cue
  // settings: such a line is read here, by position (its two stamps a word at a time where
  // both are MM:SS.mmm or HH:MM:SS.mmm); none for any other, which ReadTimingLine() reads by
  // the general rule, as it would this one.
  static TimingLine ReadUsualWebVttTiming(View line) {
    {
      const TimingLine timing = ByShape(
          line, [line] { return ReadShapedTiming<0, kWebVttSyntax>(line); },
          [] { return TimingLine{}; }, [line] { return ReadShapedTiming<2, kWebVttSyntax>(line); });
      const size_t rest = timing.second_at + timing.second.length;
      if (timing && (rest == line.size() || IsBlank(line[rest]))) return timing;
    }
    TimingLine timing;
    timing.first = ReadUsualFormStamp<kWebVttSyntax>(line);
    const size_t arrow = timing.first.length;
    if (!timing.first || line.size() < arrow + 6 || line[arrow] != Unit{' '} ||
        line[arrow + 1] != Unit{'-'} || line[arrow + 2] != Unit{'-'} ||
        line[arrow + 3] != Unit{'>'} || line[arrow + 4] != Unit{' '}) {
      return TimingLine{};
    }
    timing.second_at = arrow + 5;
    timing.second = ReadUsualFormStamp<kWebVttSyntax>(line.substr(timing.second_at));
    const size_t rest = timing.second_at + timing.second.length;
    if (!timing.second || (rest < line.size() && !IsBlank(line[rest]))) return TimingLine{};
    return timing;
  }

  TARVEX_IN_LINE static bool StartsWithKeyword(View line, std::string_view word) {
    return line.size() >= word.size() &&
           std::equal(word.begin(), word.end(), line.begin(),
                      [](char w, Unit c) { return static_cast<Unit>(w) == c; }) &&
           (line.size() == word.size() || IsBlank(line[word.size()]));
  }

  template <typename Change>
  static void CueTextTimestamps(View line, Change& change) {
    for (size_t at = line.find(Unit{'<'}); at != View::npos; at = line.find(Unit{'<'}, at + 1)) {
      const FormStamp stamp = ReadFormStamp<kWebVttSyntax>(line.substr(at + 1));
      if (stamp && at + 1 + stamp.length < line.size() &&
          line[at + 1 + stamp.length] == Unit{'>'}) {
        change(at + 1, stamp, StampRole::kOther);
      }
    }
  }

  // ASS and SSA: in the [Events] section, the Start and End fields of Dialogue: and Comment:
  // lines, where the section's Format: line puts them (second and third when it has none).
  template <typename Change>
  void LocateAss(View line, Change& change) {
    size_t lead = 0;
    while (lead < line.size() && IsBlank(line[lead])) ++lead;
    if (lead == line.size()) return;
    const View rest = line.substr(lead);
    // A line is told by its first letter before any word is compared, as most of a script's
    // lines are events and each would otherwise be compared with every word.
    size_t fields_at;
    bool shown = true;  // a Comment: event is never shown
    switch (rest.front()) {
      case Unit{'['}:
        Section(Trimmed(rest));
        return;
      case Unit{'D'}:
      case Unit{'d'}:
        if (!in_events_) return;
        if (lead == 0 && ReadShapedDialogue(line, change)) return;
        if (!StartsWithWord(rest, "Dialogue:")) return;
        fields_at = lead + 9;
        break;
      case Unit{'C'}:
      case Unit{'c'}:
        if (!in_events_ || !StartsWithWord(rest, "Comment:")) return;
        fields_at = lead + 8;
        shown = false;
        break;
      case Unit{'F'}:
      case Unit{'f'}:
        if (in_events_ && StartsWithWord(rest, "Format:")) ReadFormat(rest.substr(7));
        return;
      default:
        return;  // the text of a line that no event or format starts
    }
    const size_t last = std::max(start_field_, end_field_);
    size_t begin = fields_at;
    for (size_t field = 0; field <= last && begin <= line.size(); ++field) {
      // Fields are short: a plain loop beats a call to find the comma.
      size_t end = begin;
      while (end < line.size() && line[end] != Unit{','}) ++end;
      if (field == start_field_ || field == end_field_) {
        const View text = line.substr(begin, end - begin);
        const View stamp_text = Trimmed(text);
        const FormStamp stamp = ReadFormStamp<kAssSyntax>(stamp_text);
        if (stamp && stamp.length == stamp_text.size()) {
          const StampRole role = !shown                  ? StampRole::kOther
                                 : field == start_field_ ? StampRole::kCueStart
                                                         : StampRole::kCueEnd;
          change(begin + static_cast<size_t>(stamp_text.data() - text.data()), stamp, role);
        }
      }
      begin = end + 1;
    }
  }

  // Nearly every event of a script is "Dialogue: LAYER,H:MM:SS.cc,H:MM:SS.cc,..." with its
  // Start and End where the usual Format: line puts them. Such a line is read here by position,
  // its stamps handed on as the general rule would hand them; false for any other line, which
  // the rule reads. Single bytes only.
  template <typename Change>
  TARVEX_IN_LINE bool ReadShapedDialogue(View line, Change& change) const {
    if constexpr (sizeof(Unit) == 1) {
      using Shape = StampShape<1, 2>;
      constexpr std::string_view kWord = "Dialogue:";
      if (start_field_ != 1 || end_field_ != 2 || line.size() < kWord.size() ||
          std::memcmp(line.data(), kWord.data(), kWord.size()) != 0) {
        return false;
      }
      size_t start = kWord.size();
      while (start < line.size() && line[start] != ',') ++start;  // past the layer
      ++start;
      const size_t end = start + Shape::kLength + 1;
      if (line.size() <= end + Shape::kLength || line[end - 1] != ',' ||
          line[end + Shape::kLength] != ',') {
        return false;
      }
      const FormStamp first = ReadShapedStamp<1, 2, kAssSyntax>(line.data() + start);
      const FormStamp second = ReadShapedStamp<1, 2, kAssSyntax>(line.data() + end);
      if (!first || !second) return false;
      change(start, first, StampRole::kCueStart);
      change(end, second, StampRole::kCueEnd);
      return true;
    } else {
      return false;
    }
  }

  // A line "[Name]", blanks trimmed, opens a section: the events are in [Events], their fields
  // in the usual order until a Format: line says otherwise. Any other line starting with "["
  // is passed over.
  void Section(View trimmed) {
    if (trimmed.size() < 2 || trimmed.back() != Unit{']'} ||
        trimmed.find(Unit{']'}) != trimmed.size() - 1) {
      return;
    }
    in_events_ = StartsWithWord(trimmed, "[Events]") && trimmed.size() == 8;
    start_field_ = 1;
    end_field_ = 2;
  }

  void ReadFormat(View names) {
    size_t field = 0;
    for (size_t begin = 0; begin <= names.size(); ++field) {
      size_t end = names.find(Unit{','}, begin);
      if (end == View::npos) end = names.size();
      const View name = Trimmed(names.substr(begin, end - begin));
      if (name.size() == 5 && StartsWithWord(name, "Start")) start_field_ = field;
      if (name.size() == 3 && StartsWithWord(name, "End")) end_field_ = field;
      begin = end + 1;
    }
  }

  enum class Vtt { kHeader, kBlockStart, kCueIdentifier, kCueText, kSkippedBlock };

  SubtitleFormat format_;
  Vtt vtt_ = Vtt::kHeader;
  bool in_events_ = false;
  size_t start_field_ = 1;
  size_t end_field_ = 2;
};

// The pass of a text in one of the formats by content: pieces of any size come in, whole lines
// are given to the format's locator, and each stamp it finds is written anew in its own form,
// every other unit as it was. Line breaks stay as they are, but for SRT, whose every break
// becomes CR LF as the window writes it. A line is held until its break has come; one longer
// than kLongestLine is changed on what came of it so far, its rest passed as it is. As in the
// two-window pass, the result is built in the input itself (PassOutput) while it keeps step
// with it, which it does wherever a new stamp is as long as the old: nearly everywhere.
template <typename Unit>
class FormatPass {
 public:
  using View = std::basic_string_view<Unit>;
  static constexpr size_t kLongestLine = size_t{64} << 10;

  FormatPass(SubtitleFormat format, const StampChange& change)
      : locator_(format),
        time_(change),
        breaks_to_crlf_(format == SubtitleFormat::kSrt || format == SubtitleFormat::kSrtVariant) {}

  // Where the next `count` units are to be written, just after the line held back, which is
  // moved to the front now that the last result has been taken. (The text's end comes with no
  // Prepare(): what is held is read where it stands.)
  Unit* Prepare(size_t count) {
    if (capacity_ < held_ + count) {
      auto grown = std::make_unique_for_overwrite<Unit[]>(held_ + count);
      std::copy_n(held_from_, held_, grown.get());
      text_ = std::move(grown);
      capacity_ = held_ + count;
    } else {
      std::copy_n(held_from_, held_, text_.get());
    }
    held_from_ = text_.get();
    return text_.get() + held_;
  }

  // The changed form of what can be decided so far, the units held back and then `count` more
  // written after Prepare(); valid until the next call.
  View Shift(size_t count, bool at_end) {
    if (held_from_ == nullptr) return View();  // nothing ever came
    Unit* const begin = held_from_;
    Unit* const end = begin + held_ + count;
    output_.Start(begin, held_ + count);
    breaks_.Reset(begin, end);
    Unit* line = begin;
    while (true) {
      Unit* const line_end = breaks_.Next(line, false);
      if (line_end == end) break;
      Unit* after = line_end + 1;
      if (*line_end == Unit{'\r'}) {
        if (after == end && !at_end) break;  // its LF may come next
        if (after < end && *after == Unit{'\n'}) ++after;
      }
      Line(line, line_end);
      Break(line_end, after);
      line = after;
    }
    if (at_end || end - line > static_cast<ptrdiff_t>(kLongestLine)) {
      Line(line, end);
      passing_ = !at_end;
      line = end;
    }
    held_from_ = line;
    held_ = static_cast<size_t>(end - line);
    return output_.Finish();
  }

  uint64_t stamps_found() const { return stamps_found_; }

  // Adds the span of every cue that is shown, as its stamps read before any change, to `spans`
  // from now on.
  void CollectCueSpans(std::vector<CueSpan>* spans) { spans_ = spans; }

 private:
  // Writes the line [begin, end) with its stamps changed; the rest of a long line as it is.
  void Line(Unit* begin, Unit* end) {
    if (passing_) {
      output_.Pass(begin, end);
      return;
    }
    if (spans_) {
      CollectSpan(View(begin, static_cast<size_t>(end - begin)));
      output_.Pass(begin, end);
      return;
    }
    Unit* written = begin;
    std::optional<bool> changed;  // once the line's first stamp says
    locator_.Locate(View(begin, static_cast<size_t>(end - begin)),
                    [&](size_t at, const FormStamp& stamp, StampRole) {
                      ++stamps_found_;
                      if (!changed) changed = time_.ChangesLine(stamp);
                      if (!*changed) return;
                      TARVEX_ASSERT(begin + at >= written, "a line's stamps come in its order");
                      // A new stamp as long as the old is written over the old's own units:
                      // its colons and mark stand where they stood, only digits change, so the
                      // locator reads the rest of the line as before, and the stamp passes
                      // with the text around it, whether or not the output is still built in
                      // the input.
                      Unit* const place = begin + at;
                      UsualClock clock;
                      if (time_.ShiftClock(stamp, clock)) {
                        WriteUsualClock(stamp, clock, place);
                        return;
                      }
                      const FormFields fields = FieldsInForm(stamp, time_.NewUnits(stamp));
                      if (fields.length == stamp.length) {
                        WriteFormFields(stamp, fields, place);
                        return;
                      }
                      output_.Pass(written, place);
                      written = place + stamp.length;
                      WriteFormFields(stamp, fields, stamp_text_.data());
                      output_.Put(View(stamp_text_.data(), fields.length), written);
                    });
    output_.Pass(written, end);
  }

  // The span of the cue whose stamps `line` holds, if it is one that is shown; the line is left
  // as it is. Apart from Line(), whose every stamp would otherwise ask whether spans are wanted.
  TARVEX_OUT_OF_LINE void CollectSpan(View line) {
    std::optional<int64_t> start;
    std::optional<int64_t> end;
    locator_.Locate(line, [&](size_t, const FormStamp& stamp, StampRole role) {
      ++stamps_found_;
      if (role == StampRole::kCueStart) start = stamp.Millis();
      if (role == StampRole::kCueEnd) end = stamp.Millis();
    });
    if (start && end) spans_->push_back(CueSpan{*start, *end});
  }

  void Break(Unit* begin, Unit* end) {
    passing_ = false;
    if (!breaks_to_crlf_ || end - begin == 2) {
      output_.Pass(begin, end);
    } else {
      output_.Put(View(kCrLf, 2), end);
    }
  }

  static constexpr Unit kCrLf[] = {Unit{'\r'}, Unit{'\n'}};

  StampLocator<Unit> locator_;
  TimeChange time_;
  bool breaks_to_crlf_;
  bool passing_ = false;
  std::unique_ptr<Unit[]> text_;
  size_t capacity_ = 0;
  Unit* held_from_ = nullptr;  // where the units held back stand
  size_t held_ = 0;
  StopScanner<Unit> breaks_;
  PassOutput<Unit> output_;
  std::array<Unit, kMostFormStampUnits> stamp_text_;
  uint64_t stamps_found_ = 0;
  std::vector<CueSpan>* spans_ = nullptr;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMAT_PASS_H_
