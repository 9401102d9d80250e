// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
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

// The extended attribute that marks a file whose rewrite in place is under way.
constexpr char kMarkName[] = "user.tarvex.rewriting";

// What `error`, an errno, says of a file that could not be opened or written.
FileTrouble TroubleOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileTrouble::kMissing;
    case EISDIR:
      return FileTrouble::kFolder;
    case EACCES:
    case EPERM:
      return FileTrouble::kPermission;
    case EROFS:
      return FileTrouble::kReadOnly;
    case ENAMETOOLONG:
      return FileTrouble::kNameTooLong;
    case ETXTBSY:
      return FileTrouble::kHeld;
    default:
      return FileTrouble::kUnknown;
  }
}

// What `error`, an errno, says of a write that failed.
FileTrouble TroubleOfWrite(int error) {
  return error == ENOSPC || error == EDQUOT ? FileTrouble::kNoSpace : FileTrouble::kUnknown;
}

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

// The names of the extended attributes of `fd`; false where they cannot be listed. A file system
// without them has none.
bool AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  const ssize_t listed = ::flistxattr(fd, nullptr, 0);
  if (listed < 0) return errno == ENOTSUP;
  std::string list(static_cast<size_t>(listed), '\0');
  if (listed > 0 && ::flistxattr(fd, list.data(), list.size()) != listed) return false;
  for (size_t at = 0; at < list.size(); at += std::char_traits<char>::length(&list[at]) + 1) {
    names.emplace_back(&list[at]);
  }
  return true;
}

