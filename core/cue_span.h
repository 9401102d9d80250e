// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_CUE_SPAN_H_
#define TARVEX_CORE_CUE_SPAN_H_

#include <cstdint>

namespace tarvex {

// When a cue is shown, in milliseconds, as its stamps say: from `start` to `end`.
struct CueSpan {
  int64_t start;
  int64_t end;

  friend bool operator==(const CueSpan&, const CueSpan&) = default;
};

}  // namespace tarvex

#endif  // TARVEX_CORE_CUE_SPAN_H_
