// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMATS_ASS_H_
#define TARVEX_CORE_INTERNAL_FORMATS_ASS_H_

// ASS and SSA: "[Script Info]" first, then sections, each a header "[Name]" and its lines. The
// events are in [Events]: Dialogue: and Comment: lines, their fields where the section's
// Format: line puts them. Its line breaks are left as they are.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cue_reader.h"
#include "core/internal/format_stamp.h"
#include "core/internal/format_text.h"
#include "core/internal/formats/format_home.h"
#include "core/internal/in_line.h"
#include "core/subtitle_format.h"

namespace tarvex::internal {

inline constexpr StampSyntax kAssSyntax{false, false, 3};

// Where an event's fields stand, counted from 0: Start, End and Style the second, third and
// fourth, and Text the last, the tenth, where the section has no Format: line.
struct AssFields {
  size_t start = 1, end = 2, style = 3, text = 9;
};

enum class AssEvent : uint8_t { kDialogue, kComment };

// The walk through a script's sections and its [Events]' Format: line, a line at a time, which
// the locator and the cue reader both follow: Next() hands each event of [Events] to
// `on_event(event, fields_at)`, `fields_at` where its fields start, past its word, and takes in
// the section headers and Format: lines. (Handed on rather than returned, what a line is is not
// told twice, in the walk and again by its caller, on every line of the pass.)
//
// A section header is "[Name]", blanks around it: a line that starts with "[" and ends with
// "]" and has no other "]". A name never holds one, and a line such as "[a]b]" in [Events] is
// text gone astray (a broken event, a line of notes), not a new section: taken for one, it
// would leave every event after it where it was, the rest of the script unshifted and its
// cues unread without a word. It is passed over, as any other line no event starts.
template <typename CodeUnit>
class AssSections {
 public:
  using View = std::basic_string_view<CodeUnit>;

  template <typename OnEvent>
  TARVEX_IN_LINE void Next(View line, OnEvent&& on_event) {
    size_t lead = 0;
    while (lead < line.size() && IsBlank(line[lead])) ++lead;
    if (lead == line.size()) return;
    const View rest = line.substr(lead);
    // A line is told by its first letter before any word is compared, as most of a script's
    // lines are events and each would otherwise be compared with every word.
    AssEvent event;
    size_t fields_at;
    switch (rest.front()) {
      case CodeUnit{'['}:
        Section(Trimmed(rest));
        return;
      case CodeUnit{'D'}:
      case CodeUnit{'d'}:
        if (!in_events_ || !IsWord(rest, "Dialogue:")) return;
        event = AssEvent::kDialogue;
        fields_at = lead + 9;
        break;
      case CodeUnit{'C'}:
      case CodeUnit{'c'}:
        if (!in_events_ || !StartsWithWord(rest, "Comment:")) return;
        event = AssEvent::kComment;
        fields_at = lead + 8;
        break;
      case CodeUnit{'F'}:
      case CodeUnit{'f'}:
        if (in_events_ && StartsWithWord(rest, "Format:")) ReadFormat(rest.substr(7));
        return;
      default:
        return;  // the text of a line that no event, format or section starts
    }
    // One call, which is kept in line.
    on_event(event, fields_at);
  }

  const AssFields& fields() const { return fields_; }

 private:
  // `text` starts with `word`, letters compared without case: as the word is written, nearly
  // always, at once.
  TARVEX_IN_LINE static bool IsWord(View text, std::string_view word) {
    if constexpr (sizeof(CodeUnit) == 1) {
      if (text.size() >= word.size() && std::memcmp(text.data(), word.data(), word.size()) == 0) {
        return true;
      }
    }
    return StartsWithWord(text, word);
  }

  // Opens the section of `trimmed` where it is a header: the events are in [Events], their
  // fields in the usual order until a Format: line says otherwise.
  void Section(View trimmed) {
    if (trimmed.size() < 2 || trimmed.back() != CodeUnit{']'} ||
        trimmed.find(CodeUnit{']'}) != trimmed.size() - 1) {
      return;
    }
    in_events_ = trimmed.size() == 8 && StartsWithWord(trimmed, "[Events]");
    fields_ = AssFields{};
  }

  void ReadFormat(View names) {
    size_t field = 0;
    for (size_t begin = 0; begin <= names.size(); ++field) {
      size_t end = names.find(CodeUnit{','}, begin);
      if (end == View::npos) end = names.size();
      const View name = Trimmed(names.substr(begin, end - begin));
      const auto is = [&name](std::string_view word) {
        return name.size() == word.size() && StartsWithWord(name, word);
      };
      if (is("Start")) fields_.start = field;
      if (is("End")) fields_.end = field;
      if (is("Style")) fields_.style = field;
      if (is("Text")) fields_.text = field;
      begin = end + 1;
    }
  }

  bool in_events_ = false;
  AssFields fields_;
};

// ASS's stamps: the Start and End fields of the Dialogue: and Comment: lines of [Events].
template <typename CodeUnit>
class AssLocator {
 public:
  using View = std::basic_string_view<CodeUnit>;
  static constexpr bool kBreaksBecomeCrLf = false;

