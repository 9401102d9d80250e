// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/internal/file_access.h"

#include <new>

#include "core/errors.h"

namespace tarvex::internal {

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
  if (IsReadOnly()) throw FileCreateError(path_);
  if (in_place_) {
    CommitInPlace(in_place_contents_);
    return;
  }
  // The order matters: the temporary file takes the target's place only once it has its identity.
  // If either step returns false, the rewrite in place follows.
  if (GiveTempTheFilesIdentity() && ReplaceWithTemp()) return;
  std::string contents;
  try {
    // The bytes went straight to the temporary file and were not kept in memory, so they are read
    // back from it.
    if (!ReadBackTemp(contents)) throw StreamWriteError();
  } catch (const std::bad_alloc&) {
    throw TextTooLargeError();
  }
  CommitInPlace(contents);
}

void FileReplacement::CommitInPlace(std::string_view contents) {
  const intptr_t file = platform::OpenForRewrite(target_);
  if (file == platform::kNoFile) throw FileCreateError(path_);
  std::string original;
  // Read before anything is overwritten, so that a failure here leaves the file untouched.
  if (!platform::ReadToEnd(file, original)) {
    platform::Close(file);
    throw FileCreateError(path_);
  }
  const bool written = platform::RewriteWhole(file, contents);
  // Whether or not this succeeds, `written` stays false and the caller gets StreamWriteError.
  if (!written) platform::RewriteWhole(file, original);
  platform::Close(file);
  if (!written) throw StreamWriteError();
}

}  // namespace tarvex::internal
