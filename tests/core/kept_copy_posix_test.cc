// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing the user owns is lost through the copy a rewrite in place keeps, nor through another
// run, nor through a name another user planted or swapped: a copy is put back only where it proves
// itself this file's cut-short rewrite; one run at a time changes a file, by whatever name; the
// file read is the file written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/file_faults.h"
#include "core/internal/kept_copy.h"
#include "core/interruption.h"
#include "core/shift_subtitles.h"
#include "testing/cut_short_rewrites.h"
#include "testing/error_message.h"
#include "tests/core/posix_file_fixture.h"

namespace tarvex {
namespace {

using enum Direction;
using internal::SaveStep;
using testing_support::ErrorMessage;
using testing_support::kCue;
using testing_support::kNobody;
using testing_support::LeaveCutShortRewrite;
using testing_support::RunAsNobody;
using testing_support::Stat;
using testing_support::WriteBytes;

constexpr char kFiveSeconds[] = "00:00:05,0";
constexpr char kOneSecond[] = "00:00:01,0";

std::filesystem::path swap_folder;  // where the hooks below change files under a run

// What a test's step hook does, in the process that set it: stop at `pause_step` until told to
// go on, say when a run starts waiting for another's lock, or change the file under the run.
struct StepHook {
  SaveStep pause_step = SaveStep::kNone;
  int reached_fd = -1;  // a byte written here when the pause begins, or the wait for the lock
  int go_fd = -1;       // a byte read here ends the pause
  void (*change_under_run)() = nullptr;
  SaveStep change_step = SaveStep::kNone;
};
StepHook hook;

void OnStep(SaveStep step) {
  if (step == hook.change_step && hook.change_under_run != nullptr) hook.change_under_run();
  if (step != hook.pause_step && step != SaveStep::kLockAwaited) return;
  if (hook.reached_fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(hook.reached_fd, "x", 1);
  }
  if (step == hook.pause_step && hook.go_fd >= 0) {
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(hook.go_fd, &byte, 1);
  }
}

class KeptCopyPosix : public testing_support::SubtitleFilePosix {
 protected:
  void SetUp() override {
    SubtitleFilePosix::SetUp();
    for (int i = 0; i < 3'000; ++i) old_text_ += kCue;
    hook = {};
    internal::at_step = OnStep;
    internal::lock_wait_milliseconds = 300;
  }
  void TearDown() override {
    internal::at_step = nullptr;
    internal::lock_wait_milliseconds = 3'000;
    SubtitleFilePosix::TearDown();
  }

  std::string Shifted(const std::string& text, const char* amount = kOneSecond) const {
    return ShiftText(text, amount, kForward);
  }
  std::filesystem::path other_name() const { return folder_ / "library.srt"; }
  std::filesystem::path backup() const { return internal::BackupBeside(subtitles()); }
  // A file of two names, which is rewritten in place.
  void WriteLinked(const std::string& text) {
    WriteFile(subtitles(), text);
    std::filesystem::create_hard_link(subtitles(), other_name());
  }

  std::string old_text_;
};

// A copy under the file's name that proves nothing of this file's last rewrite is never put back
// over it: the run shifts the file as it is, the user's newest text, and leaves the copy as it
// was, naming it.
TEST_F(KeptCopyPosix, NeverPutsBackACopyThatDoesNotProveItself) {
  std::mt19937 random(7);
  std::string junk(5'000, '\0');
  for (char& byte : junk) byte = static_cast<char>(random());
  const std::string edited = Shifted(old_text_, kFiveSeconds);
  const struct {
    const char* what;
    std::string copy;  // the bytes under the copy's name
    std::string file;  // what the file holds when the run comes
  } cases[] = {
      {"empty", "", old_text_},
      {"random bytes", junk, old_text_},
      {"an old text alone, as an earlier version kept it", kCue, old_text_},
      {"a true copy of another file", internal::MakeKeptCopy({1, 2}, kCue, Shifted(kCue)),
       old_text_},
      {"a true copy of this file, which was edited since", "(made below)", edited},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(subtitles());
    WriteFile(subtitles(), c.file);
    const std::string copy = c.copy == "(made below)"
                                 ? internal::MakeKeptCopy(testing_support::IdentityOf(subtitles()),
                                                          old_text_, Shifted(old_text_))
                                 : c.copy;
    WriteFile(backup(), copy);
    const CutShortRewrite found = FindCutShortRewrite(subtitles());
    EXPECT_EQ(found.put_back, std::nullopt);
    EXPECT_EQ(found.left_alone, std::vector{backup()});
    ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
    EXPECT_EQ(ReadFile(subtitles()), Shifted(c.file));
    EXPECT_EQ(ReadFile(backup()), copy);
  }
}

// A copy left by a rewrite cut short is found from any name of the file: the other hard link, a
// symbolic link, and in the state folder under the file's identity.
TEST_F(KeptCopyPosix, IsFoundFromAnyNameOfTheFile) {
  const std::string new_text = Shifted(old_text_);
  const std::filesystem::path link = folder_ / "link.srt";
  std::filesystem::create_symlink(subtitles(), link);
  const struct {
    const char* what;
    bool in_state_folder;
    std::filesystem::path name;
  } cases[] = {
      {"beside it, from its other name", false, other_name()},
      {"beside it, from a link to it", false, link},
      {"in the state folder, from its other name", true, other_name()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(subtitles());
    std::filesystem::remove(other_name());
    WriteLinked(old_text_);
    const std::filesystem::path copy =
        c.in_state_folder
            ? internal::BackupInStateFolder(testing_support::IdentityOf(subtitles()), true)
            : backup();
    LeaveCutShortRewrite(subtitles(), old_text_, new_text, internal::kKeptCopyBlock, copy);
    EXPECT_EQ(RecoverCutShortRewrite(c.name).put_back, copy);
    EXPECT_EQ(ReadFile(subtitles()), old_text_);
    EXPECT_EQ(ReadFile(other_name()), old_text_);
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
}

// The file itself is marked while it is rewritten, with where its copy is: a run by a name in
// another folder, which no search of a folder finds, puts the old text back from it, and shifts
// once.
TEST_F(KeptCopyPosix, IsPutRightFromAHardLinkInAnotherFolder) {
  const std::filesystem::path elsewhere = folder_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  WriteFile(subtitles(), old_text_);
  std::filesystem::create_hard_link(subtitles(), elsewhere / "b.srt");
  EXPECT_EXIT(
      {
        internal::end_at_step = static_cast<int>(SaveStep::kFileHalfWritten);
        ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
        std::_Exit(0);
      },
      testing::ExitedWithCode(internal::kEndedAtStep), "");
  ShiftSubtitleFile(elsewhere / "b.srt", kOneSecond, kForward);
  EXPECT_EQ(ReadFile(elsewhere / "b.srt"), Shifted(old_text_));
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"elsewhere", "film.srt"}));
}

// A file that bears the mark of a rewrite cut short, whose old text this run cannot put back, is
// not shifted, as it may be incomplete: the run says what is where, and changes nothing. A copy
// that is gone is said once; the next run shifts the file as it is.
TEST_F(KeptCopyPosix, RefusesAMarkedFileWhoseOldTextItCannotPutBack) {
  const std::string new_text = Shifted(old_text_);
  const std::string start = "an earlier run was cut short while rewriting this file, and ";
  const struct {
    const char* what;
    bool needs_root;
    void (*after)(const std::filesystem::path& file, const std::filesystem::path& copy);
    std::string message;
  } cases[] = {
      {"its copy gone", false, [](const auto&, const auto& copy) { std::filesystem::remove(copy); },
       start + "the copy of its old text that it kept (" + backup().string() +
           ") is gone: the file may be incomplete; nothing was changed this time, and the next "
           "run shifts it as it is"},
      {"the file changed since", false,
       [](const auto& file, const auto&) {
         std::ofstream(file, std::ios::app | std::ios::binary) << "edited\r\n";
       },
       start + "the file was changed since; its old text is kept whole in " + backup().string() +
           "; nothing was changed: keep what you want of either, then remove the copy"},
      {"its copy another user's", true,
       [](const auto&, const auto& copy) { ::chown(copy.c_str(), kNobody, kNobody); },
       start + "its old text is kept in " + backup().string() +
           ", which this run may not take (another user's, a link, or not whole); nothing was "
           "changed: ask whoever made it to run again on this file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    for (const auto& name : {subtitles(), other_name(), backup()}) std::filesystem::remove(name);
    WriteLinked(old_text_);
    LeaveCutShortRewrite(subtitles(), old_text_, new_text, internal::kKeptCopyBlock);
    c.after(subtitles(), backup());
    const std::string left = ReadFile(subtitles());
    EXPECT_EQ(ErrorMessage<CutShortUnresolvedError>(
                  [this] { ShiftSubtitleFile(other_name(), kOneSecond, kForward); }),
              c.message);
    EXPECT_EQ(ReadFile(subtitles()), left);
  }
  // The copy gone was said once: the mark went with it.
  std::filesystem::remove(backup());
  std::filesystem::remove(subtitles());
  std::filesystem::remove(other_name());
  WriteLinked(old_text_);
  LeaveCutShortRewrite(subtitles(), old_text_, new_text, internal::kKeptCopyBlock);
  std::filesystem::remove(backup());
  EXPECT_TRUE(ErrorMessage<CutShortUnresolvedError>(
      [this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }));
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(new_text.substr(0, internal::kKeptCopyBlock)));
}

// A copy that fits an unmarked file as a rewrite cut short. Where the file system keeps marks,
// every rewrite marks its file first: the file was never cut short, and the copy (another file's
// that had its device and inode, one another user made up) is named and left. Where it keeps
// none, the copy goes back only where it is the user's own and names this file; one that names
// another (a disk mounted anew) makes the run refuse, as the file may be incomplete.
TEST_F(KeptCopyPosix, TakesAnUnmarkedFilesCopyOnlyWhereNoMarksAreKept) {
  const std::string new_text = Shifted(old_text_);
  const std::string cut = new_text.substr(0, internal::kKeptCopyBlock);
  const struct {
    const char* what;
    bool marks_kept;
    bool names_this_file;
    const char* outcome;  // "shifted", "put back" or "refused"
  } cases[] = {
      {"marks kept: another file's copy of its identity", true, true, "shifted"},
      {"no marks: the user's own copy of this file", false, true, "put back"},
      {"no marks: a copy that names another file", false, false, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(subtitles());
    WriteFile(subtitles(), cut);
    const internal::FileIdentity identity = c.names_this_file
                                                ? testing_support::IdentityOf(subtitles())
                                                : internal::FileIdentity{12345, 678};
    WriteFile(backup(), internal::MakeKeptCopy(identity, old_text_, new_text));
    std::optional<internal::ScopedFileFault> no_marks;
    if (!c.marks_kept) no_marks.emplace(internal::FileFault::kNoMarks);
    const std::optional<std::string> error =
        ErrorMessage([this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); });
    const std::string outcome = c.outcome;
    if (outcome == "refused") {
      EXPECT_EQ(error, "an earlier run may have been cut short while rewriting this file: " +
                           backup().string() +
                           " holds an old text of it, which nothing proves to be this file's (it "
                           "bears no mark of a rewrite, or is not the file the copy names); "
                           "nothing was changed: if the file is whole, remove the copy; if not, "
                           "take its old text back from the copy's start");
      EXPECT_EQ(ReadFile(subtitles()), cut);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(ReadFile(subtitles()), Shifted(outcome == "put back" ? old_text_ : cut));
    }
    EXPECT_EQ(std::filesystem::exists(backup()), outcome != "put back");
    std::filesystem::remove(backup());
  }
}

// A kept copy named among the files of a batch (`tarvex-shift 1 *`) is left as it is: it may be
// all that is left of its file's old text.
TEST_F(KeptCopyPosix, LeavesAKeptCopyNamedInABatchAsItIs) {
  WriteLinked(old_text_);
  LeaveCutShortRewrite(subtitles(), old_text_, Shifted(old_text_), internal::kKeptCopyBlock);
  const std::string copy = ReadFile(backup());
  EXPECT_EQ(ErrorMessage<KeptCopyNamedError>(
                [this] { ShiftSubtitleFile(backup(), kOneSecond, kForward); }),
            "it is the copy of another file's old text, kept while that file is rewritten; "
            "nothing was changed");
  EXPECT_EQ(ReadFile(backup()), copy);
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(old_text_));
}

// A mark copied onto another file with it (cp -a of a cut-short file) takes the copy up for the
// clone only where the file's own owner made the copy, and leaves it for the file it was kept for.
TEST_F(KeptCopyPosix, LeavesTheCopyForItsFileWhereAClonesMarkTakesItUp) {
  const std::string new_text = Shifted(old_text_);
  WriteLinked(old_text_);
  LeaveCutShortRewrite(subtitles(), old_text_, new_text, internal::kKeptCopyBlock);
  std::string mark;
  if (internal::HeldFile(subtitles()).ReadMark(mark) != internal::platform::Marking::kMarked) {
    GTEST_SKIP() << "this file system keeps no marks";
  }
  const std::filesystem::path clone = folder_ / "clone.srt";
  WriteFile(clone, ReadFile(subtitles()));
  {
    internal::HeldFile held(clone);
    bool unsupported = false;
    ASSERT_TRUE(held.SetMark(mark, unsupported));
  }
  if (::geteuid() == 0) {
    // Another user's clone, with the mark copied: a run by root (who made the copy, and may read
    // it) would give that user the file's old text. It refuses.
    ::chown(clone.c_str(), kNobody, kNobody);
    EXPECT_TRUE(ErrorMessage<CutShortUnresolvedError>(
        [&clone] { ShiftSubtitleFile(clone, kOneSecond, kForward); }));
    EXPECT_EQ(ReadFile(clone), ReadFile(subtitles()));
    ::chown(clone.c_str(), 0, 0);
  }
  ShiftSubtitleFile(clone, kOneSecond, kForward);
  EXPECT_EQ(ReadFile(clone), Shifted(old_text_));
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(old_text_));
  EXPECT_FALSE(std::filesystem::exists(backup()));
}

// A mark that names a copy in a folder that is not there (a home not mounted) is refused every
// time, its mark kept: the copy may come back. Only a copy absent from its folder is gone.
TEST_F(KeptCopyPosix, KeepsTheMarkWhileItsCopyIsOutOfReach) {
  const std::filesystem::path away = folder_ / "away";
  std::filesystem::create_directory(away);
  WriteLinked(old_text_);
  LeaveCutShortRewrite(subtitles(), old_text_, Shifted(old_text_), internal::kKeptCopyBlock,
                       away / "film.srt.tarvex-backup");
  std::string mark;
  if (internal::HeldFile(subtitles()).ReadMark(mark) != internal::platform::Marking::kMarked) {
    GTEST_SKIP() << "this file system keeps no marks";
  }
  std::filesystem::rename(away, folder_ / "elsewhere");
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(ErrorMessage<CutShortUnresolvedError>(
                  [this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }),
              "an earlier run was cut short while rewriting this file, and its old text is kept "
              "in " +
                  (away / "film.srt.tarvex-backup").string() +
                  ", which this run cannot reach; nothing was changed: make it reachable (mount "
                  "its disk, give its folder back) and run again; if it is lost, a plain copy of "
                  "the file bears no mark and shifts as it is");
  }
  std::filesystem::rename(folder_ / "elsewhere", away);
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(old_text_));
}