  template <typename Change>
  void Locate(View line, Change&& change) {
    sections_.Next(
        line, [&](AssEvent event, size_t fields_at) { Event(line, event, fields_at, change); });
  }

 private:
  // An event's stamps: by position where it has the usual shape, else by the general rule.
  template <typename Change>
  TARVEX_IN_LINE void Event(View line, AssEvent event, size_t fields_at, Change& change) const {
    if (event == AssEvent::kDialogue && fields_at == 9 &&
        ReadShapedDialogue(line, sections_.fields(), change)) {
      return;
    }
    Fields(line, fields_at, change);
  }

  // The Start and End of the event whose fields start at `fields_at`.
  template <typename Change>
  void Fields(View line, size_t fields_at, Change& change) const {
    const AssFields& fields = sections_.fields();
    const size_t last = std::max(fields.start, fields.end);
    size_t begin = fields_at;
    for (size_t field = 0; field <= last && begin <= line.size(); ++field) {
      // Fields are short: a plain loop beats a call to find the comma.
      size_t end = begin;
      while (end < line.size() && line[end] != CodeUnit{','}) ++end;
      if (field == fields.start || field == fields.end) {
        const View text = line.substr(begin, end - begin);
        const View stamp_text = Trimmed(text);
        const FormStamp stamp = ReadFormStamp<kAssSyntax>(stamp_text);
        if (stamp && stamp.length == stamp_text.size()) {
          change(begin + static_cast<size_t>(stamp_text.data() - text.data()), stamp);
        }
      }
      begin = end + 1;
    }
  }

  // Nearly every event of a script is "Dialogue: LAYER,H:MM:SS.cc,H:MM:SS.cc,..." from the
  // line's start, with its Start and End where the usual Format: line puts them. Such a line is
  // read here by position, its stamps handed on as the general rule would hand them; false for
  // any other line, which the rule reads. Single bytes only.
  template <typename Change>
  TARVEX_IN_LINE static bool ReadShapedDialogue(View line, const AssFields& fields,
                                                Change& change) {
    if constexpr (sizeof(CodeUnit) == 1) {
      using Shape = StampShape<1, 2>;
      if (fields.start != 1 || fields.end != 2) return false;
      size_t start = 9;                                           // past "Dialogue:"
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
      change(start, first);
      change(end, second);
      return true;
    } else {
      return false;
    }
  }

  AssSections<CodeUnit> sections_;
};

// ASS's cues: the Dialogue events of [Events] (not Comment ones), with their Style and Text.
// The text is all of the line after the field before it, commas and all.
template <typename CodeUnit>
class AssCueReader {
 public:
  using View = std::basic_string_view<CodeUnit>;

  void Read(View line, std::vector<SubtitleCue>& cues) {
    sections_.Next(line, [&](AssEvent event, size_t fields_at) {
      if (event == AssEvent::kDialogue) Dialogue(line.substr(fields_at), cues);
    });
  }

 private:
  // A Dialogue event's cue, from its fields.
  void Dialogue(View rest, std::vector<SubtitleCue>& cues) const {
    const AssFields& fields = sections_.fields();
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    std::vector<View> values;
    while (values.size() < fields.text) {
      const size_t comma = rest.find(CodeUnit{','});
      if (comma == View::npos) break;
      values.push_back(Trimmed(rest.substr(0, comma)));
      rest.remove_prefix(comma + 1);
    }
    if (values.size() < fields.text) return;
    const auto stamp = [&values](size_t field) {
      if (field >= values.size()) return FormStamp{};
      const FormStamp read = ReadFormStamp<kAssSyntax>(values[field]);
      return read.length == values[field].size() ? read : FormStamp{};
    };
    const FormStamp start = stamp(fields.start);
    const FormStamp end = stamp(fields.end);
    if (!start || !end) return;
    AddCue(cues, start, end, Utf8Of(rest),
           fields.style < values.size() ? Utf8Of(values[fields.style]) : "");
  }

  AssSections<CodeUnit> sections_;
};

struct AssHome {
  static constexpr std::array kFormats = {SubtitleFormat::kAss};
  static constexpr std::string_view kName = "ASS";
  static constexpr bool kFallback = false;

  // "[Script Info]", letters in any case, blanks around it, the first line that is not blank.
  template <typename CodeUnit>
  static std::optional<SubtitleFormat> Detect(std::basic_string_view<CodeUnit> sample) {
    bool ass = false;
    ForEachLine(sample, [&ass](std::basic_string_view<CodeUnit> line) {
      const std::basic_string_view<CodeUnit> trimmed = Trimmed(line);
      if (trimmed.empty()) return false;
      ass = trimmed.size() == 13 && StartsWithWord(trimmed, "[Script Info]");
      return true;
    });
    if (ass) return SubtitleFormat::kAss;
    return std::nullopt;
  }

  template <typename CodeUnit>
  using Locator = AssLocator<CodeUnit>;
  template <typename CodeUnit>
  using CueReader = AssCueReader<CodeUnit>;
};
static_assert(SubtitleFormatHome<AssHome>);

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMATS_ASS_H_
