// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/interruption.h"

#include <atomic>
#include <cstring>

#if defined(_WIN32)
#include "core/windows_api.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace tarvex {
namespace {

#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// The names to remove, in slots that a signal handler reads without a lock: a slot is taken by
// its `used` flag, filled, then published by `ready`.
constexpr int kSlots = 8;
constexpr size_t kLongestName = 4'096;
struct Slot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};
  NativeChar name[kLongestName];
};
Slot slots[kSlots];

// How many saves are in a step that must not be cut short, and the interruption that came
// meanwhile (0 for none). Both sequentially consistent: a save that enters such a step after an
// interruption came sees it, and an interruption that comes after the save entered sees that.
std::atomic<int> uninterrupted{0};
std::atomic<int> pending{0};

void RemoveNamed() {
  for (Slot& slot : slots) {
    if (!slot.ready.load()) continue;
#if defined(_WIN32)
    ::DeleteFileW(slot.name);
#else
    ::unlink(slot.name);
#endif
  }
}

#if defined(_WIN32)

// Called on a thread of its own: the program ends once it returns FALSE, which it does once no
// save is in a step that must finish, and what was named has gone.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  pending.store(1);
  // A console being closed gives its programs some seconds: well within them.
  for (int waited = 0; uninterrupted.load() > 0 && waited < 400; ++waited) ::Sleep(10);
  RemoveNamed();
  return FALSE;
}

#else

// Ends the program as the signal would have: what was named removed, the default action taken.
void EndNow(int signal) {
  RemoveNamed();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void OnSignal(int signal) {
  pending.store(signal);
  if (uninterrupted.load() == 0) EndNow(signal);
}

#endif

}  // namespace

void HandleInterruptions() {
#if defined(_WIN32)
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // A write past the user's limit on a file's size (ulimit -f) fails, as a full disk's does, and is
  // undone like one, rather than ending the program in the middle of a rewrite.
  ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // An interruption that the program was started to ignore (nohup) stays ignored.
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
#endif
}

namespace internal {

Uninterrupted::Uninterrupted() {
  uninterrupted.fetch_add(1);
#if !defined(_WIN32)
  // An interruption that came before this step began ends the program now, before it, unless
  // another step is under way, after which the last of them ends it.
  if (const int signal = pending.load(); signal != 0) {
    if (uninterrupted.fetch_sub(1) == 1) EndNow(signal);
    uninterrupted.fetch_add(1);
  }
#endif
}

Uninterrupted::~Uninterrupted() {
  if (uninterrupted.fetch_sub(1) == 1) {
    if (const int signal = pending.load(); signal != 0) {
#if defined(_WIN32)
      // The console's handler ends the program once it sees no step in progress.
      (void)signal;
#else
      EndNow(signal);
#endif
    }
  }
}

RemovedIfInterrupted::RemovedIfInterrupted(const std::filesystem::path& path) : slot_(-1) {
  const std::filesystem::path::string_type& name = path.native();
  if (name.size() >= kLongestName) return;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].used.compare_exchange_strong(expected, true)) continue;
    std::memcpy(slots[i].name, name.c_str(), (name.size() + 1) * sizeof(NativeChar));
    slots[i].ready.store(true);
    slot_ = i;
    return;
  }
}

RemovedIfInterrupted::~RemovedIfInterrupted() {
  if (slot_ < 0) return;
  slots[slot_].ready.store(false);
  slots[slot_].used.store(false);
}

}  // namespace internal
}  // namespace tarvex