// The copy's folder swapped for a link to another folder while the old text goes back: the run
// removes only the copy it read, never a file of that name elsewhere.
std::filesystem::path copy_folder;
void SwapTheCopysFolder(SaveStep step) {
  if (step != SaveStep::kFileWritten || copy_folder.empty()) return;
  const std::filesystem::path folder = std::exchange(copy_folder, {});
  std::filesystem::rename(folder, folder.string() + ".real");
  std::filesystem::create_symlink(swap_folder / "victim", folder);
}

TEST_F(KeptCopyPosix, RemovesOnlyTheCopyItRead) {
  swap_folder = folder_;
  const std::filesystem::path copies = folder_ / "copies";
  std::filesystem::create_directories(copies);
  std::filesystem::create_directories(folder_ / "victim");
  WriteFile(folder_ / "victim" / "film.srt.tarvex-backup", "the user's own file\n");
  WriteLinked(old_text_);
  LeaveCutShortRewrite(subtitles(), old_text_, Shifted(old_text_), internal::kKeptCopyBlock,
                       copies / "film.srt.tarvex-backup");
  std::string mark;
  if (internal::HeldFile(subtitles()).ReadMark(mark) != internal::platform::Marking::kMarked) {
    GTEST_SKIP() << "this file system keeps no marks";
  }
  copy_folder = copies;
  internal::at_step = SwapTheCopysFolder;
  EXPECT_EQ(RecoverCutShortRewrite(subtitles()).put_back, copies / "film.srt.tarvex-backup");
  internal::at_step = OnStep;
  EXPECT_EQ(ReadFile(folder_ / "victim" / "film.srt.tarvex-backup"), "the user's own file\n");
  EXPECT_EQ(ReadFile(subtitles()), old_text_);
}

