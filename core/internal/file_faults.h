// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FILE_FAULTS_H_
#define TARVEX_CORE_INTERNAL_FILE_FAULTS_H_

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace tarvex::internal {

// The steps of a save that the system almost never fails, and that a test can make fail on
// purpose, to see each failure reported and nothing lost: a save must not take a failed flush,
// close or folder sync for success.
enum class FileFault : unsigned {
  kFlushNewFile = 1,    // the new text's flush to the disk, before it takes the file's place
  kCloseNewFile = 2,    // the new text's close, which may report a write that failed late
  kSyncFolder = 4,      // the folder's flush after the rename, which makes the rename durable
  kRewriteInPlace = 8,  // a rewrite in place, half of its text written (a full disk, a lost share)
  kNoUnnamedFile = 16,  // a file system that makes no file without a name (Linux's O_TMPFILE)
  kNoMarks = 32,        // a file system that keeps no extended attributes (FAT, some shares)
};

// The faults every save meets while they are set; none in the programs.
inline std::atomic<unsigned> injected_file_faults{0};

inline bool FileFaultInjected(FileFault fault) {
  return (injected_file_faults.load(std::memory_order_relaxed) & static_cast<unsigned>(fault)) != 0;
}

// The steps of a rewrite in place, at any of which a test makes the process end, as a crash, a
// kill or a power cut would: the file must then be its old text or its new, or its old text be
// whole in the copy kept beside it, which the next run puts back.
enum class SaveStep : int {
  kNone = 0,
  kNewTextWritten,   // a replacement's new text written beside the file, not yet in its place
  kBackupMade,       // the old text's copy whole and on the disk; the file not yet touched
  kFileEmptied,      // the file cut to nothing
  kFileHalfWritten,  // half of the new text in it
  kFileWritten,      // all of it, on the disk
  kBackupRemoved,    // the copy gone: the save is complete
  kFileOpened,       // the file opened, not yet locked (no step of a save)
  kLockAwaited,      // another run holds the file: this one waits for it (no step of a save)
};
inline std::atomic<int> end_at_step{0};
inline constexpr int kEndedAtStep = 77;
// The step at which the process is interrupted instead (SIGTERM; on Windows nothing), as a user
// or a system ending the program would.
inline std::atomic<int> interrupt_at_step{0};

// Called at every step, on the thread of the save, where a test sets it: to hold a run at a step
// while another runs, or to change the file under it.
inline std::atomic<void (*)(SaveStep)> at_step{nullptr};

// How long a run waits for another that holds the file; tests make it short.
inline std::atomic<int> lock_wait_milliseconds{3'000};

inline void ReachStep(SaveStep step) {
  if (void (*const hook)(SaveStep) = at_step.load(std::memory_order_relaxed)) hook(step);
  if (end_at_step.load(std::memory_order_relaxed) == static_cast<int>(step)) {
    std::_Exit(kEndedAtStep);
  }
#if !defined(_WIN32)
  if (interrupt_at_step.load(std::memory_order_relaxed) == static_cast<int>(step)) {
    std::raise(SIGTERM);
  }
#endif
}

// Sets `fault` for as long as it lives.
class ScopedFileFault {
 public:
  explicit ScopedFileFault(FileFault fault) : fault_(static_cast<unsigned>(fault)) {
    injected_file_faults.fetch_or(fault_);
  }
  ~ScopedFileFault() { injected_file_faults.fetch_and(~fault_); }
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

 private:
  unsigned fault_;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FILE_FAULTS_H_
