// SPDX-License-Identifier: GPL-3.0-or-later
// A file rewritten in place on POSIX systems, where a new file could not keep its identity: it is
// never less than whole, through a failure, an interruption or the program's end at any step; and
// no temporary is left where an interruption comes.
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
#include "core/internal/kept_copy.h"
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
using testing_support::kNobody;
using testing_support::kOneSecond;
using testing_support::RunAsNobody;
using testing_support::SubtitleFilePosix;

// A file with another name (a hard link, as a media library makes one) is rewritten in place,
// which a new file could not be without leaving the other name with the old text.
class SubtitleFileInPlace : public SubtitleFilePosix {
 protected:
  void SetUp() override {
    SubtitleFilePosix::SetUp();
    // Long enough that half of it is a real stretch of text.
    for (int i = 0; i < 3'000; ++i) old_text_ += kCue;
    new_text_ = ShiftText(old_text_, kOneSecond, kForward);
  }

  void WriteLinked() {
    WriteFile(subtitles(), old_text_);
    std::filesystem::create_hard_link(subtitles(), other_name());
  }
  std::filesystem::path other_name() const { return folder_ / "library.srt"; }
  std::filesystem::path backup() const {
    std::filesystem::path beside = subtitles();
    return beside += ".tarvex-backup";
  }
  void Shift() { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }
  // The old text that the kept copy at `copy` holds, as a run would read it back.
  static std::string KeptOldText(const std::filesystem::path& copy) {
    const std::string bytes = ReadFile(copy);
    const std::optional<internal::KeptCopy> kept = internal::ReadKeptCopy(bytes);
    return kept ? std::string(kept->old_text) : "(not a kept copy)";
  }

  std::string old_text_;
  std::string new_text_;
};

// The program ended at every step of the rewrite, as a crash, a kill or a power cut ends it:
// the file is then its old text or its new, or a rewrite of it cut short whose old text is whole
// in the copy beside it, which the next run puts back, into both names; and the copy goes where
// the file is whole, old or new, with nothing put back over the new text.
TEST_F(SubtitleFileInPlace, SurvivesTheProgramsEndAtEveryStep) {
  using internal::SaveStep;
  struct Case {
    SaveStep step;
    bool copy_left;      // the kill leaves the copy of the old text beside the file
    bool put_back;       // the next run puts the old text back from it
    bool new_text_left;  // the file holds the whole new text afterwards
  };
  for (const Case& c : {
           Case{SaveStep::kNewTextWritten, false, false, false},
           Case{SaveStep::kBackupMade, true, false, false},
           Case{SaveStep::kFileEmptied, true, true, false},
           Case{SaveStep::kFileHalfWritten, true, true, false},
           Case{SaveStep::kFileWritten, true, false, true},
           Case{SaveStep::kBackupRemoved, false, false, true},
       }) {
    SCOPED_TRACE("ended at step " + std::to_string(static_cast<int>(c.step)));
    std::filesystem::remove(other_name());
    WriteLinked();
    EXPECT_EXIT(
        {
          internal::end_at_step = static_cast<int>(c.step);
          Shift();
          std::_Exit(0);
        },
        testing::ExitedWithCode(internal::kEndedAtStep), "");
    EXPECT_EQ(std::filesystem::exists(backup()), c.copy_left);
    if (c.copy_left) {
      EXPECT_EQ(KeptOldText(backup()), old_text_);
    }
    const CutShortRewrite found = RecoverCutShortRewrite(subtitles());
    EXPECT_EQ(found.put_back, c.put_back ? std::optional(backup()) : std::nullopt);
    EXPECT_TRUE(found.left_alone.empty());
    const std::string& expected = c.new_text_left ? new_text_ : old_text_;
    EXPECT_EQ(ReadFile(subtitles()), expected);
    EXPECT_EQ(ReadFile(other_name()), expected);
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
    std::filesystem::remove(subtitles());
  }
}

// A shift that finds such a copy puts it back first, and shifts the old text, once.
TEST_F(SubtitleFileInPlace, IsPutRightByTheNextShift) {
  WriteLinked();
  EXPECT_EXIT(
      {
        internal::end_at_step = static_cast<int>(internal::SaveStep::kFileHalfWritten);
        Shift();
        std::_Exit(0);
      },
      testing::ExitedWithCode(internal::kEndedAtStep), "");
  Shift();
  EXPECT_EQ(ReadFile(subtitles()), new_text_);
  EXPECT_EQ(ReadFile(other_name()), new_text_);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
}

// A rewrite that fails part-way (the disk full, a share gone) and whose old text cannot be put
// back either says where that text is kept; the next run puts it back.
TEST_F(SubtitleFileInPlace, ThatFailsKeepsTheOldTextAndSaysWhere) {
  WriteLinked();
  {
    const internal::ScopedFileFault fault(internal::FileFault::kRewriteInPlace);
    EXPECT_EQ(ErrorMessage<KeptInBackupError>([this] { Shift(); }),
              "the file could not be written, nor its old text put back; the old text is kept "
              "whole in " +
                  backup().string());
  }
  EXPECT_EQ(KeptOldText(backup()), old_text_);
  EXPECT_EQ(RecoverCutShortRewrite(subtitles()).put_back, backup());
  EXPECT_EQ(ReadFile(other_name()), old_text_);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
}

// An interruption (SIGTERM, SIGINT, SIGHUP) waits for a rewrite in place to finish, and removes
// a replacement's temporary that has a name: nothing is left beside the file.
TEST_F(SubtitleFileInPlace, IsFinishedBeforeAnInterruptionEndsTheProgram) {
  WriteLinked();
  EXPECT_EXIT(
      {
        HandleInterruptions();
        internal::interrupt_at_step = static_cast<int>(internal::SaveStep::kFileHalfWritten);
        Shift();
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(ReadFile(subtitles()), new_text_);
  EXPECT_EQ(ReadFile(other_name()), new_text_);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
}

TEST_F(SubtitleFilePosix, LeavesNoTemporaryWhenInterrupted) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "a temporary with no name" : "a temporary with a name");
    WriteFile(subtitles(), kCue);
    EXPECT_EXIT(
        {
          HandleInterruptions();
          if (!unnamed)
            internal::injected_file_faults =
                static_cast<unsigned>(internal::FileFault::kNoUnnamedFile);
          internal::interrupt_at_step = static_cast<int>(internal::SaveStep::kNewTextWritten);
          ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
          std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(ReadFile(subtitles()), kCue);
    EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
  }
}

// A folder that takes no new file, holding a file its user may write: shifted in place.
class SubtitleFileInClosedFolder : public SubtitleFilePosix {
 protected:
  // Shifts `file` as a user who may write it but not its folder; returns the error message.
  std::string ShiftAsFileOwnerOnly(const std::filesystem::path& file) {
    const auto shift = [file] { ShiftSubtitleFile(file, kOneSecond, kForward); };
    if (::geteuid() != 0) {
      ::chmod(file.parent_path().c_str(), 0555);
      std::string message;
      try {
        shift();
      } catch (const std::exception& error) {
        message = error.what();
      }
      ::chmod(file.parent_path().c_str(), 0755);
      return message;
    }
    ::chmod(folder_.c_str(), 0755);
    ::chown(file.c_str(), kNobody, kNobody);
    // The copy of the old text goes to the state folder, which is nobody's own.
    ::chown(state_folder_.c_str(), kNobody, kNobody);
    return RunAsNobody(shift);
  }
};

TEST_F(SubtitleFileInClosedFolder, IsRewrittenInPlace) {
  WriteFile(subtitles(), kCue);
  EXPECT_EQ(ShiftAsFileOwnerOnly(subtitles()), "");
  EXPECT_EQ(ReadFile(subtitles()), kCueOneSecondLater);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"film.srt"});
}

TEST_F(SubtitleFileInClosedFolder, GetsItsOriginalBackWhenTheDiskRunsOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  if (!MountSmallDisk(64 * 1024)) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  // Lone LFs become CR LF: 48 KiB of them grow to 72 KiB, more than the disk holds.
  const std::string original(48 * 1024, '\n');
  const std::filesystem::path file = mount_point() / "film.srt";
  WriteFile(file, original);
  EXPECT_EQ(ShiftAsFileOwnerOnly(file), "Stream write error");
  EXPECT_EQ(ReadFile(file), original);
}

}  // namespace
}  // namespace tarvex