// The copy a file's mark names is found by its seal wherever it is now: its folder moved (the
// mark holds where it was), the file's device numbered anew (the copy's record names another
// identity), a snapshot's hard link to it. The old text goes back, and the file is shifted once.
TEST_F(KeptCopyPosix, PutsBackTheCopyAMarkNamesWhereverItIsNow) {
  const std::string new_text = Shifted(old_text_);
  const std::filesystem::path moved = folder_ / "moved";
  const std::filesystem::path snapshot = folder_ / "snapshot.tarvex-backup";
  const struct {
    const char* what;
    bool folder_moved;
    bool other_identity;
    bool snapshot_link;
  } cases[] = {
      {"its folder moved", true, false, false},
      {"its device numbered anew", false, true, false},
      {"a snapshot's hard link to its copy", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(moved);
    std::filesystem::remove_all(folder_ / "d");
    std::filesystem::remove(snapshot);
    const std::filesystem::path d = folder_ / "d";
    std::filesystem::create_directory(d);
    WriteFile(d / "a.srt", old_text_);
    std::filesystem::create_hard_link(d / "a.srt", d / "b.srt");
    const internal::FileIdentity identity = c.other_identity
                                                ? internal::FileIdentity{12345, 678}
                                                : testing_support::IdentityOf(d / "a.srt");
    const std::filesystem::path copy = internal::BackupBeside(d / "a.srt");
    WriteFile(d / "a.srt", new_text.substr(0, internal::kKeptCopyBlock));
    const std::string bytes = internal::MakeKeptCopy(identity, old_text_, new_text);
    WriteFile(copy, bytes);
    {
      internal::HeldFile held(d / "a.srt");
      bool unsupported = false;
      if (!held.SetMark(internal::RewriteMark(bytes, copy), unsupported)) {
        GTEST_SKIP() << "this file system keeps no marks";
      }
    }
    if (c.snapshot_link) std::filesystem::create_hard_link(copy, snapshot);
    std::filesystem::path file = d / "b.srt";
    if (c.folder_moved) {
      std::filesystem::rename(d, moved);
      file = moved / "b.srt";
    }
    ShiftSubtitleFile(file, kOneSecond, kForward);
    EXPECT_EQ(ReadFile(file), Shifted(old_text_));
  }
}

// A rewrite in place that would pass the user's limit on a file's size (ulimit -f) fails as a
// full disk's does, and its old text is put back: the limit's signal does not end it half-way.
TEST_F(KeptCopyPosix, UndoesARewriteThatPassesTheLimitOnAFilesSize) {
  // Lone LFs become CR LF: the new text is longer than the old one and its copy.
  std::string old_text;
  while (old_text.size() < 200'000) old_text += "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n";
  const std::string new_text = Shifted(old_text);
  const size_t copy_size = internal::MakeKeptCopy({}, old_text, new_text).size();
  ASSERT_LT(copy_size, new_text.size());
  WriteLinked(old_text);
  EXPECT_EXIT(
      {
        HandleInterruptions();
        const rlim_t limit = (copy_size + new_text.size()) / 2;
        struct rlimit size_limit {};
        size_limit.rlim_cur = size_limit.rlim_max = limit;
        ::setrlimit(RLIMIT_FSIZE, &size_limit);
        try {
          ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
        } catch (const StreamWriteError&) {
          std::_Exit(ReadFile(subtitles()) == old_text && !std::filesystem::exists(backup()) ? 0
                                                                                             : 3);
        }
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(other_name()), old_text);
}

// A new file takes its folder's default ACL, which may let others read it: the replacement has
// the old file's attributes and no others, so no one reads the new text who could not read the
// old.
TEST_F(KeptCopyPosix, GivesOthersNoAccessThroughTheFoldersDefaultAcl) {
  // A default ACL that lets the user "nobody" read: the version, then (tag, permissions, id)
  // for the owner, nobody, the group, the mask and the others.
  const auto entry = [](uint16_t tag, uint16_t permissions, uint32_t id) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 2);
    std::memcpy(bytes.data() + 2, &permissions, 2);
    std::memcpy(bytes.data() + 4, &id, 4);
    return bytes;
  };
  const uint32_t version = 2;
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  acl += entry(0x01, 6, ~0u) + entry(0x02, 4, kNobody) + entry(0x04, 4, ~0u) + entry(0x10, 4, ~0u) +
         entry(0x20, 0, ~0u);
  if (::setxattr(folder_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs";
  }
  WriteFile(subtitles(), kCue);
  ::removexattr(subtitles().c_str(), "system.posix_acl_access");
  ::chmod(subtitles().c_str(), 0640);
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(kCue));
  EXPECT_LT(::getxattr(subtitles().c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(Stat(subtitles()).st_mode & 07777, 0640u);
}

// Killed half-way through one name, the file is shifted by its other name: the old text is put
// back first, and shifted once.
TEST_F(KeptCopyPosix, KilledUnderOneNameIsPutRightUnderTheOther) {
  WriteLinked(old_text_);
  EXPECT_EXIT(
      {
        internal::end_at_step = static_cast<int>(SaveStep::kFileHalfWritten);
        ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
        std::_Exit(0);
      },
      testing::ExitedWithCode(internal::kEndedAtStep), "");
  ShiftSubtitleFile(other_name(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(old_text_));
  EXPECT_EQ(ReadFile(other_name()), Shifted(old_text_));
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
}

// An interruption at any step of a rewrite in place leaves no copy behind: before the rewrite
// begins it removes the copy (the file is still its old text), and during it, it waits for the
// new text to be whole.
TEST_F(KeptCopyPosix, LeavesNoCopyWhereverItIsInterrupted) {
  const struct {
    SaveStep step;
    bool new_text_left;
  } cases[] = {
      {SaveStep::kNewTextWritten, false}, {SaveStep::kBackupMade, false},
      {SaveStep::kFileEmptied, true},     {SaveStep::kFileHalfWritten, true},
      {SaveStep::kFileWritten, true},     {SaveStep::kBackupRemoved, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("interrupted at step " + std::to_string(static_cast<int>(c.step)));
    std::filesystem::remove(subtitles());
    std::filesystem::remove(other_name());
    WriteLinked(old_text_);
    EXPECT_EXIT(
        {
          HandleInterruptions();
          internal::interrupt_at_step = static_cast<int>(c.step);
          ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
          std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(ReadFile(other_name()), c.new_text_left ? Shifted(old_text_) : old_text_);
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
    EXPECT_EQ(Names(state_folder_), std::set<std::string>{});
  }
}

// A child process that shifts `file` by five seconds and stops at `step` until told to go on.
class PausedRun {
 public:
  PausedRun(const std::filesystem::path& file, SaveStep step) {
    int reached[2];
    int go[2];
    EXPECT_EQ(::pipe(reached), 0);
    EXPECT_EQ(::pipe(go), 0);
    child_ = ::fork();
    if (child_ == 0) {
      hook = {};
      hook.pause_step = step;
      hook.reached_fd = reached[1];
      hook.go_fd = go[0];
      int status = 0;
      try {
        ShiftSubtitleFile(file, kFiveSeconds, kForward);
      } catch (const std::exception&) {
        status = 1;
      }
      std::_Exit(status);
    }
    ::close(reached[1]);
    ::close(go[0]);
    go_fd_ = go[1];
    char byte;
    EXPECT_EQ(::read(reached[0], &byte, 1), 1) << "the first run never reached its step";
    ::close(reached[0]);
  }

  // Lets it finish; its exit status.
  int Finish() {
    EXPECT_EQ(::write(go_fd_, "x", 1), 1);
    ::close(go_fd_);
    int status = -1;
    ::waitpid(child_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  int go_fd_ = -1;
};

// Two runs at once on one file, by one name or another: the second waits, then says another run
// is changing the file and changes nothing; it never takes the first run's copy for a crash's.
// Once the first is done, a run shifts what the first wrote.
TEST_F(KeptCopyPosix, LetsOneRunAtATimeChangeAFile) {
  const struct {
    const char* what;
    bool in_place;
    SaveStep step;
  } cases[] = {
      {"replaced, its new text written", false, SaveStep::kNewTextWritten},
      {"in place, its copy made", true, SaveStep::kBackupMade},
      {"in place, half rewritten", true, SaveStep::kFileHalfWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : {subtitles(), other_name()}) std::filesystem::remove(name);
    if (c.in_place) {
      WriteLinked(old_text_);
    } else {
      WriteFile(subtitles(), old_text_);
      std::filesystem::create_symlink(subtitles(), other_name());
    }
    PausedRun first(subtitles(), c.step);
    EXPECT_EQ(ErrorMessage<FileBusyError>(
                  [this] { ShiftSubtitleFile(other_name(), kOneSecond, kForward); }),
              "another run is changing this file, or another program holds a lock on it; nothing "
              "was changed: try again once it is done");
    EXPECT_EQ(ErrorMessage<FileBusyError>([this] { RecoverCutShortRewrite(other_name()); }),
              FileBusyError().what());
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(ReadFile(subtitles()), Shifted(old_text_, kFiveSeconds));
    ShiftSubtitleFile(other_name(), kOneSecond, kForward);
    EXPECT_EQ(ReadFile(subtitles()), Shifted(Shifted(old_text_, kFiveSeconds)));
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"film.srt", "library.srt"}));
  }
}

// A program that locks the part of the file it reads (a player, a share's server) neither keeps a
// run waiting nor is it taken for another run: the runs lock a byte far past any text.
TEST_F(KeptCopyPosix, IsNotKeptWaitingByAProgramsLockOnWhatItReads) {
  WriteFile(subtitles(), old_text_);
  const int reader = ::open(subtitles().c_str(), O_RDONLY);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = static_cast<off_t>(old_text_.size());
  ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &lock), 0);
  for (const bool in_place : {false, true}) {
    if (in_place) std::filesystem::create_hard_link(subtitles(), other_name());
    EXPECT_EQ(ErrorMessage([this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); }),
              std::nullopt);
  }
  ::close(reader);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(Shifted(old_text_)));
}

// A run that finds another at work waits for it, then shifts the file as the other left it, the
// new file under the name where the other replaced it.
TEST_F(KeptCopyPosix, WaitsForAnotherRunThenShiftsWhatItWrote) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    std::filesystem::remove(subtitles());
    std::filesystem::remove(other_name());
    if (in_place) {
      WriteLinked(old_text_);
    } else {
      WriteFile(subtitles(), old_text_);
    }
    PausedRun first(subtitles(), SaveStep::kNewTextWritten);
    int awaited[2];
    ASSERT_EQ(::pipe(awaited), 0);
    hook.reached_fd = awaited[1];
    internal::lock_wait_milliseconds = 60'000;
    std::thread second([this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); });
    char byte;
    EXPECT_EQ(::read(awaited[0], &byte, 1), 1);
    EXPECT_EQ(first.Finish(), 0);
    second.join();
    hook.reached_fd = -1;
    ::close(awaited[0]);
    ::close(awaited[1]);
    EXPECT_EQ(ReadFile(subtitles()), Shifted(Shifted(old_text_, kFiveSeconds)));
  }
}

