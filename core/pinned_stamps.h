// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_PINNED_STAMPS_H_
#define TARVEX_CORE_PINNED_STAMPS_H_

#include <cstdint>

namespace tarvex::internal {

// How many stamps the shifts on this thread have set to zero because their new time fell before
// the start: counted where the pinning happens, on a branch that nearly no stamp takes, so that
// the passes pay nothing for it; read around a file's pass (ShiftReport).
inline thread_local uint64_t pinned_stamps = 0;

inline void CountPinnedStamp() { ++pinned_stamps; }

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_PINNED_STAMPS_H_
