/*
 * Reads regular files and replaces their contents through POSIX calls. The FileReplacement
 * constructor settles whether the bytes go to a temporary file beside the target or are gathered
 * in memory. Commit() follows that choice, either syncing and renaming the temporary file or
 * rewriting the target once its old contents are read. The destructor goes by temp_handle_ and
 * committed_ to close and unlink what is left.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "core/errors.h"
#include "core/file_access.h"

namespace tarvex::internal {
namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Writes all of `bytes` at the file's current position.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // write() may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
    // other 6.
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

bool IsReadOnly(const std::filesystem::path& file) {
  struct stat st;
  // A file that cannot be examined counts as read-only, so Commit() refuses it.
  if (::stat(file.c_str(), &st) != 0) return true;
  // With no write bit at all the file is read-only for everybody, root too.
  return (st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// Makes a rename in `folder` durable; a failure here loses nothing, so it is not reported.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) : path_(path), handle_(-1) {
  if (path.empty()) throw FileOpenError(path);
  // O_NONBLOCK keeps open() from waiting for a writer on a FIFO, which the fstat() check then
  // refuses.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileOpenError(path);
  struct stat st;
  // A constructor that throws gets no destructor call, so the descriptor is closed here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileOpenError(path);
  }
  handle_ = fd;
}

SourceFile::~SourceFile() { ::close(Fd(handle_)); }

size_t SourceFile::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(Fd(handle_), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw FileOpenError(path_);
  }
}

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : path_(path), target_(ResolveLinks(path)) {
  // In the target's own folder, so that the rename stays within one file system. mkostemp() writes
  // the name it picked over the X's.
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
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

bool FileReplacement::WriteToTemp(std::string_view bytes) {
  return WriteAll(Fd(temp_handle_), bytes);
}

void FileReplacement::Commit() {
  if (IsReadOnly(target_)) throw FileCreateError(path_);
  if (in_place_) {
    CommitInPlace();
    return;
  }
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) throw FileCreateError(path_);
  const int fd = Fd(temp_handle_);
  ::fchmod(fd, st.st_mode & 07777);
  if (::geteuid() == 0) {
    // Keep the owner of a file that root shifts for somebody else; failing that loses nothing.
    [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
  }
  // The data must reach the disk before the rename, or a crash could leave the file's name on
  // incomplete contents.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // Cleared even if close() failed: the number may soon belong to another file, which the
  // destructor must not close.
  temp_handle_ = -1;
  if (!synced || !closed) throw StreamWriteError();
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) throw FileCreateError(path_);
  committed_ = true;
  SyncFolder(target_.parent_path());
}

void FileReplacement::CommitInPlace() {
  const int fd = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw FileCreateError(path_);
  std::string original;
  // The old text must be in memory before the rewrite truncates the file, as it is then the only
  // copy to put back.
  if (!ReadAll(fd, original)) {
    ::close(fd);
    throw FileCreateError(path_);
  }
  const auto rewrite = [fd](std::string_view contents) {
    // ftruncate() does not move the file position, which ReadAll() left at the old end. Without
    // the lseek() the new text would follow a gap of zero bytes.
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, contents) &&
           ::fsync(fd) == 0;
  };
  const bool written = rewrite(in_place_contents_);
  if (!written) rewrite(original);
  ::close(fd);
  if (!written) throw StreamWriteError();
  committed_ = true;
}

}  // namespace tarvex::internal