// Another run's new text put in the file's place, as a replacement takes it.
void ReplaceAtEveryOpening() {
  const std::filesystem::path replacement = swap_folder / "replacement.srt";
  WriteBytes(replacement, kCue);
  std::filesystem::rename(replacement, swap_folder / "film.srt");
}

// Between the open and the lock another run puts its new text in the file's place: the run shifts
// that, not the old file it opened, which would lose the other's work.
void ReplaceUnderTheRun() {
  hook.change_under_run = nullptr;
  ReplaceAtEveryOpening();
}

TEST_F(KeptCopyPosix, ShiftsTheFileThatTookItsNameBeforeItWasLocked) {
  swap_folder = folder_;
  WriteFile(subtitles(), old_text_);
  hook.change_under_run = ReplaceUnderTheRun;
  hook.change_step = SaveStep::kFileOpened;
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(ReadFile(subtitles()), Shifted(kCue));
}

// A name that never comes to name the file that it opened (here, a new file put under it at every
// opening) is said so, not taken for another run at work.

TEST_F(KeptCopyPosix, SaysSoWhereTheNameNeverNamesTheFileItOpened) {
  swap_folder = folder_;
  WriteFile(subtitles(), old_text_);
  hook.change_under_run = ReplaceAtEveryOpening;
  hook.change_step = SaveStep::kFileOpened;
  try {
    ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
    ADD_FAILURE() << "the shift went on";
  } catch (const FileOpenError& error) {
    EXPECT_EQ(error.trouble(), FileTrouble::kSwapped);
  }
  hook.change_under_run = nullptr;
  EXPECT_EQ(ReadFile(subtitles()), kCue);
}

