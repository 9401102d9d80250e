// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SLICES_H_
#define TARVEX_SOUND_INTERNAL_SLICES_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvex::sound::internal {

// The sound is looked at in slices of a hundredth of a second of the stream's own samples:
// slice k holds samples [SliceBegin(k), SliceBegin(k + 1)). The grid is fixed by the sample rate
// alone, so that a part decoded on its own lays its samples on the same slices as the whole.
inline constexpr int kSlicesPerSecond = 100;

inline int64_t SliceBegin(int64_t slice, int sample_rate) {
  return slice * sample_rate / kSlicesPerSecond;
}

// What is listened to in a slice: the sound mixed down to one channel, the centre alone where it
// has a centre and more (a film's dialogue is there); and, for such sound, its front pair too,
// where a mix that keeps its dialogue in front leaves the centre silent or to the music. Empty
// where the sound has no centre.
struct Listened {
  std::span<const float> samples;
  std::span<const float> front_pair;
};

// Where the slices of the chunks go, from the decoders' threads: each decoder hands on a chunk's
// slices in order, from its first, then says the chunk is done; chunks come in any order, each
// from one decoder, `decoder` counted from 0.
class SliceReceiver {
 public:
  virtual ~SliceReceiver() = default;
  virtual void Slice(int decoder, int64_t slice, const Listened& listened) = 0;
  virtual void ChunkDone(int decoder) = 0;
};

// How the sound is cut for its decoders: a chunk ends at the first packet of the stream that
// starts `slices` slices after the chunk's first, or once its packets hold `bytes`.
struct Chunking {
  int64_t slices = 30 * kSlicesPerSecond;
  size_t bytes = size_t{512} << 10;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SLICES_H_
