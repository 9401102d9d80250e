#ifndef TARVEX_CORE_FILE_ACCESS_H_
#define TARVEX_CORE_FILE_ACCESS_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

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
// its permissions kept. Where the folder takes no new file but the file itself is writable, the
// contents are gathered in memory and the file is rewritten in place, the original being put
// back should that write fail.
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
  bool WriteToTemp(std::string_view bytes);
  void CommitInPlace();

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // the file itself, links resolved
  std::filesystem::path temp_path_;
  intptr_t temp_handle_ = -1;
  bool in_place_ = false;
  bool committed_ = false;
  std::string in_place_contents_;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_FILE_ACCESS_H_
