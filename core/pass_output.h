#ifndef TARVEX_CORE_PASS_OUTPUT_H_
#define TARVEX_CORE_PASS_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/stamp_layout.h"

namespace tarvex::internal {

// Where the shifted form of one piece of text goes. Most of a subtitle file passes unchanged, so
// consecutive runs of the input are joined and copied in one go when something new has to be
// written, or at Finish(). Room is made for the whole piece at Start(), so that no write checks
// for it.
template <typename Unit>
class PassOutput {
 public:
  using View = std::basic_string_view<Unit>;

  // Makes room for the shifted form of `input_size` units. A unit becomes at most two (a lone
  // line break becomes CR LF), and a stamp of at most kMaxStampText units replaces at least the
  // nine units of its window up to the comma, so twice the input and a stamp's worth suffice.
  void Start(size_t input_size) {
    const size_t needed = 2 * input_size + 2 * kMaxStampText;
    if (capacity_ < needed) {
      buffer_ = std::make_unique_for_overwrite<Unit[]>(needed);
      capacity_ = needed;
    }
    end_ = buffer_.get();
    run_begin_ = run_end_ = nullptr;
  }

  // Input units [begin, end) written unchanged; a run that goes on where the last one stopped
  // extends it.
  void Pass(const Unit* begin, const Unit* end) {
    if (begin == run_end_) {
      run_end_ = end;
      return;
    }
    Flush();
    run_begin_ = begin;
    run_end_ = end;
  }

  // Units that are not where the input holds them: a new stamp, a new line break.
  void Put(View units) {
    Flush();
    Copy(units.data(), units.size());
  }

  // What was written since Start().
  View Finish() {
    Flush();
    return View(buffer_.get(), static_cast<size_t>(end_ - buffer_.get()));
  }

 private:
  void Flush() {
    Copy(run_begin_, static_cast<size_t>(run_end_ - run_begin_));
    run_begin_ = run_end_ = nullptr;
  }

  void Copy(const Unit* units, size_t count) {
    if (count == 0) return;
    std::memcpy(end_, units, count * sizeof(Unit));
    end_ += count;
  }

  std::unique_ptr<Unit[]> buffer_;
  size_t capacity_ = 0;
  Unit* end_ = nullptr;
  const Unit* run_begin_ = nullptr;
  const Unit* run_end_ = nullptr;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_PASS_OUTPUT_H_
