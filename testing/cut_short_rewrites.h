// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_CUT_SHORT_REWRITES_H_
#define TARVEX_TESTING_CUT_SHORT_REWRITES_H_

// What a rewrite in place that was cut short leaves, made by a test without killing a run: the
// file holding the first `kept` bytes of its new text, the copy of its old text that the rewrite
// keeps, and the file's mark, exactly as the rewrite makes them.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/internal/file_access.h"
#include "core/internal/kept_copy.h"

namespace tarvex::testing_support {

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The identity that the rewrite records of `file`, read as a run reads it.
inline internal::FileIdentity IdentityOf(const std::filesystem::path& file) {
  return internal::HeldFile(file).identity();
}

// Leaves `file` as a rewrite of `old_text` into `new_text` cut short after `kept` bytes leaves
// it: its copy at `copy` (beside it, unless said otherwise), and, where the file system keeps
// them, the file's mark that names the copy.
inline void LeaveCutShortRewrite(const std::filesystem::path& file, std::string_view old_text,
                                 std::string_view new_text, size_t kept,
                                 std::filesystem::path copy = {}) {
  WriteBytes(file, new_text.substr(0, kept));
  if (copy.empty()) copy = internal::BackupBeside(file);
  internal::HeldFile held(file);
  const std::string bytes = internal::MakeKeptCopy(held.identity(), old_text, new_text);
  WriteBytes(copy, bytes);
  bool unsupported = false;
  held.SetMark(internal::RewriteMark(bytes, copy), unsupported);
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_CUT_SHORT_REWRITES_H_
