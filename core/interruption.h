// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERRUPTION_H_
#define TARVEX_CORE_INTERRUPTION_H_

#include <filesystem>

namespace tarvex {

// Lets an interruption (SIGINT, SIGTERM and SIGHUP; on Windows a console's Ctrl+C, Ctrl+Break or
// close) end the program as it would, but never in the middle of a save: a file that the save
// had named for a while, a temporary, is removed first, and a save in a step that must not be
// cut short (a file rewritten in place, a new file taking the old one's place) finishes that
// step first. A write past the limit on a file's size (SIGXFSZ) fails as a full disk's does. A
// program calls it once, in its main(), before any save; a library never does.
void HandleInterruptions();

namespace internal {

// While one lives, an interruption waits: it ends the program once the last of them is gone.
class Uninterrupted {
 public:
  Uninterrupted();
  ~Uninterrupted();
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;
};

// While one lives, an interruption removes the file at `path` before it ends the program. A few
// at once at most, as a save has; more are not removed.
class RemovedIfInterrupted {
 public:
  explicit RemovedIfInterrupted(const std::filesystem::path& path);
  ~RemovedIfInterrupted();
  RemovedIfInterrupted(const RemovedIfInterrupted&) = delete;
  RemovedIfInterrupted& operator=(const RemovedIfInterrupted&) = delete;

 private:
  int slot_;
};

}  // namespace internal
}  // namespace tarvex

#endif  // TARVEX_CORE_INTERRUPTION_H_
