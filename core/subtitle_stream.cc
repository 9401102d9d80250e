#include "core/subtitle_stream.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/line_shifter.h"

namespace tarvex {
namespace {

// Splits text into lines at every kind of break and joins them again with CR LF.
template <typename Unit>
class LineSplitter {
 public:
  using String = std::basic_string<Unit>;
  using View = std::basic_string_view<Unit>;

  LineSplitter(std::string_view offset_stamp, bool forward) : line_(offset_stamp, forward) {}

  void Feed(View units, String& result) {
    internal::Output<Unit> out(result);
    out.StartPiece(units);
    size_t start = 0;
    if (skip_lf_ && !units.empty()) {
      if (units[0] == Unit{'\n'}) start = 1;
      skip_lf_ = false;
    }
    while (start < units.size()) {
      const size_t end = FindBreak(units, start);
      if (end == View::npos) {
        line_.Feed(units.substr(start), out);
        return;
      }
      line_.FeedLast(units.substr(start, end - start), out);
      start = end + 1;
      if (units[end] == Unit{'\r'} && start < units.size() && units[start] == Unit{'\n'}) {
        out.Pass(units.substr(end, 2));
        ++start;
        continue;
      }
      static constexpr Unit kCrLf[] = {Unit{'\r'}, Unit{'\n'}};
      out.Put(View(kCrLf, 2));
      // A CR LF pair is one break; its LF may arrive with the next piece.
      skip_lf_ = units[end] == Unit{'\r'} && start == units.size();
    }
  }

  void Finish(String& result) {
    internal::Output<Unit> out(result);
    line_.EndLine(out);
  }

 private:
  static size_t FindBreak(View units, size_t from) {
    size_t i = from;
    if constexpr (sizeof(Unit) == 1 && std::endian::native == std::endian::little) {
      // Eight bytes at a time: most of the text holds neither CR nor LF.
      constexpr uint64_t kOnes = 0x0101010101010101;
      constexpr uint64_t kHighBits = 0x8080808080808080;
      for (; i + 8 <= units.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, units.data() + i, 8);
        const uint64_t lf = word ^ (kOnes * '\n');
        const uint64_t cr = word ^ (kOnes * '\r');
        // A zero byte in `lf` or `cr` marks a break; the lowest flag found this way is exact.
        const uint64_t found = ((lf - kOnes) & ~lf & kHighBits) | ((cr - kOnes) & ~cr & kHighBits);
        if (found != 0) return i + static_cast<size_t>(std::countr_zero(found)) / 8;
      }
    }
    for (; i < units.size(); ++i) {
      if (units[i] == Unit{'\n'} || units[i] == Unit{'\r'}) return i;
    }
    return View::npos;
  }

  internal::LineShifter<Unit> line_;
  bool skip_lf_ = false;
};

}  // namespace

class SubtitleStreamShifter::Pipeline {
 public:
  Pipeline(std::string_view offset_stamp, bool forward) : bytes_(offset_stamp, forward) {}

  void Feed(std::string_view bytes, std::string& out) { bytes_.Feed(bytes, out); }
  void Finish(std::string& out) { bytes_.Finish(out); }

 private:
  LineSplitter<char> bytes_;
};

SubtitleStreamShifter::SubtitleStreamShifter(std::string_view offset_stamp, bool forward)
    : pipeline_(std::make_unique<Pipeline>(offset_stamp, forward)) {}

SubtitleStreamShifter::~SubtitleStreamShifter() = default;

void SubtitleStreamShifter::Feed(std::string_view bytes, std::string& out) {
  pipeline_->Feed(bytes, out);
}

void SubtitleStreamShifter::Finish(std::string& out) { pipeline_->Finish(out); }

}  // namespace tarvex
