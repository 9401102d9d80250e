// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_ON_THREADS_H_
#define TARVEX_CORE_ON_THREADS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tarvex {

// Does the tasks [0, tasks) on up to `threads` threads, this one among them, each taking the
// next task not yet taken, and returns once all are done. `make_work` is called once on each
// thread and gives what does a task there, `work(task)`: what a thread needs for its tasks (a
// search's tables) is made once, not a task at a time.
//
// What a thread throws, in `make_work` or in a task, ends the taking of tasks on every thread:
// the tasks already under way are finished, none is begun, and once all threads are joined the
// first exception is thrown again here, on the caller's thread. An exception left on a helper
// thread would end the program; the rest of the tasks are of no use once one has failed.
template <typename MakeWork>
void OnThreads(size_t tasks, size_t threads, const MakeWork& make_work) {
  std::atomic<size_t> next = 0;
  std::atomic<bool> failed = false;
  std::exception_ptr failure;  // written by the one thread that set `failed`, read once joined
  const auto fail = [&] {
    next = tasks;
    if (!failed.exchange(true)) failure = std::current_exception();
  };
  const auto take = [&] {
    try {
      auto work = make_work();
      for (size_t task = next++; task < tasks; task = next++) {
        // The taking ends before this thread's work (and what it holds) is let go.
        try {
          work(task);
        } catch (...) {
          fail();
          break;
        }
      }
    } catch (...) {
      fail();  // from make_work
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t helper = 1; helper < std::min(tasks, threads); ++helper) {
      helpers.emplace_back(take);
    }
    take();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarvex

#endif  // TARVEX_CORE_ON_THREADS_H_
