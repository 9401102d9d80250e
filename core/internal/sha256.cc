// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/internal/sha256.h"

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
// Set only for x86-64 under GCC or Clang, whose cpuid helpers and target attribute the code below
// uses; elsewhere only the plain rounds are compiled.
#define TARVEX_SHA256_EXTENSIONS 1
#endif

namespace tarvex::internal {
namespace {

// Both round paths read this table. The extensions load four neighbouring entries at a time, so it
// must stay contiguous and in round order.
constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Assembled byte by byte, so neither the host's byte order nor the alignment of `bytes` matters:
// 01 02 03 04 gives 0x01020304.
uint32_t BigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

#if defined(TARVEX_SHA256_EXTENSIONS)

// The processor's SHA extensions, where it has them: a 64 MiB text in a sixth of the time of the
// plain rounds, which a file rewritten in place hashes before it is touched.
bool HasShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // The SHA bit in EBX has to be tested before the second query, which overwrites the registers. A
  // query returns 0 for a leaf the processor lacks, and the && then stops before any bit is read.
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 29)) != 0 &&
         __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 19)) != 0;  // and SSE4.1
}

// The 64 rounds of `blocks` blocks of 64 bytes on the extensions. They keep the state as ABEF and
// CDGH and take the round constants added to the message words, four rounds an instruction pair.
__attribute__((target("sha,sse4.1"))) void CompressOnExtensions(uint32_t* state,
                                                                const uint8_t* data,
                                                                size_t blocks) {
  // Reverses the bytes within each 32-bit lane, since message words are big-endian and the lanes
  // little-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // The state is stored as a to h, while the round instruction wants ABEF and CDGH; these shuffles
  // regroup it once for all blocks, and those after the loop undo it.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];
    for (int i = 0; i < 4; ++i) {
      words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                  byte_swap);
    }
    for (int group = 0; group < 16; ++group) {
      // `words` is a ring of the latest sixteen message words: group 4 replaces W[0..3] in
      // words[0] with W[16..19].
      __m128i& these = words[group % 4];
      if (group >= 4) {
        // W[t] from W[t-16], W[t-15], W[t-7] and W[t-2], four at a time.
        const __m128i previous = words[(group + 3) % 4];
        const __m128i before = words[(group + 2) % 4];
        // In group 4 the alignr picks W[9..12], the W[t-7] terms, out of `before` (W[8..11]) and
        // `previous` (W[12..15]). msg2 has to come last, as its upper two results depend on its
        // lower two.
        these =
            _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(these, words[(group + 1) % 4]),
                                               _mm_alignr_epi8(previous, before, 4)),
                                 previous);
      }
      __m128i message = _mm_add_epi32(
          these, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
      // Each instruction does two rounds and yields the new ABEF, while the old ABEF serves as the
      // new CDGH. So the two variables swap roles here and are back in their own after the second
      // instruction.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      // Brings the upper two words down, because the instruction reads only the low two.
      message = _mm_shuffle_epi32(message, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

}  // namespace

// Outside the unnamed namespace, so other files can clear it to force the plain rounds. Either
// path leaves the same state, so it may change between calls.
std::atomic<bool> sha256_extensions_allowed{true};

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::CompressBlocks(const uint8_t* data, size_t blocks) {
#if defined(TARVEX_SHA256_EXTENSIONS)
  // The processor is asked once, on the first call; initialisation of a local static is
  // thread-safe.
  static const bool extensions = HasShaExtensions();
  if (extensions && sha256_extensions_allowed.load(std::memory_order_relaxed)) {
    CompressOnExtensions(state_.data(), data, blocks);
    return;
  }
#endif
  for (; blocks > 0; --blocks, data += 64) Compress(data);
}

void Sha256::Compress(const uint8_t* block) {
  std::array<uint32_t, 64> w;
  for (int i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
  // Extends the block's sixteen words to one for each round, every new word built from earlier
  // ones.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + kRound[i] + w[i];
    const uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    // Shifted from h downwards, so that each variable takes its neighbour's value before that is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The rounds' result is added to the state before the block, not put in its place; the next
  // block starts from the sum.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

// Between calls `pending_` holds fewer than 64 bytes, those that do not yet fill a block. With 10
// pending, 130 more bytes first complete that block with 54, then 64 are hashed directly from the
// input and 12 stay pending.
void Sha256::Add(std::string_view bytes) {
  length_ += bytes.size();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  if (pending_size_ > 0) {
    const size_t taken = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, taken);
    pending_size_ += taken;
    data += taken;
    size -= taken;
    // Still no whole block, and the input is used up; going on would overwrite the pending bytes
    // from their start.
    if (pending_size_ < pending_.size()) return;
    CompressBlocks(pending_.data(), 1);
    pending_size_ = 0;
  }
  CompressBlocks(data, size / 64);
  data += size / 64 * 64;
  size %= 64;
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

// Pads through Add(), which alters the state and the length, so the object cannot go on hashing
// the same text afterwards. The bit count is taken first, before the padding is counted in.
Sha256Digest Sha256::Finish() {
  const uint64_t bits = length_ * 8;
  std::array<uint8_t, 72> tail{};
  tail[0] = 0x80;
  // Pads to 56 bytes into a block, leaving eight for the length. With 3 pending, 53 bytes and the
  // length fill one block; with 60, no room is left, so 60 bytes and the length run to the end of
  // a second. The most is 64 + 8, the size of `tail`.
  const size_t padding = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Add(std::string_view(reinterpret_cast<const char*>(tail.data()), padding + 8));
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Finish();
}

// Two lowercase digits a byte, high half first, leading zeros kept: 0x0a gives "0a".
std::string Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace tarvex::internal