// Makes the extended attributes of `to` (ACLs among them) those of `from`: each of `from`'s
// copied, and each that `to` has of its own removed, as a new file takes its folder's default
// ACL, which may let others read what the old file did not. False where one cannot be read,
// written or removed. A mark of a rewrite under way is never passed on.
bool CopyExtendedAttributes(int from, int to) {
  std::vector<std::string> theirs;
  std::vector<std::string> own;
  if (!AttributeNames(from, theirs) || !AttributeNames(to, own)) return false;
  for (const std::string& name : own) {
    if (std::find(theirs.begin(), theirs.end(), name) == theirs.end() &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  std::vector<char> value;
  for (const std::string& name : theirs) {
    if (name == kMarkName) continue;
    const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (::fgetxattr(from, name.c_str(), value.data(), value.size()) != size) return false;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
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

std::filesystem::path LinksResolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A fresh, unpredictable hidden name in `folder`.
std::filesystem::path TemporaryName(const std::filesystem::path& folder) {
  static std::random_device random;
  char name[32];
  std::snprintf(name, sizeof name, ".tarvex-new-%08x%08x", random(), random());
  return folder / name;
}

// Locks the open file description of `fd` without waiting: held by this open of the file alone,
// whoever else has it open, and let go when its last descriptor closes (a dup keeps it). Where
// the system has no such locks, flock's, which are of the open file description too.
bool LockWithoutWaiting(int fd, bool exclusive) {
  // One byte far past any text, as on Windows: a program that locks a part of the file it reads
  // is not kept waiting by a run, nor keeps one waiting.
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = std::numeric_limits<off_t>::max() - 1;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno != EINVAL && errno != ENOLCK) return false;
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  // A file system that keeps no locks at all (a share whose lock service is down) is worked on
  // without: refusing every run would leave the user no way on.
  return errno == ENOLCK || errno == EOPNOTSUPP;
}

// A temporary of this run's own, locked for as long as it is open: a later run's clean-up of
// what a kill left passes it by.
void LockOwn(int fd) { LockWithoutWaiting(fd, true); }

// Where the process reaches an open file of its own, by which a file without a name is given
// one.
std::string OwnFile(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file without a name in `folder` (Linux's O_TMPFILE), which nothing can leave behind:
// should the program die before it is named, it goes with the program. -1 where the file system
// makes none, or the process could not name it later; errno says which, and is 0 for the latter.
int UnnamedFile(const std::filesystem::path& folder) {
  if (FileFaultInjected(FileFault::kNoUnnamedFile)) {
    errno = EOPNOTSUPP;
    return -1;
  }
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::access(OwnFile(fd).c_str(), F_OK) == 0) {
    LockOwn(fd);
    return fd;
  }
  ::close(fd);
  errno = 0;
#else
  (void)folder;
  errno = EOPNOTSUPP;
#endif
  return -1;
}

// Gives the unnamed file `fd` the name `name`, which must be free.
bool NameFile(int fd, const std::filesystem::path& name) {
  return ::linkat(AT_FDCWD, OwnFile(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file `fd` a fresh hidden name in `folder`; empty where it cannot.
std::filesystem::path NameFreshly(int fd, const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path name = TemporaryName(folder);
    if (NameFile(fd, name)) return name;
    if (errno != EEXIST) break;
  }
  return {};
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) : path_(path), handle_(-1) {
  if (path.empty()) throw FileOpenError(path, FileTrouble::kMissing);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileOpenError(path, TroubleOf(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    throw FileOpenError(path, folder ? FileTrouble::kFolder : FileTrouble::kNotRegular);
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
    if (errno != EINTR) throw FileOpenError(path_, TroubleOf(errno));
  }
}

FileReplacement::FileReplacement(HeldFile& file)
    : file_(file), path_(file.path()), target_(file.target()) {
  const auto folder_takes_nothing = [] {
    return errno == EACCES || errno == EPERM || errno == EROFS;
  };
  // The new text goes to a file with no name, named only for the instant of the rename, where
  // the file system allows; else to a hidden one beside the file, removed by an interruption.
  // Either is locked while it lives, so that no other run takes it for one a kill left.
  if (const int fd = UnnamedFile(FolderOf(target_)); fd >= 0) {
    temp_handle_ = fd;
    return;
  }
  if (folder_takes_nothing()) {
    in_place_ = true;
    return;
  }
  std::string name = (FolderOf(target_) / ".tarvex-new-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    LockOwn(fd);
    temp_path_ = name;
    temp_removal_ = std::make_unique<RemovedIfInterrupted>(temp_path_);
    temp_handle_ = fd;
    return;
  }
  if (folder_takes_nothing()) {
    in_place_ = true;
    return;
  }
  throw FileCreateError(path_, TroubleOf(errno));
}

FileReplacement::~FileReplacement() {
  if (temp_handle_ >= 0) ::close(Fd(temp_handle_));
  if (!temp_renamed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

bool FileReplacement::WriteToTemp(std::string_view bytes) {
  if (!WriteAll(Fd(temp_handle_), bytes)) return false;
#ifdef __linux__
  // Starts writing this chunk to the disk now, without waiting for it, so that the flush before
  // the rename waits only for the last chunks rather than for the whole file.
  ::sync_file_range(Fd(temp_handle_), static_cast<off_t>(temp_written_),
                    static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
  temp_written_ += bytes.size();
  return true;
}

FileTrouble FileReplacement::WhyNotWritable() const {
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) {
    const FileTrouble trouble = TroubleOf(errno);
    return trouble == FileTrouble::kUnknown ? FileTrouble::kMissing : trouble;
  }
  // With no write bit at all the file is read-only for everybody, root too.
  if ((st.st_mode & 0222) == 0) return FileTrouble::kReadOnly;
  if (::access(target_.c_str(), W_OK) != 0) {
    return errno == EACCES ? FileTrouble::kPermission : TroubleOf(errno);
  }
  return FileTrouble::kUnknown;
}

bool FileReplacement::GiveTempTheFilesIdentity() {
  const int original = Fd(file_.handle());
  struct stat st;
  const int temp = Fd(temp_handle_);
  // Another name of the file would keep the old text; a new file would take this user's owner
  // and group, and none of the extended attributes that could not be copied.
  const bool kept = ::fstat(original, &st) == 0 && st.st_nlink == 1 &&
                    ::fchown(temp, st.st_uid, st.st_gid) == 0 &&
                    ::fchmod(temp, st.st_mode & 07777) == 0 &&
                    CopyExtendedAttributes(original, temp);
  return kept;
}

bool FileReplacement::ReadBackTemp(std::string& contents) {
  return ::lseek(Fd(temp_handle_), 0, SEEK_SET) == 0 && ReadAll(Fd(temp_handle_), contents);
}

bool FileReplacement::ReplaceWithTemp() {
  const int fd = Fd(temp_handle_);
  const bool synced = ::fsync(fd) == 0 && !FileFaultInjected(FileFault::kFlushNewFile);
  const FileTrouble trouble = synced ? FileTrouble::kUnknown : TroubleOfWrite(errno);
  // From its naming to the rename, an interruption waits: the name lasts only that instant.
  const Uninterrupted step;
  if (synced && temp_path_.empty()) {
    temp_path_ = NameFreshly(fd, FolderOf(target_));
    if (temp_path_.empty()) throw FileCreateError(path_);
  }
  // The lock on the temporary is kept through the rename by a second descriptor of it, since the
  // close that reports a late failed write would let it go.
  const int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const bool closed = ::close(fd) == 0 && !FileFaultInjected(FileFault::kCloseNewFile);
  temp_handle_ = keeper;
  if (!synced || !closed) throw StreamWriteError(trouble);
  // The name it is put under must still name the file that was read: never one swapped in.
  if (!file_.StillNamed()) throw FileCreateError(path_, FileTrouble::kSwapped);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    throw FileCreateError(path_, TroubleOf(errno));
  }
  temp_renamed_ = true;
  // The file now reads as the new text, whole; but should the rename not reach the disk, a
  // crash could bring the old text back, so the user is told the save did not complete.
  if (!SyncFolder(target_.parent_path())) throw StreamWriteError();
  return true;
}

std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
  return LinksResolved(path);
}

namespace platform {

intptr_t OpenHeld(const std::filesystem::path& path, bool& writable, FileTrouble& trouble) {
  // Not blocking, so that a pipe under the name does not hold the run; it is refused as not a
  // regular file.
  const bool wanted = writable;
  int fd = wanted ? ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK) : -1;
  if (!wanted ||
      (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))) {
    // A file this user may read but not write is still shifted as far as its pass, which says
    // what it finds before the write is refused.
    writable = false;
    trouble = TroubleOf(errno);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    trouble = TroubleOf(errno);
    return kNoFile;
  }
  return fd;
}

bool FactsOf(intptr_t file, FileIdentity& identity, uint64_t& owner) {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  owner = st.st_uid;
  return true;
}

bool IdentityOfName(const std::filesystem::path& path, FileIdentity& identity) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool IdentityOfFile(const std::filesystem::path& path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool TryLock(intptr_t file, bool writable) { return LockWithoutWaiting(Fd(file), writable); }

std::optional<size_t> ReadSome(intptr_t file, char* buffer, size_t size, FileTrouble& trouble) {
  for (;;) {
    const ssize_t got = ::read(Fd(file), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) {
      trouble = TroubleOf(errno);
      return std::nullopt;
    }
  }
}

bool ReadToEnd(intptr_t file, std::string& contents) { return ReadAll(Fd(file), contents); }

bool Rewind(intptr_t file) { return ::lseek(Fd(file), 0, SEEK_SET) == 0; }

bool RewriteWhole(intptr_t file, std::string_view contents) {
  const int fd = Fd(file);
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  ReachStep(SaveStep::kFileEmptied);
  // The first half ends on a block of the kept copy's record, as every chunk that a kill or a
  // power cut can leave does, so that what is left is told for what it is.
  const size_t half = contents.size() / 2 / kKeptCopyBlock * kKeptCopyBlock;
  if (!WriteAll(fd, contents.substr(0, half))) return false;
  ReachStep(SaveStep::kFileHalfWritten);
  if (FileFaultInjected(FileFault::kRewriteInPlace)) return false;
  if (!WriteAll(fd, contents.substr(half)) || !SyncFile(fd)) return false;
  ReachStep(SaveStep::kFileWritten);
  return true;
}

void Close(intptr_t file) { ::close(Fd(file)); }

bool CreateWholeFile(const std::filesystem::path& path, std::string_view contents,
                     std::unique_ptr<RemovedIfInterrupted>& removal) {
  const std::filesystem::path folder = FolderOf(path);
  // Named while no interruption can come between the name and its removal's registration.
  const auto name = [&path, &removal](const auto& link) {
    const Uninterrupted step;
    if (!link()) return false;
    removal = std::make_unique<RemovedIfInterrupted>(path);
    return true;
  };
  bool named = false;
  if (const int unnamed = UnnamedFile(folder); unnamed >= 0) {
    named = WriteAll(unnamed, contents) && SyncFile(unnamed) &&
            name([&] { return NameFile(unnamed, path); });
    ::close(unnamed);
  } else {
    // A hidden name first, then the visible one as a second link, which is refused where the
    // name is taken (a link planted there among them), as a rename would not be.
    std::string hidden = (folder / ".tarvex-new-XXXXXX").string();
    const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0) return false;
    LockOwn(fd);
    const RemovedIfInterrupted hidden_removal{std::filesystem::path(hidden)};
    named = WriteAll(fd, contents) && SyncFile(fd) &&
            name([&] { return ::link(hidden.c_str(), path.c_str()) == 0; });
    ::unlink(hidden.c_str());
    ::close(fd);
  }
  if (named && SyncFolder(folder)) return true;
  if (named) ::unlink(path.c_str());
  removal.reset();
  return false;
}

CopyAsRead ReadKeptCopyFile(const std::filesystem::path& path, uint64_t owner,
                            std::string_view seal, std::string& contents) {
  CopyAsRead copy;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    copy.trust = errno == ENOENT ? CopyTrust::kAbsent : CopyTrust::kUnreadable;
    return copy;
  }
  copy.trust = CopyTrust::kUnreadable;
  struct stat st;
  std::string end(kKeptCopySealSize, '\0');
  const bool sealed =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size >= static_cast<off_t>(end.size()) &&
      ::pread(fd, end.data(), end.size(), st.st_size - static_cast<off_t>(end.size())) ==
          static_cast<ssize_t>(end.size()) &&
      (seal.empty() ? LooksLikeSeal(end) : end == seal);
  if (sealed && ReadAll(fd, contents)) {
    copy.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    copy.owner = st.st_uid;
    // A link, a second name of another file, or a file that neither this user nor the file's
    // owner made is never taken for a copy: another user could have put it there.
    const bool trusted =
        (!seal.empty() || st.st_nlink == 1) && (st.st_uid == ::geteuid() || st.st_uid == owner);
    copy.trust = trusted ? CopyTrust::kTrusted : CopyTrust::kUntrusted;
  }
  ::close(fd);
  return copy;
}

bool RemoveCopy(const std::filesystem::path& path, const FileIdentity& copy) {
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const std::string name = path.filename().string();
  struct stat st;
  const bool same = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    static_cast<uint64_t>(st.st_dev) == copy.volume &&
                    static_cast<uint64_t>(st.st_ino) == copy.index;
  const bool removed = same && ::unlinkat(folder, name.c_str(), 0) == 0 && ::fsync(folder) == 0;
  ::close(folder);
  return removed;
}

bool RemoveFile(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 && SyncFolder(FolderOf(path));
}

std::filesystem::path StateFolder(bool make) {
  std::filesystem::path folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    folder = std::filesystem::path(state) / "tarvex";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folder = std::filesystem::path(home) / ".local" / "state" / "tarvex";
  } else {
    return {};
  }
  if (make) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
  }
  // Only a folder of this user's own, not a link to one elsewhere, holds a copy of a file.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return make ? std::filesystem::path() : folder;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() ? folder : std::filesystem::path();
}

std::filesystem::path StateFolderOf(uint64_t owner) {
  if (owner == ::geteuid()) return {};
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16 * 1024);
  if (::getpwuid_r(static_cast<uid_t>(owner), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return std::filesystem::path(found->pw_dir) / ".local" / "state" / "tarvex";
}

FileTrouble LastWriteTrouble() { return TroubleOfWrite(errno); }

Marking ReadMark(intptr_t file, std::string& mark) {
  if (FileFaultInjected(FileFault::kNoMarks)) return Marking::kUnsupported;
  char value[4'096 + 256];
  const ssize_t size = ::fgetxattr(Fd(file), kMarkName, value, sizeof value);
  if (size >= 0) {
    mark.assign(value, static_cast<size_t>(size));
    return Marking::kMarked;
  }
  return errno == ENOTSUP ? Marking::kUnsupported : Marking::kUnmarked;
}

bool SetMark(intptr_t file, std::string_view mark, bool& unsupported) {
  if (FileFaultInjected(FileFault::kNoMarks)) {
    unsupported = true;
    return false;
  }
  const int fd = Fd(file);
  const bool set = ::fsetxattr(fd, kMarkName, mark.data(), mark.size(), 0) == 0;
  unsupported = !set && errno == ENOTSUP;
  return set && SyncFile(fd);
}

void ClearMark(intptr_t file) {
  if (::fremovexattr(Fd(file), kMarkName) == 0) SyncFile(Fd(file));
}

namespace {

// Exactly the names a temporary is given: ".tarvex-new-" and six letters or digits (mkostemp's),
// or sixteen hexadecimal digits (a temporary without a name given one).
bool IsTemporaryText(std::string_view text) {
  constexpr std::string_view kStart = ".tarvex-new-";
  if (!text.starts_with(kStart)) return false;
  const std::string_view rest = text.substr(kStart.size());
  const auto all = [rest](int (*is)(int)) {
    return std::all_of(rest.begin(), rest.end(),
                       [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
  };
  return (rest.size() == 6 && all(std::isalnum)) || (rest.size() == 16 && all(std::isxdigit));
}

}  // namespace

bool IsTemporaryName(const std::filesystem::path& name) { return IsTemporaryText(name.native()); }

LeftInFolder LookIn(const std::filesystem::path& folder, std::string_view copy_suffix) {
  LeftInFolder left;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return left;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.ends_with(copy_suffix)) {
      left.copies.push_back(folder / name);
    } else if (IsTemporaryText(name)) {
      left.temporaries.emplace_back(name);
    }
  }
  ::closedir(listing);
  return left;
}

void RemoveIfLeftOver(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const std::filesystem::path path = folder / name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held;
  struct stat named;
  // A live run holds a lock on each of its own, which is therefore not to be had; and the name
  // must still be of the file that was looked at when it goes.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
      held.st_nlink == 1 && LockWithoutWaiting(fd, false) && ::lstat(path.c_str(), &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

}  // namespace platform
}  // namespace tarvex::internal
