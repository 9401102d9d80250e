// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_ASSERTION_H_
#define TARVEX_CORE_ASSERTION_H_

#include <cstdio>
#include <cstdlib>

// TARVEX_ASSERT(condition, what) checks an invariant of the pass where the builds meant for
// finding faults (dev, fuzz, sanitize: the TARVEX_ASSERTIONS option) ask for it, whatever their
// build type; in a release build it costs nothing, the condition not even evaluated. `what`
// says in words what is being checked, and is printed with the place before the program aborts.
#if defined(TARVEX_ASSERTIONS) && TARVEX_ASSERTIONS
#define TARVEX_ASSERT(condition, what) \
  ((condition) ? static_cast<void>(0)  \
               : ::tarvex::internal::AssertionFailed(#condition, what, __FILE__, __LINE__))
#else
#define TARVEX_ASSERT(condition, what) static_cast<void>(sizeof(!(condition)))
#endif

namespace tarvex::internal {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* what, const char* file,
                                         int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, what, condition);
  std::abort();
}

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_ASSERTION_H_
