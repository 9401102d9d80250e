// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_
#define TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace tarvex::sound::internal {

// The sound is looked at in frames of a hundredth of a second of the stream's own samples:
// frame k holds samples [FrameBegin(k), FrameBegin(k + 1)). The grid is fixed by the sample rate
// alone, so that a part decoded on its own lays its samples on the same frames as the whole.
inline constexpr int kFramesPerSecond = 100;

inline int64_t FrameBegin(int64_t frame, int sample_rate) {
  return frame * sample_rate / kFramesPerSecond;
}

// Where the frames of the chunks go, from the decoders' threads: each decoder hands on a chunk's
// frames in order, from its first, then says the chunk is done; chunks come in any order, each
// from one decoder, `decoder` counted from 0.
class FrameReceiver {
 public:
  virtual ~FrameReceiver() = default;
  virtual void Frame(int decoder, int64_t frame, std::span<const float> samples) = 0;
  virtual void ChunkDone(int decoder) = 0;
};

// How the sound is cut for its decoders: a chunk ends at the first packet of the stream that
// starts `frames` frames after the chunk's first, or once its packets hold `bytes`.
struct Chunking {
  int64_t frames = 30 * kFramesPerSecond;
  size_t bytes = size_t{512} << 10;
};

// The sound of a film: its audio stream, chosen when it is opened.
class SoundTrack {
 public:
  struct Facts {
    int sample_rate = 0;
    // How many frames the film's duration says the sound lasts: an estimate, for progress and
    // room; the sound is read to its true end.
    int64_t frames = 0;
  };

  // Opens `film` and chooses its audio stream: the `audio_stream`-th (from 0) among its audio
  // streams, or its default. Throws FilmError.
  SoundTrack(const std::filesystem::path& film, std::optional<int> audio_stream);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  const Facts& facts() const { return facts_; }

  // Decodes the whole sound, once, `decoders` chunks at once. The film is read from its start to
  // its end by one reader, in order, with no seek: the stream is cut into chunks (`chunking`),
  // and each chunk is decoded by a decoder of its own from a second before its first frame, so
  // that the decoder has settled by then. Every frame handed on is the frame that decoding the
  // whole sound from its start gives, sample for sample (where the codec's decoder is
  // deterministic), with no gap and no overlap at the seams. Adds each frame done to
  // `frames_done`. Throws FilmError; may be called once.
  void Decode(int decoders, FrameReceiver& receiver, std::atomic<int64_t>& frames_done,
              const Chunking& chunking = {});

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  Facts facts_;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_
