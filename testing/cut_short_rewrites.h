// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_CUT_SHORT_REWRITES_H_
#define TARVEX_TESTING_CUT_SHORT_REWRITES_H_

// What a rewrite in place that was cut short leaves, made by a test without killing a run: the
// file holding the first `kept` bytes of its new text, and beside it the copy of its old text
// that the rewrite keeps, exactly as the rewrite makes it.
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
// it, and its copy at `copy` (beside it, unless said otherwise).
inline void LeaveCutShortRewrite(const std::filesystem::path& file, std::string_view old_text,
                                 std::string_view new_text, size_t kept,
                                 std::filesystem::path copy = {}) {
  WriteBytes(file, new_text.substr(0, kept));
  if (copy.empty()) copy = internal::BackupBeside(file);
  WriteBytes(copy, internal::MakeKeptCopy(IdentityOf(file), old_text, new_text));
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_CUT_SHORT_REWRITES_H_
