// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/internal/file_access.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>

#include "core/errors.h"
#include "core/internal/file_faults.h"
#include "core/interruption.h"

namespace tarvex::internal {
namespace {

constexpr char kBackupSuffix[] = ".tarvex-backup";

// A digest of the file's full path, which tells apart the files of one name in the state folder.
std::string PathDigest(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(file, error);
  const std::u8string text = (error ? file : full).u8string();
  uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const char8_t c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211u;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The whole of the file at `path`; false where it cannot be read.
bool ReadWhole(const std::filesystem::path& path, std::string& contents) {
  try {
    SourceFile source(path);
    char buffer[1 << 16];
    for (size_t got; (got = source.Read(buffer, sizeof buffer)) > 0;) contents.append(buffer, got);
    return true;
  } catch (const ShiftError&) {
    return false;
  }
}

// The file's old text kept whole on the disk beside it (or in the state folder) while it is
// rewritten in place; removed once the new text is on the disk, or the old one put back.
class InPlaceBackup {
 public:
  InPlaceBackup(const std::filesystem::path& file, std::string_view original) {
    if (platform::CreateWholeFile(BackupBeside(file), original)) {
      path_ = BackupBeside(file);
      return;
    }
    const std::filesystem::path elsewhere = BackupInStateFolder(file, true);
    if (!elsewhere.empty() && platform::CreateWholeFile(elsewhere, original)) path_ = elsewhere;
  }

  bool made() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  void Remove() { platform::RemoveFile(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::filesystem::path BackupBeside(const std::filesystem::path& file) {
  std::filesystem::path backup = file;
  backup += kBackupSuffix;
  return backup;
}

std::filesystem::path BackupInStateFolder(const std::filesystem::path& file, bool make_folder) {
  const std::filesystem::path folder = platform::StateFolder(make_folder);
  if (folder.empty()) return {};
  // Appended piece by piece: a literal before a string is what one compiler we build with warns
  // of falsely.
  std::filesystem::path name = file.filename();
  name += ".";
  name += PathDigest(file);
  name += kBackupSuffix;
  return folder / name;
}

std::optional<std::filesystem::path> FindCutShortRewrite(const std::filesystem::path& path) {
  const std::filesystem::path file = ResolveLinks(path);
  for (const std::filesystem::path& place :
       {BackupBeside(file), BackupInStateFolder(file, false)}) {
    if (Exists(place)) return place;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> RecoverCutShortRewrite(const std::filesystem::path& path) {
  const std::optional<std::filesystem::path> backup = FindCutShortRewrite(path);
  if (!backup) return std::nullopt;
  const std::filesystem::path file = ResolveLinks(path);
  std::string original;
  if (!ReadWhole(*backup, original)) throw FileCreateError(path);
  {
    // The old text goes back whole before its copy goes: cut short again, it is found again.
    const Uninterrupted step;
    FileTrouble trouble = FileTrouble::kUnknown;
    const intptr_t handle = platform::OpenForRewrite(file, trouble);
    if (handle == platform::kNoFile) throw FileCreateError(path, trouble);
    const bool restored = platform::RewriteWhole(handle, original);
    platform::Close(handle);
    if (!restored) throw FileCreateError(path);
    platform::RemoveFile(*backup);
  }
  return backup;
}

void FileReplacement::Write(std::string_view bytes) {
  if (!in_place_) {
    if (!WriteToTemp(bytes)) throw StreamWriteError();
    return;
  }
  try {
    in_place_contents_.append(bytes);
  } catch (const std::bad_alloc&) {
    throw TextTooLargeError();
  }
}

void FileReplacement::Commit() {
  ReachStep(SaveStep::kNewTextWritten);
  if (const FileTrouble trouble = WhyNotWritable(); trouble != FileTrouble::kUnknown) {
    throw FileCreateError(path_, trouble);
  }
  if (in_place_) {
    CommitInPlace(in_place_contents_);
    return;
  }
  if (GiveTempTheFilesIdentity() && ReplaceWithTemp()) return;
  std::string contents;
  try {
    if (!ReadBackTemp(contents)) throw StreamWriteError();
  } catch (const std::bad_alloc&) {
    throw TextTooLargeError();
  }
  CommitInPlace(contents);
}

void FileReplacement::CommitInPlace(std::string_view contents) {
  FileTrouble trouble = FileTrouble::kUnknown;
  const intptr_t file = platform::OpenForRewrite(target_, trouble);
  if (file == platform::kNoFile) throw FileCreateError(path_, trouble);
  std::string original;
  if (!platform::ReadToEnd(file, original)) {
    platform::Close(file);
    throw FileCreateError(path_);
  }
  // The old text whole and on the disk before a byte of the file changes: a crash, a kill or a
  // power cut while it is rewritten leaves the copy, and the next run puts it back. Without one
  // the file is not touched.
  InPlaceBackup backup(target_, original);
  if (!backup.made()) {
    platform::Close(file);
    throw FileCreateError(path_, FileTrouble::kNoCopy);
  }
  ReachStep(SaveStep::kBackupMade);
  const Uninterrupted step;
  const bool written = platform::RewriteWhole(file, contents);
  const bool whole = written || platform::RewriteWhole(file, original);
  platform::Close(file);
  if (!whole) throw KeptInBackupError(backup.path());
  backup.Remove();
  ReachStep(SaveStep::kBackupRemoved);
  if (!written) throw StreamWriteError();
}

}  // namespace tarvex::internal
