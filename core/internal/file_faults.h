// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FILE_FAULTS_H_
#define TARVEX_CORE_INTERNAL_FILE_FAULTS_H_

#include <atomic>

namespace tarvex::internal {

// The steps of a save that the system almost never fails, and that a test can make fail on
// purpose, to see each failure reported and nothing lost: a save must not take a failed flush,
// close or folder sync for success.
enum class FileFault : unsigned {
  kFlushNewFile = 1,  // the new text's flush to the disk, before it takes the file's place
  kCloseNewFile = 2,  // the new text's close, which may report a write that failed late
  kSyncFolder = 4,    // the folder's flush after the rename, which makes the rename durable
};

// The faults every save meets while they are set; none in the programs.
inline std::atomic<unsigned> injected_file_faults{0};

inline bool FileFaultInjected(FileFault fault) {
  return (injected_file_faults.load(std::memory_order_relaxed) & static_cast<unsigned>(fault)) != 0;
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