// Between the read and the write another takes the file's name for a link to another of the
// user's files: that file is never written. In place, the file that was read gets its new text
// through the handle it was read by; replaced, the run refuses, as the name no longer names it.
void SwapInALink() {
  std::filesystem::rename(swap_folder / "film.srt", swap_folder / "moved.srt");
  std::filesystem::create_symlink(swap_folder / "other.srt", swap_folder / "film.srt");
}

TEST_F(KeptCopyPosix, NeverWritesAFileSwappedInUnderItsName) {
  swap_folder = folder_;
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    for (const char* name : {"film.srt", "library.srt", "moved.srt", "other.srt"}) {
      std::filesystem::remove(folder_ / name);
    }
    WriteFile(folder_ / "other.srt", "the user's other file\n");
    if (in_place) {
      WriteLinked(old_text_);
    } else {
      WriteFile(subtitles(), old_text_);
    }
    hook.change_under_run = SwapInALink;
    hook.change_step = SaveStep::kNewTextWritten;
    const std::optional<std::string> error =
        ErrorMessage([this] { ShiftSubtitleFile(subtitles(), kOneSecond, kForward); });
    hook.change_under_run = nullptr;
    EXPECT_EQ(ReadFile(folder_ / "other.srt"), "the user's other file\n");
    EXPECT_TRUE(std::filesystem::is_symlink(subtitles()));
    if (in_place) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(ReadFile(folder_ / "moved.srt"), Shifted(old_text_));
      EXPECT_EQ(ReadFile(other_name()), Shifted(old_text_));
    } else {
      EXPECT_EQ(error, "Cannot create file " + subtitles().string());
      EXPECT_EQ(ReadFile(folder_ / "moved.srt"), old_text_);
    }
  }
}

