// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/dialogue.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace tarvex::align {
namespace {

// A run of events showing one text is a sign's animation where each lasts at most this long,
// the next follows within kRunGap of its end, and there are at least kLeastRun of them.
constexpr int64_t kLongestFrameEvent = 1'000;
constexpr int64_t kRunGap = 200;
constexpr size_t kLeastRun = 3;

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

bool IsSignStyle(std::string_view style) {
  const std::string name = Lowered(style);
  if (name.find("sign") != std::string::npos || name.find("typeset") != std::string::npos) {
    return true;
  }
  // "TS", "TS-Left", "ts_main": the usual short name, as a word of its own.
  return name.starts_with("ts") &&
         (name.size() == 2 || !std::isalpha(static_cast<unsigned char>(name[2])));
}

// What an event shows: its text without its override blocks ({\pos(...)}, {\fad(...)}), which
// an animation changes from frame to frame. Whether it draws (\p1 and on) is told apart.
std::string VisibleText(std::string_view text, bool& draws) {
  std::string visible;
  draws = false;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '{') {
      const size_t end = text.find('}', at);
      const std::string_view block =
          text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
      for (size_t p = block.find("\\p"); p != std::string_view::npos;
           p = block.find("\\p", p + 2)) {
        if (p + 2 < block.size() && block[p + 2] >= '1' && block[p + 2] <= '9') draws = true;
      }
      if (end == std::string_view::npos) break;
      at = end + 1;
    } else {
      visible += text[at++];
    }
  }
  return visible;
}

}  // namespace

std::vector<CueSpan> DialogueSpans(std::span<const SubtitleCue> cues) {
  std::vector<bool> sign(cues.size(), false);
  std::vector<std::string> shown(cues.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    bool draws = false;
    shown[i] = VisibleText(cues[i].text, draws);
    sign[i] = draws || IsSignStyle(cues[i].style);
  }
  // The runs: the cues of each text in the order of their starts.
  std::vector<size_t> order(cues.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return shown[a] != shown[b] ? shown[a] < shown[b] : cues[a].span.start < cues[b].span.start;
  });
  const auto is_short = [&](size_t i) {
    return cues[i].span.end - cues[i].span.start <= kLongestFrameEvent;
  };
  for (size_t first = 0; first < order.size();) {
    size_t last = first + 1;
    while (last < order.size() && shown[order[last]] == shown[order[first]] &&
           is_short(order[last]) && is_short(order[last - 1]) &&
           cues[order[last]].span.start <= cues[order[last - 1]].span.end + kRunGap) {
      ++last;
    }
    if (last - first >= kLeastRun) {
      for (size_t k = first; k < last; ++k) sign[order[k]] = true;
    }
    first = last;
  }
  std::vector<CueSpan> spans;
  for (size_t i = 0; i < cues.size(); ++i) {
    if (!sign[i]) spans.push_back(cues[i].span);
  }
  return spans;
}

}  // namespace tarvex::align
