// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_ON_THREADS_H_
#define TARVEX_CORE_ON_THREADS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tarvex {

// Does the tasks [0, tasks) on up to `threads` threads, this one among them, each taking the
// next task not yet taken, and returns once all are done. `make_work` is called once on each
// thread and gives what does a task there, `work(task)`: what a thread needs for its tasks (a
// search's tables) is made once, not a task at a time.
template <typename MakeWork>
void OnThreads(size_t tasks, size_t threads, const MakeWork& make_work) {
  std::atomic<size_t> next = 0;
  const auto take = [&] {
    auto work = make_work();
    for (size_t task = next++; task < tasks; task = next++) work(task);
  };
  std::vector<std::jthread> helpers;
  for (size_t helper = 1; helper < std::min(tasks, threads); ++helper) helpers.emplace_back(take);
  take();
}

}  // namespace tarvex

#endif  // TARVEX_CORE_ON_THREADS_H_
