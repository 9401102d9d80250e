// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/file_faults.h"

namespace tarvex::internal {
namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Writes all of `bytes` at the file's current position.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ReadAll(int fd, std::string& contents) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    contents.append(buffer, static_cast<size_t>(got));
  }
}

// Copies every extended attribute of `from` (ACLs among them) to `to`; false when one cannot be
// read or written, or there were too many to list.
bool CopyExtendedAttributes(int from, int to) {
  const ssize_t listed = ::flistxattr(from, nullptr, 0);
  if (listed < 0) return errno == ENOTSUP;  // a file system without them has none to lose
  if (listed == 0) return true;
  std::string names(static_cast<size_t>(listed), '\0');
  if (::flistxattr(from, names.data(), names.size()) != listed) return false;
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::char_traits<char>::length(&names[at]) + 1) {
    const char* name = &names[at];
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (::fgetxattr(from, name, value.data(), value.size()) != size) return false;
    if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// Makes a rename in `folder` durable. A folder that cannot be opened for it (one the user may
// write but not read) is taken on trust; a flush that fails is reported.
bool SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool synced = ::fsync(fd) == 0 && !FileFaultInjected(FileFault::kSyncFolder);
  ::close(fd);
  return synced;
}

std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) : path_(path), handle_(-1) {
  if (path.empty()) throw FileOpenError(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileOpenError(path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileOpenError(path);
  }
  handle_ = fd;
}

SourceFile::~SourceFile() {
  if (handle_ >= 0) ::close(Fd(handle_));
}

size_t SourceFile::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(Fd(handle_), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw FileOpenError(path_);
  }
}

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : path_(path), target_(ResolveLinks(path)) {
  std::string name = (target_.parent_path() / ".tarvex-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    temp_path_ = name;
    temp_handle_ = fd;
    return;
  }
  if (errno == EACCES || errno == EPERM || errno == EROFS) {
    in_place_ = true;
    return;
  }
  throw FileCreateError(path_);
}

FileReplacement::~FileReplacement() {
  if (temp_handle_ >= 0) ::close(Fd(temp_handle_));
  if (!temp_renamed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

bool FileReplacement::WriteToTemp(std::string_view bytes) {
  if (!WriteAll(Fd(temp_handle_), bytes)) return false;
#ifdef __linux__
  // Starts writing this piece to the disk now, without waiting for it, so that the flush before
  // the rename waits only for the last pieces rather than for the whole file.
  ::sync_file_range(Fd(temp_handle_), static_cast<off_t>(temp_written_),
                    static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
  temp_written_ += bytes.size();
  return true;
}

bool FileReplacement::IsReadOnly() const {
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) return true;
  // With no write bit at all the file is read-only for everybody, root too.
  return (st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0;
}

bool FileReplacement::GiveTempTheFilesIdentity() {
  const int original = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (original < 0) return false;
  struct stat st;
  const int temp = Fd(temp_handle_);
  // Another name of the file would keep the old text; a new file would take this user's owner
  // and group, and none of the extended attributes that could not be copied.
  const bool kept = ::fstat(original, &st) == 0 && st.st_nlink == 1 &&
                    ::fchown(temp, st.st_uid, st.st_gid) == 0 &&
                    ::fchmod(temp, st.st_mode & 07777) == 0 &&
                    CopyExtendedAttributes(original, temp);
  ::close(original);
  return kept;
}

bool FileReplacement::ReadBackTemp(std::string& contents) {
  return ::lseek(Fd(temp_handle_), 0, SEEK_SET) == 0 && ReadAll(Fd(temp_handle_), contents);
}

bool FileReplacement::ReplaceWithTemp() {
  const int fd = Fd(temp_handle_);
  const bool synced = ::fsync(fd) == 0 && !FileFaultInjected(FileFault::kFlushNewFile);
  const bool closed = ::close(fd) == 0 && !FileFaultInjected(FileFault::kCloseNewFile);
  temp_handle_ = -1;
  if (!synced || !closed) throw StreamWriteError();
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) throw FileCreateError(path_);
  temp_renamed_ = true;
  // The file now reads as the new text, whole; but should the rename not reach the disk, a
  // crash could bring the old text back, so the user is told the save did not complete.
  if (!SyncFolder(target_.parent_path())) throw StreamWriteError();
  return true;
}

namespace platform {

intptr_t OpenForRewrite(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_RDWR | O_CLOEXEC);
}

bool ReadToEnd(intptr_t file, std::string& contents) { return ReadAll(Fd(file), contents); }

bool RewriteWhole(intptr_t file, std::string_view contents) {
  const int fd = Fd(file);
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, contents) &&
         ::fsync(fd) == 0;
}

void Close(intptr_t file) { ::close(Fd(file)); }

}  // namespace platform
}  // namespace tarvex::internal
