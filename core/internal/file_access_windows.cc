// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <new>
#include <random>
#include <system_error>

#include "core/errors.h"
#include "core/internal/file_access.h"
#include "core/internal/file_faults.h"
#include "core/windows_api.h"

namespace tarvex::internal {
namespace {

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// What `error`, from GetLastError(), says of the file at `path` that could not be opened or
// written.
FileTrouble TroubleOf(DWORD error, const std::filesystem::path& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return FileTrouble::kMissing;
    case ERROR_ACCESS_DENIED: {
      std::error_code ignored;
      return std::filesystem::is_directory(path, ignored) ? FileTrouble::kFolder
                                                          : FileTrouble::kPermission;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileTrouble::kHeld;
    case ERROR_WRITE_PROTECT:
      return FileTrouble::kReadOnly;
    case ERROR_FILENAME_EXCED_RANGE:
      return FileTrouble::kNameTooLong;
    default:
      return FileTrouble::kUnknown;
  }
}
intptr_t Store(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

constexpr DWORD kMaxChunk = 1u << 30;

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), kMaxChunk));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool ReadAll(HANDLE file, std::string& contents) {
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    contents.append(buffer, got);
  }
}

// Empties the file and goes back to its start, for it to be written anew.
bool EmptyAndRewind(HANDLE file) {
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// A link is followed to the file it names, so that the file is replaced and the link kept.
std::filesystem::path LinksResolved(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

// A fresh, unpredictable name beside `target`. A leading dot hides nothing on Windows: the file
// is also made hidden while it exists.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  static std::random_device random;
  wchar_t name[32];
  ::swprintf(name, 32, L".tarvex-%08x%08x.tmp", random(), random());
  return target.parent_path() / name;
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) : path_(path), handle_(-1) {
  if (path.empty()) throw FileOpenError(path, FileTrouble::kMissing);
  // Others may read the file meanwhile, but not write it.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw FileOpenError(path, TroubleOf(::GetLastError(), path));
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    throw FileOpenError(path, FileTrouble::kNotRegular);
  }
  handle_ = Store(file);
}

SourceFile::~SourceFile() { ::CloseHandle(Handle(handle_)); }

size_t SourceFile::Read(char* buffer, size_t size) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, kMaxChunk));
  if (!::ReadFile(Handle(handle_), buffer, wanted, &got, nullptr)) {
    throw FileOpenError(path_, TroubleOf(::GetLastError(), path_));
  }
  return got;
}

FileReplacement::FileReplacement(HeldFile& file)
    : file_(file), path_(file.path()), target_(file.target()) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path name = TemporaryName(target_);
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      temp_path_ = name;
      temp_removal_ = std::make_unique<RemovedIfInterrupted>(temp_path_);
      temp_handle_ = Store(file);
      return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS) continue;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
      in_place_ = true;
      return;
    }
    throw FileCreateError(path_, TroubleOf(error, target_));
  }
  throw FileCreateError(path_);
}

FileReplacement::~FileReplacement() {
  if (temp_handle_ != -1) ::CloseHandle(Handle(temp_handle_));
  if (!temp_renamed_ && !temp_path_.empty()) ::DeleteFileW(temp_path_.c_str());
}

namespace {

// A changed file is marked for backup programs, which take a file without the mark as saved.
void MarkChanged(HANDLE file) {
  FILE_BASIC_INFO information{};
  if (::GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information)) {
    information.FileAttributes |= FILE_ATTRIBUTE_ARCHIVE;
    ::SetFileInformationByHandle(file, FileBasicInfo, &information, sizeof information);
  }
}

void MarkChanged(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE);
  }
}

}  // namespace

bool FileReplacement::WriteToTemp(std::string_view bytes) {
  return WriteAll(Handle(temp_handle_), bytes);
}

