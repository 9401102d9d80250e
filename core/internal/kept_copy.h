// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_KEPT_COPY_H_
#define TARVEX_CORE_INTERNAL_KEPT_COPY_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/internal/sha256.h"

namespace tarvex::internal {

// Which file a file is, whatever name it is reached by: its device and inode on POSIX, its
// volume's serial number and its file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const FileIdentity&) const = default;
  // "VVVVVVVVVVVVVVVV-IIIIIIIIIIIIIIII", for the copy's record and its name in the state folder.
  std::string Text() const;
};

// The new text is recognised, block by block, in a file whose rewrite was cut short. A kill
// stops a write at a page's edge, and a power cut may leave blocks of zeros; both fall on these
// blocks, since the rewrite writes from the start in chunks that end on them.
inline constexpr size_t kKeptCopyBlock = 4096;

// The copy of a file's old text kept while the file is rewritten in place, as read back: the old
// text, and the proof of what it is a copy of and of which rewrite.
struct KeptCopy {
  FileIdentity file;
  std::string_view old_text;  // within the copy's bytes
  uint64_t new_length = 0;
  std::vector<uint64_t> new_blocks;  // each block's digest
};

// The bytes of the copy of `old_text`, kept while the file `file` is rewritten to `new_text`:
// the old text first, whole and as it was, where a user who opens the copy finds it; then a
// record of the file, the old text's length and SHA-256, and the new text's block digests; then
// a last line that says where the record starts and what its digest is.
std::string MakeKeptCopy(const FileIdentity& file, std::string_view old_text,
                         std::string_view new_text);

// The copy's last line, which names its record by its digest: what the file's own mark of a
// rewrite under way holds of its copy. Empty for bytes too short to be a copy.
inline constexpr size_t kKeptCopySealSize = 106;
std::string_view SealOf(std::string_view copy_bytes);
// Whether `seal` has the form of a copy's seal: what a copy's last bytes are checked for before
// the rest of it is read.
bool LooksLikeSeal(std::string_view seal);

// The copy that `bytes` hold, none where they are not such a copy whole: cut short, changed,
// or anything else of that name.
std::optional<KeptCopy> ReadKeptCopy(std::string_view bytes);

// What the file holds now, against the rewrite its copy was kept for.
enum class RewriteState {
  kOldText,       // the old text: the rewrite never began, or was undone
  kNewText,       // the whole new text: the rewrite was complete
  kCutShort,      // a start of the new text or of the old, blocks of zeros among it: the
                  // rewrite cut short, or the putting back of the old text after it failed
  kChangedSince,  // anything else: the file has been changed since, and its text is the newest
};
RewriteState StateOfFile(const KeptCopy& copy, std::string_view now);

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_KEPT_COPY_H_