// The hidden temporaries that a killed run left go with the next run in their folder; a live
// run's (locked), another user's and a user's own file of a like name stay.
TEST_F(KeptCopyPosix, RemovesTheTemporariesAKilledRunLeft) {
  WriteFile(subtitles(), kCue);
  EXPECT_EXIT(
      {
        internal::injected_file_faults = static_cast<unsigned>(internal::FileFault::kNoUnnamedFile);
        internal::end_at_step = static_cast<int>(SaveStep::kNewTextWritten);
        ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
        std::_Exit(0);
      },
      testing::ExitedWithCode(internal::kEndedAtStep), "");
  ASSERT_EQ(Names(folder_).size(), 2u) << "the kill left no temporary";
  WriteFile(folder_ / ".tarvex-new-0123456789abcdef", "left by a kill at the instant of a rename");
  std::set<std::string> stay = {"film.srt", ".tarvex-new-Live00"};
  for (const char* own : {".tarvex-config", ".tarvex-offset", ".tarvex-new-notes",
                          ".tarvex-new-0123456789abcdeg", ".tarvex-new-Notes.txt"}) {
    WriteFile(folder_ / own, "the user's own");
    stay.insert(own);
  }
  WriteFile(folder_ / ".tarvex-new-Live00", "a live run's");
  const int live = ::open((folder_ / ".tarvex-new-Live00").c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);
  if (::geteuid() == 0) {
    WriteFile(folder_ / ".tarvex-new-Other0", "another user's");
    ::chown((folder_ / ".tarvex-new-Other0").c_str(), kNobody, kNobody);
    stay.insert(".tarvex-new-Other0");
  }
  ShiftSubtitleFile(subtitles(), kOneSecond, kForward);
  EXPECT_EQ(Names(folder_), stay);
  ::close(live);
}

