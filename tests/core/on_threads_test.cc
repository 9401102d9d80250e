// SPDX-License-Identifier: GPL-3.0-or-later
// Tasks shared among threads: what one of them throws reaches the caller, and ends the taking.
#include "core/on_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace tarvex {
namespace {

// Waits for `flag`, yielding: the event is another thread's, whose time no sleep could know.
void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

// A thread's work for OnThreads, which says, as it is let go, that its thread has done taking
// tasks: past the end of the taking that what it threw brought. Only then may the caller's share
// go on for the test to tell whether it takes more.
template <typename Task>
class SaysWhenLetGo {
 public:
  SaysWhenLetGo(Task task, std::atomic<bool>* let_go) : task_(std::move(task)), let_go_(let_go) {}
  SaysWhenLetGo(SaysWhenLetGo&& other) noexcept
      : task_(std::move(other.task_)), let_go_(std::exchange(other.let_go_, nullptr)) {}
  SaysWhenLetGo(const SaysWhenLetGo&) = delete;
  SaysWhenLetGo& operator=(const SaysWhenLetGo&) = delete;
  ~SaysWhenLetGo() {
    if (let_go_ != nullptr) let_go_->store(true);
  }
  void operator()(size_t task) { task_(task); }

 private:
  Task task_;
  std::atomic<bool>* let_go_;
};

constexpr int kTasks = 100;

struct ThrowCase {
  const char* name;
  bool helper_throws;  // on its first task
  bool caller_throws;  // on its first task, once the helper has ended
  std::string thrown;  // what reaches the caller
  int tasks_taken;
};

void PrintTo(const ThrowCase& c, std::ostream* out) { *out << c.name; }

class ThrowOnAThread : public testing::TestWithParam<ThrowCase> {};

TEST_P(ThrowOnAThread, ReachesTheCallerAndEndsTheTaking) {
  const ThrowCase& c = GetParam();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> caller_has_a_task = false;
  std::atomic<bool> helper_ended = false;
  std::atomic<int> taken = 0;
  std::string thrown;
  try {
    // Two threads, this one and a helper, each with a task of its own in hand before either
    // throws. The caller's first task then waits for the helper's end, so that the helper has
    // taken its tasks, and thrown, before the caller takes another.
    OnThreads(size_t{kTasks}, 2, [&] {
      const bool on_caller = std::this_thread::get_id() == caller;
      auto task = [&, on_caller, first = true](size_t) mutable {
        ++taken;
        if (!std::exchange(first, false)) return;
        if (on_caller) {
          caller_has_a_task.store(true);
          WaitFor(helper_ended);
          if (c.caller_throws) throw std::runtime_error("caller");
        } else {
          WaitFor(caller_has_a_task);
          if (c.helper_throws) throw std::runtime_error("helper");
        }
      };
      return SaysWhenLetGo(std::move(task), on_caller ? nullptr : &helper_ended);
    });
  } catch (const std::runtime_error& error) {
    thrown = error.what();
  }
  EXPECT_EQ(thrown, c.thrown);
  EXPECT_EQ(taken.load(), c.tasks_taken);
}

INSTANTIATE_TEST_SUITE_P(
    OnThreads, ThrowOnAThread,
    testing::Values(
        // The helper's one task; the caller's first, which it had taken before, and no other.
        ThrowCase{"AHelper", true, false, "helper", 2},
        // The first thrown is the one kept.
        ThrowCase{"AHelperThenTheCaller", true, true, "helper", 2},
        // The helper has taken every other task before the caller's throws.
        ThrowCase{"TheCaller", false, true, "caller", kTasks}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvex
