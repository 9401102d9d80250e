// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FILE_ACCESS_H_
#define TARVEX_CORE_INTERNAL_FILE_ACCESS_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cut_short_rewrite.h"
#include "core/errors.h"
#include "core/internal/kept_copy.h"
#include "core/interruption.h"

namespace tarvex::internal {

// A subtitle file opened for reading. Only a regular file opens; anything else, a missing file
// and the empty path throw FileOpenError with the path as given.
class SourceFile {
 public:
  explicit SourceFile(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Reads up to `size` bytes; 0 at the end of the file. Throws FileOpenError.
  size_t Read(char* buffer, size_t size);

 private:
  std::filesystem::path path_;
  intptr_t handle_;
};

namespace platform {
enum class Marking;
}  // namespace platform

// The subtitle file of one run, opened once by the name given (a link the user gave is
// followed) and held until the run ends: read, and where it is rewritten in place, rewritten
// through this one handle, so that no name is followed twice and no file swapped in under its
// name meanwhile is ever written. It is locked against every other run on the same file,
// whichever name that run came by (an open file description lock on Linux, LockFileEx on
// Windows).
class HeldFile {
 public:
  // Throws FileOpenError (missing, unreadable, not a regular file) and FileBusyError (another run
  // held it for longer than a few seconds: file_faults.h's lock_wait_milliseconds).
  // `for_writing` false opens it only to read (a dry run), which no watcher of the file takes for
  // a change.
  explicit HeldFile(const std::filesystem::path& path, bool for_writing = true);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Reads up to `size` bytes on from where the last read ended; 0 at the end. Throws
  // FileOpenError.
  size_t Read(char* buffer, size_t size);
  // The whole of it, from its start; false where it cannot be read.
  bool ReadWhole(std::string& contents);
  // Makes `contents` the whole of it, on the disk when it returns; false where it cannot be
  // written (not opened for writing, the disk full).
  bool Rewrite(std::string_view contents);
  // Whether the name it was opened by still names it: false once another file took that name.
  bool StillNamed() const;
  // Goes back to its start, for a read of it from there. Throws FileOpenError.
  void Restart();
  // Whether it is a kept copy: its name ends in ".tarvex-backup" and its last bytes are a seal.
  bool IsKeptCopy();

  // The mark a rewrite in place sets on the file itself while it is under way: the seal of the
  // copy of its old text and where that copy is. It goes with the file whatever name it is
  // reached by, and tells a later run for certain that the file's rewrite was cut short.
  platform::Marking ReadMark(std::string& mark) const;
  // False where it could not be set; `unsupported` then says whether the file system keeps no
  // such marks at all.
  bool SetMark(std::string_view mark, bool& unsupported);
  void ClearMark();

  const std::filesystem::path& path() const { return path_; }      // as given, for messages
  const std::filesystem::path& target() const { return target_; }  // links resolved
  const FileIdentity& identity() const { return identity_; }
  bool writable() const { return writable_; }
  // Why it could not be opened for writing, where it could not.
  FileTrouble write_trouble() const { return write_trouble_; }
  uint64_t owner() const { return owner_; }  // its owner's user id on POSIX; 0 on Windows
  intptr_t handle() const { return handle_; }

 private:
  enum class Opening { kHeld, kLocked, kNotNamed };
  Opening Open();

  std::filesystem::path path_;
  std::filesystem::path target_;
  intptr_t handle_ = -1;
  FileIdentity identity_;
  uint64_t owner_ = 0;
  bool writable_ = false;
  FileTrouble write_trouble_ = FileTrouble::kUnknown;
  bool for_writing_ = true;
};

// New contents for the held file, written to a fresh temporary file beside it and put in its
// place in one atomic step, so that a failure at any point leaves the original as it was and no
// temporary file behind. A symbolic link stays a link; the file it points to is replaced, with
// its permissions kept; a file that another took the name of meanwhile is never replaced.
//
// The file is rewritten in place instead, its old text kept whole in a copy that proves itself
// (kept_copy.h) until the new text is on the disk, wherever a new file could not take the old
// one's identity: where the folder takes no new file, where the file has other hard links
// (which would keep the old text), on POSIX where the new file could not be given the old one's
// owner and group or its extended attributes (ACLs among them), and on Windows where a program
// holds the file open and lets others write it but not replace it. In place, the contents are
// gathered in memory. On Windows a changed file is marked for backup (its archive attribute).
class FileReplacement {
 public:
  // Throws FileCreateError when no temporary file can be made for a reason other than the
  // folder's permissions.
  explicit FileReplacement(HeldFile& file);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Throws StreamWriteError.
  void Write(std::string_view bytes);

