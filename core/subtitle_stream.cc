#include "core/subtitle_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/errors.h"
#include "core/line_pass.h"
#include "core/pass_output.h"
#include "core/piece_buffer.h"
#include "core/text_sample.h"

namespace tarvex {
namespace {

// One kind of text going through the pass: pieces are put in a buffer with room in front for
// what the last piece left undecided, shifted line by line, and given back.
template <typename Unit>
class UnitPass {
 public:
  using View = std::basic_string_view<Unit>;

  UnitPass(std::string_view offset_stamp, bool forward) : lines_(offset_stamp, forward) {}

  // Where the next `count` units are to be written before Shift(count).
  Unit* Prepare(size_t count) { return buffer_.Prepare(count); }

  // The shifted form of what can be decided so far; valid until the next call.
  View Shift(size_t count, bool at_end) {
    const std::span<Unit> text = buffer_.Filled(count);
    output_.Start(text.data(), text.size());
    const size_t done = lines_.Shift(text, at_end, output_);
    buffer_.Keep(text, text.size() - done);
    return output_.Finish();
  }

 private:
  internal::PieceBuffer<Unit> buffer_;
  internal::LinePass<Unit> lines_;
  internal::PassOutput<Unit> output_;
};

bool StartsWithUtf16Mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

}  // namespace

// Before anything leaves, the start of the text is judged (text_sample.h) and its encoding
// chosen from its first bytes: a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian)
// makes it a text of 16-bit units, shifted by the same rules and written back in the same byte
// order after its mark; anything else is single-byte text.
class SubtitleStreamShifter::Pipeline {
 public:
  Pipeline(std::string_view offset_stamp, bool forward)
      : bytes_(offset_stamp, forward), units_(offset_stamp, forward) {}

  std::string_view Shift(std::string_view bytes) {
    if (encoding_) return ShiftJudged(bytes);
    // Nothing leaves before the start of the text is judged; at most the sample is held back.
    if (held_.empty() && bytes.size() >= SampleBytes(bytes)) {
      Judge(bytes);
      return ShiftJudged(bytes);
    }
    held_.append(bytes);
    if (held_.size() < SampleBytes(held_)) return {};
    Judge(held_);
    const std::string held = std::move(held_);
    held_.clear();
    finish_.assign(ShiftJudged(held));
    return finish_;
  }

  std::span<char> Space(size_t size) {
    if (encoding_ == Encoding::kBytes) return {bytes_.Prepare(size), size};
    staging_.resize(size);
    return staging_;
  }

  std::string_view ShiftSpace(size_t filled) {
    if (encoding_ == Encoding::kBytes) return bytes_.Shift(filled, false);
    return Shift(std::string_view(staging_.data(), filled));
  }

  std::string_view Finish() {
    if (encoding_) return FinishJudged();
    Judge(held_);
    finish_.assign(ShiftJudged(held_));
    finish_.append(FinishJudged());
    return finish_;
  }

 private:
  enum class Encoding { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

  // How many bytes make the sample: units after the mark in a UTF-16 text.
  static size_t SampleBytes(std::string_view start) {
    return StartsWithUtf16Mark(start) ? 2 + 2 * kTextSampleLength : kTextSampleLength;
  }

  // Chooses the encoding from the text's start and refuses a text that is not text.
  void Judge(std::string_view start) {
    if (start.starts_with("\xFF\xFE")) {
      encoding_ = Encoding::kUtf16LittleEndian;
    } else if (start.starts_with("\xFE\xFF")) {
      encoding_ = Encoding::kUtf16BigEndian;
    } else {
      encoding_ = Encoding::kBytes;
    }
    size_t stray = 0;
    size_t length = 0;
    if (*encoding_ == Encoding::kBytes) {
      length = std::min(start.size(), kTextSampleLength);
      for (char byte : start.substr(0, length)) {
        stray += IsStrayControl(static_cast<unsigned char>(byte));
      }
    } else {
      for (size_t i = 2; i + 1 < start.size() && length < kTextSampleLength; i += 2, ++length) {
        stray += IsStrayControl(Unit(start[i], start[i + 1]));
      }
    }
    if (!LooksLikeText(stray, length)) throw NotTextError();
  }

