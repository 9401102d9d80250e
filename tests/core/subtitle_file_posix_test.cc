// SPDX-License-Identifier: GPL-3.0-or-later
// What the shift of a file guarantees on POSIX systems: the original is replaced in one step or
// not at all, keeps its permissions and owner, and a read-only file is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/file_faults.h"
#include "core/interruption.h"
#include "core/shift_subtitles.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"
#include "tests/core/posix_file_fixture.h"

namespace tarvex {
namespace {

using testing_support::ErrorMessage;

using enum Direction;
using testing_support::kCue;
using testing_support::kCueOneSecondLater;
using testing_support::kOneSecond;
using testing_support::RunAsNobody;
using testing_support::Stat;
using testing_support::SubtitleFilePosix;
// The processes, this one included, that hold open a file that was at `path` and is deleted
// now. (Asked by its name, which is this test's own, not by its inode number, which the system
// may hand to a file that another test makes meanwhile.)
std::vector<pid_t> HoldersOfDeleted(const std::filesystem::path& path) {
  const std::string link = path.string() + " (deleted)";
  std::vector<pid_t> holders;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      std::error_code unread;
      if (std::filesystem::read_symlink(fd.path(), unread).string() == link) {
        holders.push_back(std::stoi(name));
        break;
      }
    }
  }
  return holders;
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// The replaced file, small or large, is let go of by the time the shift returns: no process
// holds it, this one least of all, and this process has the descriptors it had.
TEST_F(SubtitleFilePosix, ThatWasReplacedIsLetGoOf) {
  for (const size_t cues : {size_t{1}, (size_t{2} << 20) / (sizeof kCue - 1)}) {
    std::string text, shifted;
    for (size_t i = 0; i < cues; ++i) text += kCue, shifted += kCueOneSecondLater;
    WriteFile(subtitles(), text);
    const size_t descriptors = OpenDescriptors();
    ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
    EXPECT_EQ(ReadFile(subtitles()), shifted);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    const std::vector<pid_t> holders = HoldersOfDeleted(subtitles());
    EXPECT_TRUE(holders.empty()) << "the replaced file is still held by process " << holders[0];
  }
}

// The rename is durable only once the folder is flushed: a flush that fails is reported, the
// file whole, with nothing beside it.
TEST_F(SubtitleFilePosix, WhoseFolderCannotBeFlushedIsReportedWhole) {
  WriteFile(subtitles(), kCue);
  const internal::ScopedFileFault injected(internal::FileFault::kSyncFolder);
  EXPECT_EQ(
      ErrorMessage<StreamWriteError>([&] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }),
      "Stream write error");
  EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFilePosix, WithAStampThatDoesNotReadKeepsItsInode) {
  WriteFile(subtitles(), "00:00:01,000 --> 0x:00:02,000\r\n");
  const ino_t inode = Stat(subtitles()).st_ino;
  EXPECT_THROW(ShiftSubtitleFile(subtitles(), kOneSecond, kForward), ConversionError);
  EXPECT_EQ(Stat(subtitles()).st_ino, inode);
}

TEST_F(SubtitleFilePosix, KeepsItsPermissionBits) {
  for (mode_t mode : {0600, 0640, 0664, 0604}) {
    WriteFile(subtitles(), kCue);
    ASSERT_EQ(::chmod(subtitles().c_str(), mode), 0);
    ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
    EXPECT_EQ(Stat(subtitles()).st_mode & 07777, mode);
    EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  }
}

TEST_F(SubtitleFilePosix, ThatIsReadOnlyIsRefusedAndLeftAlone) {
  // No write bit at all: read-only for root as well.
  WriteFile(subtitles(), kCue);
  ASSERT_EQ(::chmod(subtitles().c_str(), 0444), 0);
  const ino_t inode = Stat(subtitles()).st_ino;
  EXPECT_EQ(
      ErrorMessage<FileCreateError>([&] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }),
      "Cannot create file " + subtitles().string());
  EXPECT_EQ(ReadFile(subtitles()), kCue);
  EXPECT_EQ(Stat(subtitles()).st_ino, inode);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFilePosix, ThatIsSomebodyElsesAndNotWritableIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  WriteFile(subtitles(), kCue);
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(subtitles().c_str(), 0644), 0);
  EXPECT_EQ(RunAsNobody([this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }),
            "Cannot create file " + subtitles().string());
  EXPECT_EQ(ReadFile(subtitles()), kCue);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

// The save keeps the file's identity: what a new file in its place could not carry, the file is
// rewritten in place to keep.
TEST_F(SubtitleFilePosix, KeepsItsExtendedAttributes) {
  WriteFile(subtitles(), kCue);
  const std::string value = "episode 3";
  if (::setxattr(subtitles().c_str(), "user.tarvex.note", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no user extended attributes";
  }
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  char kept[64] = {};
  EXPECT_EQ(::getxattr(subtitles().c_str(), "user.tarvex.note", kept, sizeof kept),
            static_cast<ssize_t>(value.size()));
  EXPECT_EQ(std::string(kept), value);
}

// A user who may write the file but does not own it, as in a shared folder, leaves its owner.
TEST_F(SubtitleFilePosix, WrittenByAUserWhoIsNotItsOwnerKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  WriteFile(subtitles(), kCue);
  std::filesystem::permissions(folder_, std::filesystem::perms::all);
  std::filesystem::permissions(
      subtitles(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                       std::filesystem::perms::others_read | std::filesystem::perms::others_write);
  EXPECT_EQ(RunAsNobody([this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }), "");
  EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  EXPECT_EQ(Stat(subtitles()).st_uid, 0u);
  EXPECT_EQ(Stat(subtitles()).st_gid, 0u);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFilePosix, BehindASymbolicLinkIsShiftedAndTheLinkStays) {
  std::filesystem::create_directory(folder_ / "real");
  const std::filesystem::path target = folder_ / "real" / "film.srt";
  WriteFile(target, kCue);
  std::filesystem::create_symlink("real/film.srt", subtitles());
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_TRUE(std::filesystem::is_symlink(subtitles()));
  EXPECT_EQ(ReadFile(target), kCueOneSecondLater);
  EXPECT_EQ(Names(folder_ / "real"), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFilePosix, ThatIsNoRegularFileIsNotOpened) {
  const std::filesystem::path pipe = folder_ / "pipe.srt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {pipe, std::filesystem::path("/dev/zero")}) {
    EXPECT_EQ(ErrorMessage<FileOpenError>([&] { ShiftSubtitleFile(path, kOneSecond, kForward); }),
              "Cannot open file " + path.string());
  }
  EXPECT_EQ(Names(folder_), std::set<std::string>{"pipe.srt"});
}

TEST_F(SubtitleFilePosix, ThatRunsOutOfSpaceIsLeftIntact) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  if (!MountSmallDisk(64 * 1024)) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  // 40 KiB of subtitles leaves no room for their 40 KiB shifted copy.
  std::string original;
  while (original.size() < 40 * 1024) original += kCue;
  const std::filesystem::path file = mount_point() / "film.srt";
  WriteFile(file, original);
  EXPECT_THROW(ShiftSubtitleFile(file, kOneSecond, kForward), StreamWriteError);
  EXPECT_EQ(ReadFile(file), original);
  EXPECT_EQ(Names(mount_point()), std::set<std::string>{"film.srt"});
}

}  // namespace
}  // namespace tarvex
