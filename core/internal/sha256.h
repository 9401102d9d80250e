// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_SHA256_H_
#define TARVEX_CORE_INTERNAL_SHA256_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex::internal {

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 (FIPS 180-4), fed in chunks of any size. The kept copy of a file rewritten in place
// names the text it holds and the text it was replaced by with these digests, so that no copy
// that is not whole, or not of this very rewrite, is ever put back over a file.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  Sha256Digest Finish();

 private:
  void CompressBlocks(const uint8_t* data, size_t blocks);
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pending_size_ = 0;
  uint64_t length_ = 0;
};

Sha256Digest Sha256Of(std::string_view bytes);

// Whether the processor's SHA extensions are used where it has them; tests turn them off to see
// the plain rounds give the same digests.
extern std::atomic<bool> sha256_extensions_allowed;
// Lower-case hexadecimal, two digits a byte.
std::string Hex(const Sha256Digest& digest);

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_INTERNAL_SHA256_H_