  // Puts the new contents in place. Throws FileCreateError for a read-only file (left alone) or
  // one that cannot be replaced, and StreamWriteError when the new contents cannot be made
  // durable.
  void Commit();

 private:
  // Each platform's part.
  bool WriteToTemp(std::string_view bytes);
  // Why the file cannot be written; kUnknown where it can.
  FileTrouble WhyNotWritable() const;
  // Gives the temporary file what it can of the file's identity (owner, group, mode, extended
  // attributes); false where it cannot take the file's place without losing some of it.
  bool GiveTempTheFilesIdentity();
  bool ReadBackTemp(std::string& contents);
  // Puts the temporary file in the file's place; false where a program holding the file open
  // lets others write it but not replace it, and the file is to be rewritten in place instead.
  bool ReplaceWithTemp();

  // Rewrites the file itself with `contents`, putting the original back should that fail.
  void CommitInPlace(std::string_view contents);

  HeldFile& file_;
  const std::filesystem::path& path_;    // as given, for messages
  const std::filesystem::path& target_;  // the file itself, links resolved
  std::filesystem::path temp_path_;      // none while the temporary file has no name
  intptr_t temp_handle_ = -1;
  std::unique_ptr<RemovedIfInterrupted> temp_removal_;
  size_t temp_written_ = 0;
  bool in_place_ = false;
  bool temp_renamed_ = false;
  std::string in_place_contents_;
};

// The file a path names, links followed: the file that is rewritten, and beside which its copies
// are kept.
std::filesystem::path ResolveLinks(const std::filesystem::path& path);

// Where a file rewritten in place keeps its old text while it is rewritten: beside it, under its
// own name and ".tarvex-backup", where a user finds it; or, where its folder takes no new file
// (or that name is taken), in the user's own folder for the program's state (`state`:
// $XDG_STATE_HOME/tarvex, else ~/.local/state/tarvex; on Windows %LOCALAPPDATA%\Tarvex), under
// the file's identity, which any name of it finds.
std::filesystem::path BackupBeside(const std::filesystem::path& file);
// Empty where there is no such folder; `make_folder` makes it where it is not yet.
std::filesystem::path BackupInStateFolder(const FileIdentity& file, bool make_folder);

// The mark a file bears while it is rewritten in place: the seal of its copy (`copy_bytes`), then
// where that copy is (`copy`, in UTF-8).
std::string RewriteMark(std::string_view copy_bytes, const std::filesystem::path& copy);

// Looks for the copies of the held file's old text that a rewrite cut short left (beside it under
// any name, and in the state folders, by its identity) and deals with each by what the file
// holds now: its old text or the whole new text, the copy only goes; a rewrite cut short, the old
// text goes back whole, then the copy; anything else, the copy stays and is named. `dry_run`
// changes nothing and says what a run would do; any other run also removes the hidden
// temporaries that a killed run of this user's left in the file's folder. Throws FileCreateError
// where the old text cannot be put back (it then stays where it was kept).
CutShortRewrite RecoverCutShortRewrite(HeldFile& file, bool dry_run);

// The platform's access to files for the above.
namespace platform {

inline constexpr intptr_t kNoFile = -1;

// Whether a file bears the mark of a rewrite under way (an extended attribute on POSIX; none on
// Windows, whose files keep no such mark here).
enum class Marking { kUnmarked, kMarked, kUnsupported };
Marking ReadMark(intptr_t file, std::string& mark);
// The mark set, or cleared, on the disk when it returns.
bool SetMark(intptr_t file, std::string_view mark, bool& unsupported);
void ClearMark(intptr_t file);

// Opens `path` (a link followed) for reading, and for writing where it can and `writable` asks on
// the way in: on the way out `writable` says which,
// and `trouble` why it could not be opened for writing. kNoFile where it cannot be opened at all;
// `trouble` then says why.
intptr_t OpenHeld(const std::filesystem::path& path, bool& writable, FileTrouble& trouble);
// The identity and the owner of an open file; false for a file that is not a regular one.
bool FactsOf(intptr_t file, FileIdentity& identity, uint64_t& owner);
// The identity of the file `path` names, its last name not followed; false where there is none.
bool IdentityOfName(const std::filesystem::path& path, FileIdentity& identity);
// The same with every link followed.
bool IdentityOfFile(const std::filesystem::path& path, FileIdentity& identity);
// Takes the lock of runs on `file` without waiting: false where another run holds it.
bool TryLock(intptr_t file, bool writable);
// Reads up to `size` bytes from the current position: 0 at the end, none where the read failed,
// and `trouble` then says why.
std::optional<size_t> ReadSome(intptr_t file, char* buffer, size_t size, FileTrouble& trouble);
// Reads from the current position to the end.
bool ReadToEnd(intptr_t file, std::string& contents);
bool Rewind(intptr_t file);
// Makes `contents` the whole of the file, on the disk when it returns.
bool RewriteWhole(intptr_t file, std::string_view contents);
void Close(intptr_t file);
// Makes a new file at `path` holding `contents`, which appears under that name only once it is
// whole and on the disk, and is removed by an interruption from the instant it appears for as
// long as `removal` lives; false where it cannot be made, or the name is taken.
bool CreateWholeFile(const std::filesystem::path& path, std::string_view contents,
                     std::unique_ptr<RemovedIfInterrupted>& removal);
// A kept copy as read from a file: how far it may be trusted, and which file it was read from.
// (Not CopyFile, which Windows' headers take for a macro of their own.)
enum class CopyTrust {
  kAbsent,      // no such name
  kUnreadable,  // there, but not to be read, or not ending in a seal: anything at all
  kUntrusted,   // read, but another user's (neither the runner nor the file's owner), or a second
                // name of a file: what it holds may be judged, never put back
  kTrusted,
};
struct CopyAsRead {
  CopyTrust trust = CopyTrust::kAbsent;
  FileIdentity identity;  // of the file read
  uint64_t owner = 0;
};
// The whole of a kept copy at `path`, read without following its last name. A copy is trusted
// only from a regular file that the user running or `owner` owns and whose last bytes are a seal:
// `seal` itself where it is given (a file's mark names it), when the file may have other names
// (a snapshot's hard links), as its content is then proven; else any, from a file of one name.
// Its end is read first, so that a large file of that name costs no more than that.
CopyAsRead ReadKeptCopyFile(const std::filesystem::path& path, uint64_t owner,
                            std::string_view seal, std::string& contents);
// Removes the kept copy at `path` only where that name still names the file `copy` it was read
// from, through its folder as it was then: a name that another user changed since (a folder
// swapped for a link) never makes a run remove something else.
bool RemoveCopy(const std::filesystem::path& path, const FileIdentity& copy);
// Removes the file at `path`, the removal on the disk when it returns.
bool RemoveFile(const std::filesystem::path& path);
// The folder for the program's state of this user, made (for this user alone) where it is not
// yet and `make` asks; empty where there is none. Only a copy the folder beside a file could not
// take goes there.
std::filesystem::path StateFolder(bool make);
// The state folder of the user `owner` at its usual place, where a run by another (root, through
// sudo) looks for that user's copies; empty where there is none, or it is this user's own.
std::filesystem::path StateFolderOf(uint64_t owner);
// Why the last write failed, where the system says (a full disk); kUnknown otherwise.
FileTrouble LastWriteTrouble();
// Removes the hidden temporary `name` in `folder` where it is this user's and held by no live
// run, and so one that an earlier run left when it was killed.
void RemoveIfLeftOver(const std::filesystem::path& folder, const std::filesystem::path& name);
// What a run of ours may have left in a folder: the copies kept beside a file under any name
// (ending in `copy_suffix`), and the hidden temporaries (IsTemporaryName), by their names. One
// listing gives both, and a batch of files in a folder lists it once a file: only the names that
// are ours are made into paths.
struct LeftInFolder {
  std::vector<std::filesystem::path> copies;       // full paths
  std::vector<std::filesystem::path> temporaries;  // names in the folder
};
LeftInFolder LookIn(const std::filesystem::path& folder, std::string_view copy_suffix);
// Whether `name` is one our temporaries are given (".tarvex-new-" and six letters and digits or
// sixteen hexadecimal digits; on Windows ".tarvex-", sixteen hexadecimal digits and ".tmp").
bool IsTemporaryName(const std::filesystem::path& name);

}  // namespace platform

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FILE_ACCESS_H_
