// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_
#define TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Called with each whole frame, in order: its index and its samples, mixed down to mono.
using FrameSink = std::function<void(int64_t frame, std::span<const float> samples)>;

// The sound of a film: its audio stream, chosen when it is opened, and read by one reader that
// the parts' decoders share.
class SoundTrack {
 public:
  struct Facts {
    int sample_rate = 0;
    // How many frames the film's duration says the sound lasts: an estimate, for splitting the
    // work and for progress; the sound is read to its true end.
    int64_t frames = 0;
    // Whether a decoder can start near any time: what decoding in parts needs.
    bool seekable = false;
  };

  // Opens `film` and chooses its audio stream: the `audio_stream`-th (from 0) among its audio
  // streams, or its default. Throws FilmError.
  SoundTrack(const std::filesystem::path& film, std::optional<int> audio_stream);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  const Facts& facts() const { return facts_; }

  // Decodes frames [first, last) with a decoder of its own, from a little before `first` so
  // that the decoder has settled by then: every frame it hands on is the frame that decoding
  // the whole sound from its start gives, sample for sample (where the codec's decoder is
  // deterministic). Where the sound ends before `last`, the frames stop there. Adds each frame
  // done to `frames_done`. Safe to call from several threads at once, each for its own part.
  // Throws FilmError.
  void DecodeFrames(int64_t first, int64_t last, const FrameSink& sink,
                    std::atomic<int64_t>& frames_done);

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  Facts facts_;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_
