// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/subtitle_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/assertion.h"
#include "core/errors.h"
#include "core/internal/chunk_buffer.h"
#include "core/internal/format_pass.h"
#include "core/internal/line_pass.h"
#include "core/internal/pass_output.h"
#include "core/internal/text_start.h"
#include "core/internal/utf16_codec.h"
#include "core/text_sample.h"

namespace tarvex {
namespace {

using internal::Encoding;

// One kind of text going through the pass: chunks are put in a buffer with room in front for
// what the last chunk left undecided, shifted line by line, and given back.
template <typename CodeUnit>
class CodeUnitPass {
 public:
  using View = std::basic_string_view<CodeUnit>;

  explicit CodeUnitPass(const StampChange& change) : lines_(change) {}

  // What one chunk leaves undecided waits in the room in front of the next.
  static_assert(internal::LinePass<CodeUnit>::kMostCodeUnitsLeft <=
                internal::ChunkBuffer<CodeUnit>::kRoom);

  // Where the next `count` units are to be written before Shift(count).
  CodeUnit* Prepare(size_t count) { return buffer_.Prepare(count); }

  // The shifted form of what can be decided so far; valid until the next call.
  View Shift(size_t count, bool at_end) {
    const std::span<CodeUnit> text = buffer_.Filled(count);
    output_.Start(text.data(), text.size());
    const size_t done = lines_.Shift(text, at_end, output_);
    buffer_.Keep(text, text.size() - done);
    return output_.Finish();
  }

  uint64_t stamps_found() const { return lines_.stamps_found(); }
  uint64_t stamps_pinned() const { return lines_.stamps_pinned(); }

 private:
  internal::ChunkBuffer<CodeUnit> buffer_;
  internal::LinePass<CodeUnit> lines_;
  internal::PassOutput<CodeUnit> output_;
};

// The pass of one kind of text: the two-window rule, or, once a format other than the usual SRT
// has been told from the text's start, that format's pass.
template <typename CodeUnit>
class EitherPass {
 public:
  using View = std::basic_string_view<CodeUnit>;

  explicit EitherPass(const StampChange& change) : change_(change), window_rule_(change) {}

  void UseFormat(SubtitleFormat format) {
    if (format != SubtitleFormat::kSrt) {
      format_pass_ = internal::MakeFormatPass<CodeUnit>(format, change_);
    }
  }

  CodeUnit* Prepare(size_t count) {
    return format_pass_ ? format_pass_->Prepare(count) : window_rule_.Prepare(count);
  }
  View Shift(size_t count, bool at_end) {
    return format_pass_ ? format_pass_->Shift(count, at_end) : window_rule_.Shift(count, at_end);
  }
  uint64_t stamps_found() const {
    return format_pass_ ? format_pass_->stamps_found() : window_rule_.stamps_found();
  }
  uint64_t stamps_pinned() const {
    return format_pass_ ? format_pass_->stamps_pinned() : window_rule_.stamps_pinned();
  }

 private:
  StampChange change_;
  CodeUnitPass<CodeUnit> window_rule_;
  std::unique_ptr<internal::FormatPassBase<CodeUnit>> format_pass_;
};

}  // namespace

// Holds back the start of the text until it is judged, then sends every chunk through the pass
// of its encoding: single bytes as they are, UTF-16 decoded into units and encoded back.
class SubtitleStreamShifter::Pipeline {
 public:
  Pipeline(const StampChange& change, size_t sample_length, Reading reading,
           std::optional<SubtitleFormat> format)
      : sample_length_(sample_length),
        reading_(reading),
        format_(format),
        bytes_(change),
        units_(change) {}

  std::string_view Shift(std::string_view bytes) {
    if (encoding_) return ShiftJudged(bytes);
    // Nothing leaves before the start of the text is judged; at most the sample is held back.
    if (held_.empty() && bytes.size() >= HeldBytes(bytes)) {
      Judge(bytes);
      return ShiftJudged(bytes);
    }
    held_.append(bytes);
    if (held_.size() < HeldBytes(held_)) return {};
    return ShiftHeld();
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
    ShiftHeld();
    finish_.append(FinishJudged());
    return finish_;
  }

  uint64_t stamps_found() const { return bytes_.stamps_found() + units_.stamps_found(); }
  uint64_t stamps_pinned() const { return bytes_.stamps_pinned() + units_.stamps_pinned(); }

