// SPDX-License-Identifier: GPL-3.0-or-later
// The processors the program's threads may run on, as many as its affinity allows.
#include "core/usable_processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tarvex {
namespace {

TEST(UsableProcessors, AreAtLeastOneAndNoMoreThanTheMachineHas) {
  const int usable = UsableProcessors();
  EXPECT_GE(usable, 1);
  EXPECT_LE(usable, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
}

#if defined(__linux__)
class UsableProcessorsOfAThread : public testing::TestWithParam<int> {};

// A thread of its own is narrowed to the first `count` processors it was allowed, as `taskset`
// narrows a program, and counts those; the test's other threads keep all theirs.
TEST_P(UsableProcessorsOfAThread, AreThoseItsAffinityAllows) {
  const int count = GetParam();
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < count) GTEST_SKIP() << "fewer processors allowed than " << count;
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  for (int cpu = 0, kept = 0; kept < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &narrowed);
      ++kept;
    }
  }
  int usable = 0;
  std::jthread([&] {
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    usable = UsableProcessors();
  }).join();
  EXPECT_EQ(usable, count);
}

INSTANTIATE_TEST_SUITE_P(Narrowed, UsableProcessorsOfAThread, testing::Values(1, 2, 3));
#endif

}  // namespace
}  // namespace tarvex
