// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_FILE_ACCESS_H_
#define TARVEX_CORE_INTERNAL_FILE_ACCESS_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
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

// New contents for a file, written to a fresh temporary file beside it and put in its place in
// one atomic step, so that a failure at any point leaves the original as it was and no
// temporary file behind. A symbolic link stays a link; the file it points to is replaced, with
// its permissions kept.
//
// The file is rewritten in place instead, the original being put back should that write fail,
// wherever a new file could not take the old one's identity: where the folder takes no new file,
// where the file has other hard links (which would keep the old text), on POSIX where the new
// file could not be given the old one's owner and group or its extended attributes (ACLs among
// them), and on Windows where a program holds the file open and lets others write it but not
// replace it. In place, the contents are gathered in memory. On Windows a changed file is
// marked for backup (its archive attribute).
class FileReplacement {
 public:
  // Throws FileCreateError when no temporary file can be made for a reason other than the
  // folder's permissions.
  explicit FileReplacement(const std::filesystem::path& path);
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

  std::filesystem::path path_;       // as given, for messages
  std::filesystem::path target_;     // the file itself, links resolved
  std::filesystem::path temp_path_;  // none while the temporary file has no name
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
// own name and ".tarvex-backup", where a user finds it; or, where its folder takes no new file,
// in the user's own folder for the program's state (`state`: $XDG_STATE_HOME/tarvex, else
// ~/.local/state/tarvex; on Windows %LOCALAPPDATA%\Tarvex), under its name and a digest of its
// full path.
std::filesystem::path BackupBeside(const std::filesystem::path& file);
// Empty where there is no such folder; `make_folder` makes it where it is not yet.
std::filesystem::path BackupInStateFolder(const std::filesystem::path& file, bool make_folder);

// Puts back over `file` the old text of a rewrite in place that was cut short, from where it was
// kept; returns where that was, and none where no rewrite of it was cut short. Throws
// FileCreateError where the old text cannot be put back (it then stays where it was kept).
std::optional<std::filesystem::path> RecoverCutShortRewrite(const std::filesystem::path& file);
// Where the old text of a cut-short rewrite of `file` waits, if it does; nothing is changed.
std::optional<std::filesystem::path> FindCutShortRewrite(const std::filesystem::path& file);

// The platform's access to an existing file for the rewrite in place.
namespace platform {

inline constexpr intptr_t kNoFile = -1;

// Opens `file` for reading and writing, alone; kNoFile when it cannot be, and `trouble` then says
// why.
intptr_t OpenForRewrite(const std::filesystem::path& file, FileTrouble& trouble);
// Reads from the current position to the end.
bool ReadToEnd(intptr_t file, std::string& contents);
// Makes `contents` the whole of the file, on the disk when it returns.
bool RewriteWhole(intptr_t file, std::string_view contents);
void Close(intptr_t file);
// Makes a new file at `path` holding `contents`, which appears under that name only once it is
// whole and on the disk; false where it cannot be made, or the name is taken.
bool CreateWholeFile(const std::filesystem::path& path, std::string_view contents);
// Removes the file at `path`, the removal on the disk when it returns.
bool RemoveFile(const std::filesystem::path& path);
// The folder for the program's state of this user, made where it is not yet and `make` asks;
// empty where there is none. Only a copy the folder beside a file could not take goes there.
std::filesystem::path StateFolder(bool make);

}  // namespace platform

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_FILE_ACCESS_H_
