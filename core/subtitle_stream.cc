#include "core/subtitle_stream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/errors.h"
#include "core/line_shifter.h"
#include "core/text_sample.h"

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

// Chooses how the text is read from its first bytes: a UTF-16 byte-order mark (FF FE little-endian,
// FE FF big-endian) makes it a text of 16-bit units, shifted by the same rules and written back
// in the same byte order after its mark; anything else is single-byte text.
class SubtitleStreamShifter::Pipeline {
 public:
  Pipeline(std::string_view offset_stamp, bool forward)
      : bytes_(offset_stamp, forward), units_(offset_stamp, forward) {}

  void Feed(std::string_view bytes, std::string& out) {
    if (judged_) {
      FeedJudged(bytes, out);
      return;
    }
    // Nothing leaves before the start of the text is judged; at most the sample is held back.
    held_.append(bytes);
    if (held_.size() < SampleBytes()) return;
    JudgeHeld(out);
  }

  void Finish(std::string& out) {
    if (!judged_) JudgeHeld(out);
    FinishJudged(out);
  }

 private:
  enum class Encoding { kUndecided, kBytes, kUtf16LittleEndian, kUtf16BigEndian };

  static bool MayStartMark(char byte) { return byte == '\xFF' || byte == '\xFE'; }

  static bool StartsWithUtf16Mark(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  }

  // How many bytes make the sample: units after the mark in a UTF-16 text.
  size_t SampleBytes() const {
    return StartsWithUtf16Mark(held_) ? 2 + 2 * kTextSampleLength : kTextSampleLength;
  }

  void JudgeHeld(std::string& out) {
    const std::string_view held(held_);
    size_t stray = 0;
    size_t length = 0;
    if (StartsWithUtf16Mark(held)) {
      const bool little_endian = held.starts_with("\xFF\xFE");
      for (size_t i = 2; i + 1 < held.size() && length < kTextSampleLength; i += 2, ++length) {
        const auto first = static_cast<unsigned char>(held[i]);
        const auto second = static_cast<unsigned char>(held[i + 1]);
        stray += IsStrayControl(little_endian ? first | second << 8 : first << 8 | second);
      }
    } else {
      length = std::min(held.size(), kTextSampleLength);
      for (char byte : held.substr(0, length))
        stray += IsStrayControl(static_cast<unsigned char>(byte));
    }
    if (!LooksLikeText(stray, length)) throw NotTextError();
    judged_ = true;
    FeedJudged(held, out);
    std::string().swap(held_);
  }

  void FeedJudged(std::string_view bytes, std::string& out) {
    if (encoding_ == Encoding::kUndecided) {
      bytes = Decide(bytes, out);
      if (encoding_ == Encoding::kUndecided) return;
    }
    if (encoding_ == Encoding::kBytes) {
      bytes_.Feed(bytes, out);
    } else {
      FeedUtf16(bytes, out);
    }
  }

  void FinishJudged(std::string& out) {
    if (encoding_ == Encoding::kUndecided) {
      encoding_ = Encoding::kBytes;
      bytes_.Feed(start_, out);
    }
    if (encoding_ == Encoding::kBytes) {
      bytes_.Finish(out);
      return;
    }
    shifted_units_.clear();
    units_.Finish(shifted_units_);
    // After the last line's stamps, which come before the stray byte in the text.
    if (odd_byte_) throw OddUtf16LengthError();
    Encode(shifted_units_, out);
  }

  // Gathers the first two bytes; returns what follows them once the encoding is known.
  std::string_view Decide(std::string_view bytes, std::string& out) {
    while (start_.size() < 2 && !bytes.empty()) {
      start_.push_back(bytes.front());
      bytes.remove_prefix(1);
      if (!MayStartMark(start_.front())) break;
    }
    if (start_.empty() || (start_.size() < 2 && MayStartMark(start_.front()))) return {};
    if (start_ == "\xFF\xFE") {
      encoding_ = Encoding::kUtf16LittleEndian;
    } else if (start_ == "\xFE\xFF") {
      encoding_ = Encoding::kUtf16BigEndian;
    } else {
      encoding_ = Encoding::kBytes;
      bytes_.Feed(start_, out);
      return bytes;
    }
    out += start_;  // the mark, written back as it was
    return bytes;
  }

  char16_t Unit(unsigned char first, unsigned char second) const {
    return encoding_ == Encoding::kUtf16LittleEndian ? static_cast<char16_t>(first | second << 8)
                                                     : static_cast<char16_t>(first << 8 | second);
  }

  void FeedUtf16(std::string_view bytes, std::string& out) {
    units_in_.clear();
    if (odd_byte_ && !bytes.empty()) {
      units_in_.push_back(Unit(*odd_byte_, static_cast<unsigned char>(bytes.front())));
      bytes.remove_prefix(1);
      odd_byte_.reset();
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units_in_.push_back(
          Unit(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
    }
    if (bytes.size() % 2 != 0) odd_byte_ = static_cast<unsigned char>(bytes.back());
    shifted_units_.clear();
    units_.Feed(units_in_, shifted_units_);
    Encode(shifted_units_, out);
  }

  void Encode(std::u16string_view units, std::string& out) const {
    const bool little_endian = encoding_ == Encoding::kUtf16LittleEndian;
    for (char16_t unit : units) {
      const char low = static_cast<char>(unit & 0xFF);
      const char high = static_cast<char>(unit >> 8);
      out.push_back(little_endian ? low : high);
      out.push_back(little_endian ? high : low);
    }
  }

  bool judged_ = false;
  std::string held_;
  Encoding encoding_ = Encoding::kUndecided;
  std::string start_;
  LineSplitter<char> bytes_;
  LineSplitter<char16_t> units_;
  std::optional<unsigned char> odd_byte_;
  std::u16string units_in_;
  std::u16string shifted_units_;
};

SubtitleStreamShifter::SubtitleStreamShifter(std::string_view offset_stamp, bool forward)
    : pipeline_(std::make_unique<Pipeline>(offset_stamp, forward)) {}

SubtitleStreamShifter::~SubtitleStreamShifter() = default;

void SubtitleStreamShifter::Feed(std::string_view bytes, std::string& out) {
  pipeline_->Feed(bytes, out);
}

void SubtitleStreamShifter::Finish(std::string& out) { pipeline_->Finish(out); }

}  // namespace tarvex
