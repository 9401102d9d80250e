// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_CHUNK_BUFFER_H_
#define TARVEX_CORE_INTERNAL_CHUNK_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

#include "core/assertion.h"

namespace tarvex::internal {

// Holds the chunk of text being shifted, with a small room in front of it. The few units at the
// end of one chunk that cannot be decided yet (the start of a stamp window that the chunk cuts,
// a CR whose LF may follow) are kept, and copied into the room just before the next chunk, so
// that a window is always read whole, where it stands.
template <typename CodeUnit>
class ChunkBuffer {
 public:
  // The room: more than the units ever kept, which are fewer than a stamp window's twelve.
  static constexpr size_t kRoom = 32;

  // Where the next `count` units are to be written; the units kept stand just before them.
  CodeUnit* Prepare(size_t count) {
    CodeUnit* const old_chunk = Chunk();
    if (capacity_ < count) {
      auto grown = std::make_unique_for_overwrite<CodeUnit[]>(kRoom + count);
      if (kept_size_ != 0) {
        std::memcpy(grown.get() + kRoom - kept_size_, kept_, kept_size_ * sizeof(CodeUnit));
      }
      storage_ = std::move(grown);
      capacity_ = count;
    } else if (kept_size_ != 0) {
      std::memmove(old_chunk - kept_size_, kept_, kept_size_ * sizeof(CodeUnit));
    }
    kept_ = Chunk() - kept_size_;
    return Chunk();
  }

  // The units kept and the `count` written after Prepare(), as one text.
  std::span<CodeUnit> Filled(size_t count) { return {kept_, kept_size_ + count}; }

  // Keeps the last `count` units of the text last filled for the next chunk.
  void Keep(std::span<CodeUnit> text, size_t count) {
    TARVEX_ASSERT(count <= kRoom && count <= text.size(), "the units kept fit in the room");
    kept_ = text.data() + text.size() - count;
    kept_size_ = count;
  }

 private:
  CodeUnit* Chunk() { return storage_ ? storage_.get() + kRoom : nullptr; }

  std::unique_ptr<CodeUnit[]> storage_;
  size_t capacity_ = 0;
  CodeUnit* kept_ = nullptr;
  size_t kept_size_ = 0;
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_CHUNK_BUFFER_H_
