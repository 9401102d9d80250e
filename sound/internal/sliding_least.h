// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SLIDING_LEAST_H_
#define TARVEX_SOUND_INTERNAL_SLIDING_LEAST_H_

#include <vector>

namespace tarvex::sound::internal {

// Each value's least among itself and the `reach` values before it (`direction` +1), or after
// it (-1): a sliding minimum, in linear time, without a branch that hangs on the values (van
// Herk's and Gil and Werman's): in blocks as long as a window, each value's least from its
// block's start up to it and from it to its block's end; a window covers the end of one block
// and the start of the next, and its least is the lesser of the two. A queue of candidates took
// twice as long, its branches taken as the sound goes.
std::vector<float> LeastReaching(const std::vector<float>& values, int reach, int direction);

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SLIDING_LEAST_H_
