// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_PASS_OUTPUT_H_
#define TARVEX_CORE_INTERNAL_PASS_OUTPUT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/assertion.h"
#include "core/internal/in_line.h"
#include "core/stamp_layout.h"

namespace tarvex::internal {

// Where the shifted form of one chunk of text goes.
//
// Most of a subtitle file passes unchanged, and nearly every stamp is written back as long as
// its window was, so the shifted text is built in the input itself for as long as it keeps
// step with it: a run that passes unchanged costs nothing, and a stamp is written over its own
// window. The first change of length (a lone line break becoming CR LF, a longer stamp) moves
// what was built to a buffer of its own, where the rest of the chunk is copied, runs joined.
template <typename CodeUnit>
class PassOutput {
 public:
  using View = std::basic_string_view<CodeUnit>;

  // Starts on a chunk of input, at `input`, of `input_size` units.
  void Start(CodeUnit* input, size_t input_size) {
    input_ = input;
    input_size_ = input_size;
    in_place_ = true;
    end_ = input;
    run_begin_ = run_end_ = nullptr;
  }

  // Input units [begin, end) written unchanged.
  TARVEX_IN_LINE void Pass(const CodeUnit* begin, const CodeUnit* end) {
    if (in_place_ && begin == end_) {
      end_ = const_cast<CodeUnit*>(end);
      return;
    }
    if (in_place_) MoveOut();
    if (begin == run_end_) {
      run_end_ = end;
      return;
    }
    Flush();
    run_begin_ = begin;
    run_end_ = end;
  }

  // Units written in place of the input up to `input_resumes`, where the input goes on.
  void Put(View units, const CodeUnit* input_resumes) {
    TARVEX_ASSERT(units.size() <= kMaxStampText, "a stamp written is at most the longest stamp");
    if (in_place_ && end_ + units.size() == input_resumes) {
      // Nearly always a stamp of twelve units over its window: a copy of known length.
      if (units.size() == kStampWindow) {
        std::memcpy(end_, units.data(), kStampWindow * sizeof(CodeUnit));
      } else {
        std::copy(units.begin(), units.end(), end_);
      }
      end_ += units.size();
      return;
    }
    if (in_place_) MoveOut();
    Flush();
    Copy(units.data(), units.size());
  }

  // What was written since Start(); valid until the next Start().
  View Finish() {
    if (in_place_) return View(input_, static_cast<size_t>(end_ - input_));
    Flush();
    return View(buffer_.get(), static_cast<size_t>(end_ - buffer_.get()));
  }

 private:
  // Leaves the input: what was built there goes to the buffer, which gets room for the shifted
  // form of the whole chunk. A unit becomes at most two (a lone line break becomes CR LF), and a
  // stamp of at most kMaxStampText units replaces at least the nine units of its window up to
  // the comma, so twice the input and a stamp's worth suffice.
  void MoveOut() {
    const size_t needed = 2 * input_size_ + 2 * kMaxStampText;
    if (capacity_ < needed) {
      buffer_ = std::make_unique_for_overwrite<CodeUnit[]>(needed);
      capacity_ = needed;
    }
    const size_t built = static_cast<size_t>(end_ - input_);
    in_place_ = false;
    end_ = buffer_.get();
    Copy(input_, built);
  }

  void Flush() {
    Copy(run_begin_, static_cast<size_t>(run_end_ - run_begin_));
    run_begin_ = run_end_ = nullptr;
  }

  void Copy(const CodeUnit* units, size_t count) {
    if (count == 0) return;
    TARVEX_ASSERT(!in_place_ && end_ + count <= buffer_.get() + capacity_,
                  "the output has room for what is appended");
    std::memcpy(end_, units, count * sizeof(CodeUnit));
    end_ += count;
  }

  CodeUnit* input_ = nullptr;
  size_t input_size_ = 0;
  bool in_place_ = true;
  std::unique_ptr<CodeUnit[]> buffer_;
  size_t capacity_ = 0;
  CodeUnit* end_ = nullptr;
  const CodeUnit* run_begin_ = nullptr;
  const CodeUnit* run_end_ = nullptr;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_PASS_OUTPUT_H_