  std::string_view ShiftJudged(std::string_view bytes) {
    if (*encoding_ == Encoding::kBytes) {
      char* const piece = bytes_.Prepare(bytes.size());
      if (!bytes.empty()) std::memcpy(piece, bytes.data(), bytes.size());
      return bytes_.Shift(bytes.size(), false);
    }
    encoded_.clear();
    if (!mark_written_) {
      // The mark, written back as it was.
      encoded_.append(bytes.substr(0, 2));
      bytes.remove_prefix(2);
      mark_written_ = true;
    }
    Encode(units_.Shift(Decode(bytes), false));
    return encoded_;
  }

  std::string_view FinishJudged() {
    if (*encoding_ == Encoding::kBytes) return bytes_.Shift(0, true);
    encoded_.clear();
    const std::u16string_view last = units_.Shift(0, true);
    // After the last line's stamps, which come before the stray byte in the text.
    if (odd_byte_) throw OddUtf16LengthError();
    Encode(last);
    return encoded_;
  }

  char16_t Unit(char first, char second) const {
    const auto a = static_cast<unsigned char>(first);
    const auto b = static_cast<unsigned char>(second);
    return static_cast<char16_t>(*encoding_ == Encoding::kUtf16LittleEndian ? a | b << 8
                                                                            : a << 8 | b);
  }

  // Puts the units of `bytes` in the unit pass's buffer; returns how many. A byte left over
  // waits for its pair in the next piece.
  size_t Decode(std::string_view bytes) {
    char16_t* units = units_.Prepare(bytes.size() / 2 + 1);
    size_t count = 0;
    if (odd_byte_ && !bytes.empty()) {
      units[count++] = Unit(*odd_byte_, bytes.front());
      bytes.remove_prefix(1);
      odd_byte_.reset();
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units[count++] = Unit(bytes[i], bytes[i + 1]);
    if (bytes.size() % 2 != 0) odd_byte_ = bytes.back();
    return count;
  }

  void Encode(std::u16string_view units) {
    const bool little_endian = *encoding_ == Encoding::kUtf16LittleEndian;
    const size_t at = encoded_.size();
    encoded_.resize(at + 2 * units.size());
    char* out = encoded_.data() + at;
    for (char16_t unit : units) {
      const char low = static_cast<char>(unit & 0xFF);
      const char high = static_cast<char>(unit >> 8);
      *out++ = little_endian ? low : high;
      *out++ = little_endian ? high : low;
    }
  }

  std::optional<Encoding> encoding_;
  std::string held_;
  std::string finish_;
  UnitPass<char> bytes_;
  UnitPass<char16_t> units_;
  bool mark_written_ = false;
  std::optional<char> odd_byte_;
  std::string encoded_;
  std::string staging_;  // Space() before the text is judged, or for UTF-16
};

SubtitleStreamShifter::SubtitleStreamShifter(std::string_view offset_stamp, bool forward)
    : pipeline_(std::make_unique<Pipeline>(offset_stamp, forward)) {}

SubtitleStreamShifter::~SubtitleStreamShifter() = default;

std::string_view SubtitleStreamShifter::Shift(std::string_view bytes) {
  return pipeline_->Shift(bytes);
}

std::string_view SubtitleStreamShifter::Finish() { return pipeline_->Finish(); }

std::span<char> SubtitleStreamShifter::Space(size_t size) { return pipeline_->Space(size); }

std::string_view SubtitleStreamShifter::ShiftSpace(size_t filled) {
  return pipeline_->ShiftSpace(filled);
}

void SubtitleStreamShifter::Feed(std::string_view bytes, std::string& out) {
  out.append(Shift(bytes));
}

void SubtitleStreamShifter::Finish(std::string& out) { out.append(Finish()); }

}  // namespace tarvex
