// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FORMATS_FORMAT_HOME_H_
#define TARVEX_CORE_INTERNAL_FORMATS_FORMAT_HOME_H_

// What a subtitle format tarvex-shift reads by content provides, in one home of its own
// (core/internal/formats/): how its start is told, where its stamps stand for the shift's pass,
// and how its cues are read for matching. The list of the homes (format_list.h) is all that
// names them; the telling of a text's format, the pass, the cue reader, the plain reference of
// the tests and the fuzzer go through it.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/assertion.h"
#include "core/cue_reader.h"
#include "core/internal/format_stamp.h"
#include "core/subtitle_format.h"
#include "core/utf16_to_utf8.h"

namespace tarvex::internal {

// The stand-in, in the concepts below, for what a locator hands each stamp it finds to.
struct StampChangeArchetype {
  void operator()(size_t /*begin*/, const FormStamp& /*stamp*/) const {}
};

// A format's locator finds where its stamps stand in one line: fed whole lines (without their
// break) in order, it hands every stamp it finds to `change(begin, stamp)`, `begin` where the
// stamp starts in the line, a line's stamps in the order of the line, and keeps what state its
// format needs from line to line. Its kBreaksBecomeCrLf says whether the pass writes its every
// line break as CR LF.
template <typename Locator, typename CodeUnit>
concept StampLocator = std::default_initializable<Locator> &&
    requires(Locator locator, std::basic_string_view<CodeUnit> line, StampChangeArchetype change) {
  { Locator::kBreaksBecomeCrLf } -> std::convertible_to<bool>;
  { locator.Locate(line, change) } -> std::same_as<void>;
};

// A format's cue reader, fed the lines of a text in order (without their breaks), adds to
// `cues` the cues they show, and to the last of them the lines of its text.
template <typename Reader, typename CodeUnit>
concept CueLineReader = std::default_initializable<Reader> &&
    requires(Reader reader, std::basic_string_view<CodeUnit> line, std::vector<SubtitleCue>& cues) {
  { reader.Read(line, cues) } -> std::same_as<void>;
};

// A format's home: the values of SubtitleFormat it stands for (kFormats, the first the one its
// pass is known by), its name, Detect(), which tells its start (the text's first units, past a
// byte-order mark) and says which of its kFormats it is, or none where the start is not its
// own, and its Locator and CueReader, for single bytes and for UTF-16 units alike. One home is
// the fallback, kFallback: the format of a text that no other home claims, asked last.
template <typename Home>
concept SubtitleFormatHome = requires(std::string_view bytes, std::u16string_view units) {
  { Home::kFormats.size() } -> std::convertible_to<size_t>;
  { Home::kFormats[0] } -> std::convertible_to<SubtitleFormat>;
  { Home::kName } -> std::convertible_to<std::string_view>;
  { Home::kFallback } -> std::convertible_to<bool>;
  { Home::Detect(bytes) } -> std::same_as<std::optional<SubtitleFormat>>;
  { Home::Detect(units) } -> std::same_as<std::optional<SubtitleFormat>>;
}
&&Home::kFormats.size() > 0 &&
    StampLocator<typename Home::template Locator<char>, char>&& StampLocator<
        typename Home::template Locator<char16_t>,
        char16_t>&& CueLineReader<typename Home::template CueReader<char>,
                                  char>&& CueLineReader<typename Home::template CueReader<char16_t>,
                                                        char16_t>;

// The formats, a home each: what is done with a format is looked up here by its value.
template <SubtitleFormatHome... Homes>
class FormatList {
 public:
  static constexpr size_t kSize = sizeof...(Homes);

  // The format the home at `index` is known by: what the fuzzer picks by a number.
  static constexpr SubtitleFormat FormatAt(size_t index) {
    constexpr std::array<SubtitleFormat, kSize> kFirst = {Homes::kFormats[0]...};
    return kFirst[index];
  }

  // f.template operator()<Home>() for the home of `format`: its result.
  template <typename F>
  static auto With(SubtitleFormat format, F&& f) {
    using Result = decltype(f.template operator()<FirstHome>());
    Result result{};
    const bool found =
        ((IsOf<Homes>(format) && (result = f.template operator()<Homes>(), true)) || ...);
    TARVEX_ASSERT(found, "every format has its home");
    static_cast<void>(found);
    return result;
  }

  // The format of a text from its start, past any byte-order mark: the first home, in the
  // list's order, that claims it, else the fallback's.
  template <typename CodeUnit>
  static SubtitleFormat Detect(std::basic_string_view<CodeUnit> sample) {
    std::optional<SubtitleFormat> format;
    static_cast<void>(((!Homes::kFallback && (format = Homes::Detect(sample))) || ...));
    if (!format) {
      static_cast<void>(((Homes::kFallback && (format = Homes::Detect(sample))) || ...));
    }
    TARVEX_ASSERT(format.has_value(), "the fallback claims every text");
    return *format;
  }

 private:
  using FirstHome = std::tuple_element_t<0, std::tuple<Homes...>>;

  template <typename Home>
  static constexpr bool IsOf(SubtitleFormat format) {
    for (const SubtitleFormat own : Home::kFormats) {
      if (own == format) return true;
    }
    return false;
  }

  // Each value of SubtitleFormat, from the first, has exactly one home, and one home is the
  // fallback.
  static constexpr bool EachFormatHasOneHome() {
    constexpr size_t kFormats = (Homes::kFormats.size() + ...);
    for (size_t value = 0; value < kFormats; ++value) {
      const int homes = (int{IsOf<Homes>(static_cast<SubtitleFormat>(value))} + ...);
      if (homes != 1) return false;
    }
    return true;
  }
  static_assert(EachFormatHasOneHome(), "each format has one home, the formats counted from 0");
  static_assert((int{Homes::kFallback} + ...) == 1, "one home is the fallback");
};

// What the homes' cue readers share: a cue begun at a timing line, and its text's lines.
template <typename CodeUnit>
std::string Utf8Of(std::basic_string_view<CodeUnit> text) {
  if constexpr (sizeof(CodeUnit) == 1) {
    return std::string(text);
  } else {
    return Utf16ToUtf8(text);
  }
}

inline void AddCue(std::vector<SubtitleCue>& cues, const FormStamp& start, const FormStamp& end,
                   std::string text = {}, std::string style = {}) {
  cues.push_back({{start.Millis(), end.Millis()}, std::move(text), std::move(style)});
}

// Adds `line` to the text of `cue`, its lines joined by LF.
template <typename CodeUnit>
void AddCueLine(SubtitleCue& cue, std::basic_string_view<CodeUnit> line) {
  if (!cue.text.empty()) cue.text += '\n';
  cue.text += Utf8Of(line);
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FORMATS_FORMAT_HOME_H_