FileTrouble FileReplacement::WhyNotWritable() const {
  const DWORD attributes = ::GetFileAttributesW(target_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const FileTrouble trouble = TroubleOf(::GetLastError(), target_);
    return trouble == FileTrouble::kUnknown ? FileTrouble::kMissing : trouble;
  }
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? FileTrouble::kReadOnly
                                                     : FileTrouble::kUnknown;
}

bool FileReplacement::GiveTempTheFilesIdentity() {
  // Another name of the file would keep the old text.
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileInformationByHandle(Handle(file_.handle()), &information) &&
         information.nNumberOfLinks == 1;
}

bool FileReplacement::ReadBackTemp(std::string& contents) {
  if (temp_handle_ == -1) {  // closed for a replace that did not happen
    const HANDLE file = ::CreateFileW(temp_path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    temp_handle_ = Store(file);
  }
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(Handle(temp_handle_), start, nullptr, FILE_BEGIN) &&
         ReadAll(Handle(temp_handle_), contents);
}

bool FileReplacement::ReplaceWithTemp() {
  const DWORD attributes = ::GetFileAttributesW(target_.c_str());
  const HANDLE file = Handle(temp_handle_);
  const bool flushed =
      ::FlushFileBuffers(file) != 0 && !FileFaultInjected(FileFault::kFlushNewFile);
  const FileTrouble trouble = flushed ? FileTrouble::kUnknown : platform::LastWriteTrouble();
  const bool closed = ::CloseHandle(file) != 0 && !FileFaultInjected(FileFault::kCloseNewFile);
  temp_handle_ = -1;
  if (!flushed || !closed) throw StreamWriteError(trouble);
  // The name it is put under must still name the file that was read: never one swapped in.
  if (!file_.StillNamed()) throw FileCreateError(path_, FileTrouble::kSwapped);
  // The new file takes the old one's attributes (no longer hidden, unless the file was) and the
  // mark of a changed file before it takes its place.
  ::SetFileAttributesW(temp_path_.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE);
  // ReplaceFileW keeps the file's creation time, ACL and alternate streams, and succeeds where
  // a player holds the file open but lets others delete it. The old file goes to a backup name
  // first, so that no failure part-way can leave the name empty.
  const std::filesystem::path backup = TemporaryName(target_);
  if (::ReplaceFileW(target_.c_str(), temp_path_.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
    temp_renamed_ = true;
    MarkChanged(target_);
    // A holder that lets others delete the file keeps reading the old text through the backup,
    // which goes once it is closed.
    ::DeleteFileW(backup.c_str());
    return true;
  }
  if (::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is under the backup name and the new one could not take its place: the old
    // one is put back.
    if (!::MoveFileExW(backup.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      throw FileCreateError(path_);  // the old text stays whole, under the backup name
    }
    return false;
  }
  // Where ReplaceFileW cannot work (some network shares), a rename in one step.
  if (::MoveFileExW(temp_path_.c_str(), target_.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    temp_renamed_ = true;
    return true;
  }
  // The file is held open by a program that lets others write it but not delete it.
  return false;
}

std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
  return LinksResolved(path);
}

namespace platform {

intptr_t OpenHeld(const std::filesystem::path& path, bool& writable, FileTrouble& trouble) {
  // Others may read it meanwhile, and, as a player that lets others do so, replace it (which the
  // new text's ReplaceFileW does while this handle is open) or write it; other runs of ours are
  // kept out by the lock.
  constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const bool wanted = writable;
  HANDLE handle = wanted ? ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShared,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
  if (!wanted ||
      (handle == INVALID_HANDLE_VALUE &&
       (::GetLastError() == ERROR_ACCESS_DENIED || ::GetLastError() == ERROR_SHARING_VIOLATION))) {
    // Read-only, or held by a program that lets others only read it: the pass still runs, and
    // says what it finds before the write is refused.
    writable = false;
    trouble = TroubleOf(::GetLastError(), path);
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShared, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    trouble = TroubleOf(::GetLastError(), path);
    return kNoFile;
  }
  return Store(handle);
}

bool FactsOf(intptr_t file, FileIdentity& identity, uint64_t& owner) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(Handle(file)) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(Handle(file), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  identity = {information.dwVolumeSerialNumber,
              (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  owner = 0;
  return true;
}

namespace {

// The identity of the file `path` names, opened for nothing but that; `flags` say whether a link
// at its end is followed.
bool IdentityThrough(const std::filesystem::path& path, DWORD flags, FileIdentity& identity) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  identity = {information.dwVolumeSerialNumber,
              (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  return known;
}

}  // namespace

bool IdentityOfName(const std::filesystem::path& path, FileIdentity& identity) {
  return IdentityThrough(path, FILE_FLAG_OPEN_REPARSE_POINT, identity);
}

bool IdentityOfFile(const std::filesystem::path& path, FileIdentity& identity) {
  return IdentityThrough(path, 0, identity);
}

bool TryLock(intptr_t file, bool /*writable*/) {
  // A lock on Windows keeps every other handle from the bytes it covers: one byte far past any
  // text is locked, which no reader of the file ever reaches.
  OVERLAPPED past_the_text{};
  past_the_text.Offset = 0xfffffffe;
  past_the_text.OffsetHigh = 0x7fffffff;
  return ::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &past_the_text) != 0;
}

std::optional<size_t> ReadSome(intptr_t file, char* buffer, size_t size, FileTrouble& trouble) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, kMaxChunk));
  if (!::ReadFile(Handle(file), buffer, wanted, &got, nullptr)) {
    trouble = TroubleOf(::GetLastError(), {});
    return std::nullopt;
  }
  return got;
}

bool ReadToEnd(intptr_t file, std::string& contents) { return ReadAll(Handle(file), contents); }

bool Rewind(intptr_t file) {
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN) != 0;
}

bool RewriteWhole(intptr_t file, std::string_view contents) {
  if (!EmptyAndRewind(Handle(file))) return false;
  ReachStep(SaveStep::kFileEmptied);
  // The first half ends on a block of the kept copy's record, as every chunk that a kill or a
  // power cut can leave does, so that what is left is told for what it is.
  const size_t half = contents.size() / 2 / kKeptCopyBlock * kKeptCopyBlock;
  if (!WriteAll(Handle(file), contents.substr(0, half))) return false;
  ReachStep(SaveStep::kFileHalfWritten);
  if (FileFaultInjected(FileFault::kRewriteInPlace)) return false;
  if (!WriteAll(Handle(file), contents.substr(half)) || !::FlushFileBuffers(Handle(file))) {
    return false;
  }
  ReachStep(SaveStep::kFileWritten);
  MarkChanged(Handle(file));
  return true;
}

void Close(intptr_t file) { ::CloseHandle(Handle(file)); }

bool CreateWholeFile(const std::filesystem::path& path, std::string_view contents,
                     std::unique_ptr<RemovedIfInterrupted>& removal) {
  // A hidden name first, then the visible one, which the move refuses where it is taken.
  const std::filesystem::path name = TemporaryName(path);
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const RemovedIfInterrupted hidden_removal(name);
  const bool whole = WriteAll(file, contents) && ::FlushFileBuffers(file);
  ::CloseHandle(file);
  if (whole) ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (whole) {
    // Named while no interruption can come between the name and its removal's registration.
    const Uninterrupted step;
    if (::MoveFileExW(name.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
      removal = std::make_unique<RemovedIfInterrupted>(path);
      return true;
    }
  }
  ::DeleteFileW(name.c_str());
  return false;
}

CopyAsRead ReadKeptCopyFile(const std::filesystem::path& path, uint64_t /*owner*/,
                            std::string_view seal, std::string& contents) {
  CopyAsRead copy;
  // The name itself, never a link it may be: only a file of one name is taken for a copy.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    copy.trust = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? CopyTrust::kAbsent
                     : CopyTrust::kUnreadable;
    return copy;
  }
  copy.trust = CopyTrust::kUnreadable;
  BY_HANDLE_FILE_INFORMATION information{};
  LARGE_INTEGER size{};
  std::string end(kKeptCopySealSize, '\0');
  DWORD got = 0;
  LARGE_INTEGER at{};
  const bool sealed =
      ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ==
          0 &&
      ::GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(end.size()) &&
      (at.QuadPart = size.QuadPart - static_cast<LONGLONG>(end.size()),
       ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) &&
      ::ReadFile(file, end.data(), static_cast<DWORD>(end.size()), &got, nullptr) &&
      got == end.size() && (seal.empty() ? LooksLikeSeal(end) : end == seal) &&
      (at.QuadPart = 0, ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  if (sealed && ReadAll(file, contents)) {
    copy.identity = {information.dwVolumeSerialNumber,
                     (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    copy.trust = (!seal.empty() || information.nNumberOfLinks == 1) ? CopyTrust::kTrusted
                                                                    : CopyTrust::kUntrusted;
  }
  ::CloseHandle(file);
  return copy;
}

bool RemoveCopy(const std::filesystem::path& path, const FileIdentity& copy) {
  FileIdentity named;
  return IdentityOfName(path, named) && named == copy && ::DeleteFileW(path.c_str()) != 0;
}

bool RemoveFile(const std::filesystem::path& path) { return ::DeleteFileW(path.c_str()) != 0; }

std::filesystem::path StateFolder(bool make) {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') return {};
  const std::filesystem::path folder = std::filesystem::path(local) / L"Tarvex";
  if (!make) return folder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error ? std::filesystem::path() : folder;
}

std::filesystem::path StateFolderOf(uint64_t /*owner*/) { return {}; }

Marking ReadMark(intptr_t /*file*/, std::string& /*mark*/) { return Marking::kUnsupported; }

bool SetMark(intptr_t /*file*/, std::string_view /*mark*/, bool& unsupported) {
  unsupported = true;
  return false;
}

void ClearMark(intptr_t /*file*/) {}

FileTrouble LastWriteTrouble() {
  const DWORD error = ::GetLastError();
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? FileTrouble::kNoSpace
                                                                     : FileTrouble::kUnknown;
}

bool IsTemporaryName(const std::filesystem::path& name) {
  const std::wstring& text = name.native();
  constexpr std::wstring_view kStart = L".tarvex-";
  constexpr std::wstring_view kEnd = L".tmp";
  if (text.size() != kStart.size() + 16 + kEnd.size() || !text.starts_with(kStart) ||
      !text.ends_with(kEnd)) {
    return false;
  }
  return std::all_of(text.begin() + kStart.size(), text.end() - kEnd.size(),
                     [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

LeftInFolder LookIn(const std::filesystem::path& folder, std::string_view copy_suffix) {
  LeftInFolder left;
  const std::wstring suffix = std::filesystem::path(copy_suffix).native();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.native().ends_with(suffix)) {
      left.copies.push_back(path);
    } else if (IsTemporaryName(path.filename())) {
      left.temporaries.push_back(path.filename());
    }
  }
  return left;
}

void RemoveIfLeftOver(const std::filesystem::path& folder, const std::filesystem::path& name) {
  // Open by nobody else (a live run holds its own without sharing), and not written for a
  // while: a temporary a run has just closed for its replace is not yet in its place.
  const HANDLE file = ::CreateFileW((folder / name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILE_BASIC_INFO basic{};
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const int64_t now_ticks = (int64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  constexpr int64_t kMinuteTicks = 60LL * 10'000'000;
  if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      now_ticks - basic.LastWriteTime.QuadPart > kMinuteTicks) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  }
  ::CloseHandle(file);
}

}  // namespace platform
}  // namespace tarvex::internal
