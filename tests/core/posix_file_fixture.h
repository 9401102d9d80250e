// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTS_CORE_POSIX_FILE_FIXTURE_H_
#define TARVEX_TESTS_CORE_POSIX_FILE_FIXTURE_H_

// What the POSIX tests of a file's shift share: a folder for the test, a small disk to fill, and
// a user other than root to act as.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testing/temp_folder.h"

namespace tarvex::testing_support {

inline constexpr uid_t kNobody = 65534;

inline struct stat Stat(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Runs `shift` in a child process as the user "nobody", so that a test run by root can meet the
// permission checks that root itself passes. Returns the message of the error raised, or "".
inline std::string RunAsNobody(const std::function<void()>& shift) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string message;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      message = "setuid failed";
    } else {
      try {
        shift();
      } catch (const std::exception& error) {
        message = error.what();
      }
    }
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string message;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) message.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return message;
}

class SubtitleFilePosix : public testing_support::TempFolderTest {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(mount_point().c_str(), MNT_DETACH);
    TempFolderTest::TearDown();
  }

  std::filesystem::path subtitles() const { return folder_ / "film.srt"; }
  std::filesystem::path mount_point() const { return folder_ / "small-disk"; }

  // A tmpfs of `bytes` at mount_point(), for a disk that runs out of space; root only.
  bool MountSmallDisk(size_t bytes) {
    std::filesystem::create_directory(mount_point());
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", mount_point().c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }

  bool mounted_ = false;
};

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTS_CORE_POSIX_FILE_FIXTURE_H_