TEST_F(KeptCopyPosix, SaysTheDiskIsFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  if (!MountSmallDisk(64 * 1024)) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  // Lone LFs become CR LF: 40 KiB of them grow to 80 KiB, more than the disk holds.
  const std::string original(40 * 1024, '\n');
  const std::filesystem::path file = mount_point() / "film.srt";
  WriteFile(file, original);
  try {
    ShiftSubtitleFile(file, kOneSecond, kForward);
    ADD_FAILURE() << "the shift did not fail";
  } catch (const StreamWriteError& error) {
    EXPECT_EQ(error.trouble(), FileTrouble::kNoSpace);
    EXPECT_STREQ(error.what(), "Stream write error");
  }
  EXPECT_EQ(ReadFile(file), original);
}

// A user made for a test and removed after it, for what another user of a shared folder can do.
class OtherUser {
 public:
  // With its home at `home`, where given.
  explicit OtherUser(const std::filesystem::path& home = {})
      : name_("tarvex-t" + std::to_string(::getpid())) {
    const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin " +
                            (home.empty() ? "" : "--home-dir '" + home.string() + "' ") + name_;
    if (std::system(add.c_str()) != 0) return;
    if (const struct passwd* entry = ::getpwnam(name_.c_str())) uid_ = entry->pw_uid;
  }
  ~OtherUser() {
    if (uid_ != 0) [[maybe_unused]]
      const int removed = std::system(("userdel " + name_).c_str());
  }
  uid_t uid() const { return uid_; }

