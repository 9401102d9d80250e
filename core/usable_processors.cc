// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/usable_processors.h"

#include <algorithm>
#include <thread>

#if defined(_WIN32)
#include <bit>

#include "core/windows_api.h"
#elif defined(__linux__)
#include <sched.h>
#endif

namespace tarvex {

int UsableProcessors() {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // Both masks are zero for a process whose threads are in more than one processor group: then
  // no one group's mask holds all it may run on.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return std::popcount(process);
  }
#elif defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace tarvex
