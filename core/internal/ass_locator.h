// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_ASS_LOCATOR_H_
#define TARVEX_CORE_INTERNAL_ASS_LOCATOR_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/internal/format_stamp.h"
#include "core/internal/format_text.h"
#include "core/internal/in_line.h"

namespace tarvex::internal {

// ASS and SSA: in the [Events] section, the Start and End fields of Dialogue: and Comment:
// lines, where the section's Format: line puts them; its line breaks left as they are.
template <typename Unit>
class AssLocator {
 public:
  using View = std::basic_string_view<Unit>;
  static constexpr bool kBreaksBecomeCrLf = false;

  // ASS and SSA: in the [Events] section, the Start and End fields of Dialogue: and Comment:
  // lines, where the section's Format: line puts them (second and third when it has none).
  template <typename Change>
  void Locate(View line, Change&& change) {
    size_t lead = 0;
    while (lead < line.size() && IsBlank(line[lead])) ++lead;
    if (lead == line.size()) return;
    const View rest = line.substr(lead);
    // A line is told by its first letter before any word is compared, as most of a script's
    // lines are events and each would otherwise be compared with every word.
    size_t fields_at;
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
          change(begin + static_cast<size_t>(stamp_text.data() - text.data()), stamp);
        }
      }
      begin = end + 1;
    }
  }

 private:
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
      change(start, first);
      change(end, second);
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

  bool in_events_ = false;
  size_t start_field_ = 1;
  size_t end_field_ = 2;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_ASS_LOCATOR_H_