 private:
  std::string name_;
  uid_t uid_ = 0;
};

// A copy kept in its user's state folder is found by another user's run on the file (root's, as
// through sudo, whose own state folder is elsewhere), in the state folder of the file's owner.
TEST_F(KeptCopyPosix, IsFoundInTheStateFolderOfTheFilesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::filesystem::path home = folder_ / "home";
  const OtherUser owner(home);
  ASSERT_NE(owner.uid(), 0u) << "no user could be made";
  const std::filesystem::path owners_state = home / ".local" / "state" / "tarvex";
  std::filesystem::create_directories(owners_state);
  WriteLinked(old_text_);
  const std::filesystem::path copy =
      owners_state / (testing_support::IdentityOf(subtitles()).Text() + ".tarvex-backup");
  LeaveCutShortRewrite(subtitles(), old_text_, Shifted(old_text_), internal::kKeptCopyBlock, copy);
  for (const auto& name : {subtitles(), copy}) ::chown(name.c_str(), owner.uid(), owner.uid());
  EXPECT_EQ(RecoverCutShortRewrite(other_name()).put_back, copy);
  EXPECT_EQ(ReadFile(subtitles()), old_text_);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// In a folder that others may write (sticky, as /tmp, or a group's), what another user puts
// under the name of a file's copy is never followed, read or put back: the file the user shifts
// gets the user's own text shifted, and the user's private file is neither exposed nor changed.
TEST_F(KeptCopyPosix, InASharedFolderPutsBackNothingAnotherUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const OtherUser other;
  ASSERT_NE(other.uid(), 0u) << "no user could be made";
  const std::filesystem::path shared = folder_ / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  ::chown(state_folder_.c_str(), kNobody, kNobody);  // the user's own state folder
  const std::filesystem::path film = shared / "film.srt";
  const std::filesystem::path copy = internal::BackupBeside(film);
  const std::filesystem::path secret = shared / "private.txt";
  // Two blocks of text, so that a copy made up to fit it claims a rewrite cut short.
  std::string text;
  while (text.size() < 2 * internal::kKeptCopyBlock) text += kCue;
  text.resize(2 * internal::kKeptCopyBlock);
  const struct {
    const char* what;
    void (*plant)(const std::filesystem::path& copy, const std::filesystem::path& film,
                  const std::filesystem::path& secret, const std::string& text);
  } cases[] = {
      {"a link to the user's private file",
       [](const auto& copy, const auto&, const auto& secret, const auto&) {
         std::filesystem::create_symlink(secret, copy);
       }},
      {"a copy made up to claim the file's rewrite was cut short",
       [](const auto& copy, const auto& film, const auto&, const auto& text) {
         WriteBytes(copy, internal::MakeKeptCopy(testing_support::IdentityOf(film),
                                                 "the other user's text\n", text + text));
       }},
      {"a true copy of the file, the other's and unreadable",
       [](const auto& copy, const auto& film, const auto&, const auto& text) {
         WriteBytes(copy,
                    internal::MakeKeptCopy(testing_support::IdentityOf(film), text, text + text));
         ::chmod(copy.c_str(), 0600);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : {film, copy, secret, shared / "library.srt"}) {
      std::filesystem::remove(name);
    }
    WriteFile(film, text);
    std::filesystem::create_hard_link(film, shared / "library.srt");  // rewritten in place
    WriteFile(secret, "the user's secret\n");
    ::chmod(secret.c_str(), 0600);
    for (const auto& name : {film, secret}) ::chown(name.c_str(), kNobody, kNobody);
    c.plant(copy, film, secret, text);
    ::lchown(copy.c_str(), other.uid(), other.uid());
    EXPECT_EQ(RunAsNobody([&film] {
                if (FindCutShortRewrite(film).put_back) throw std::runtime_error("would put back");
                ShiftSubtitleFile(film, kOneSecond, kForward);
              }),
              "");
    EXPECT_EQ(ReadFile(film), ShiftText(text, kOneSecond, kForward));
    EXPECT_EQ(ReadFile(secret), "the user's secret\n");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(copy)));
  }
}

}  // namespace
}  // namespace tarvex
