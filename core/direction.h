// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_DIRECTION_H_
#define TARVEX_CORE_DIRECTION_H_

namespace tarvex {

// Which way a fixed shift moves every stamp: forward, later in the film, or back, earlier.
enum class Direction { kForward, kBack };

}  // namespace tarvex

#endif  // TARVEX_CORE_DIRECTION_H_