 private:
  // How many bytes are held back before the text is judged: the sample, after the mark in a
  // UTF-16 text; never fewer than a mark's, which decides how the rest is read.
  size_t HeldBytes(std::string_view start) const {
    if (internal::EncodingOfStart(start) != Encoding::kBytes) {
      return internal::kUtf16MarkBytes + 2 * sample_length_;
    }
    return std::max(sample_length_, internal::kUtf16MarkBytes);
  }

  // Chooses the encoding from the text's start and refuses a text that is not text.
  void Judge(std::string_view start) {
    encoding_ = internal::EncodingOfStart(start);
    if (!internal::StartLooksLikeText(start, *encoding_, sample_length_)) throw NotTextError();
    if (*encoding_ != Encoding::kBytes) {
      codec_.emplace(*encoding_ == Encoding::kUtf16LittleEndian);
    }
    if (reading_ == Reading::kWindowRule) return;
    // The format is told from as much of the start as was held back for the judgement.
    if (!format_) {
      format_ = *encoding_ == Encoding::kBytes
                    ? DetectSubtitleFormat(start.substr(0, std::min(start.size(), sample_length_)))
                    : DetectSubtitleFormat(internal::Utf16Start(start, *encoding_, sample_length_));
    }
    bytes_.UseFormat(*format_);
    units_.UseFormat(*format_);
  }

  // Judges what was held back and shifts it.
  std::string_view ShiftHeld() {
    Judge(held_);
    const std::string held = std::move(held_);
    held_.clear();
    finish_.assign(ShiftJudged(held));
    return finish_;
  }

  std::string_view ShiftJudged(std::string_view bytes) {
    if (*encoding_ == Encoding::kBytes) {
      char* const chunk = bytes_.Prepare(bytes.size());
      if (!bytes.empty()) std::memcpy(chunk, bytes.data(), bytes.size());
      return bytes_.Shift(bytes.size(), false);
    }
    encoded_.clear();
    if (!mark_written_) {
      // The mark, written back as it was.
      encoded_.append(bytes.substr(0, internal::kUtf16MarkBytes));
      bytes.remove_prefix(internal::kUtf16MarkBytes);
      mark_written_ = true;
    }
    char16_t* const units = units_.Prepare(bytes.size() / 2 + 1);
    codec_->Encode(units_.Shift(codec_->Decode(bytes, units), false), encoded_);
    return encoded_;
  }

  std::string_view FinishJudged() {
    if (*encoding_ == Encoding::kBytes) return bytes_.Shift(0, true);
    encoded_.clear();
    const std::u16string_view last = units_.Shift(0, true);
    // After the last line's stamps, which come before the stray byte in the text.
    if (codec_->HoldsOddByte()) throw OddUtf16LengthError();
    codec_->Encode(last, encoded_);
    return encoded_;
  }

  size_t sample_length_;
  Reading reading_;
  std::optional<SubtitleFormat> format_;
  std::optional<Encoding> encoding_;
  std::string held_;
  std::string finish_;
  EitherPass<char> bytes_;
  EitherPass<char16_t> units_;
  std::optional<internal::Utf16Codec> codec_;
  bool mark_written_ = false;
  std::string encoded_;
  std::string staging_;  // Space() before the text is judged, or for UTF-16
};

SubtitleStreamShifter::SubtitleStreamShifter(const StampChange& change, size_t sample_length,
                                             Reading reading, std::optional<SubtitleFormat> format)
    : pipeline_(std::make_unique<Pipeline>(change, sample_length, reading, format)) {}

SubtitleStreamShifter::SubtitleStreamShifter(std::string_view offset_stamp, Direction direction,
                                             size_t sample_length)
    : SubtitleStreamShifter(StampChange(offset_stamp, direction), sample_length) {}

SubtitleStreamShifter::~SubtitleStreamShifter() = default;

std::string_view SubtitleStreamShifter::Shift(std::string_view bytes) {
  return pipeline_->Shift(bytes);
}

std::string_view SubtitleStreamShifter::Finish() { return pipeline_->Finish(); }

uint64_t SubtitleStreamShifter::stamps_found() const { return pipeline_->stamps_found(); }
uint64_t SubtitleStreamShifter::stamps_pinned() const { return pipeline_->stamps_pinned(); }

std::span<char> SubtitleStreamShifter::Space(size_t size) { return pipeline_->Space(size); }

std::string_view SubtitleStreamShifter::ShiftSpace(size_t filled) {
  return pipeline_->ShiftSpace(filled);
}

void SubtitleStreamShifter::AppendShifted(std::string_view bytes, std::string& out) {
  out.append(Shift(bytes));
}

void SubtitleStreamShifter::AppendFinished(std::string& out) { out.append(Finish()); }

}  // namespace tarvex
