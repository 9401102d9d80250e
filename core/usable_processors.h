// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_USABLE_PROCESSORS_H_
#define TARVEX_CORE_USABLE_PROCESSORS_H_

namespace tarvex {

// How many processors this program may run on, one at least: those its affinity allows where
// the system says (a program started by `taskset`, or in a container given a few), else all the
// machine's. More threads than that only take turns. On Linux it is the calling
// thread's affinity, which the threads it starts inherit.
int UsableProcessors();

}  // namespace tarvex

#endif  // TARVEX_CORE_USABLE_PROCESSORS_H_
