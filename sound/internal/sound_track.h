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
#include <stop_token>

#include "sound/internal/slices.h"

namespace tarvex::sound::internal {

// The sample rates a film's sound is read at: below 8 kHz no speech band is whole, and above
// 768 kHz lies nothing a film is made with, only a header that says what is not there.
inline constexpr int kLeastSampleRate = 8'000;
inline constexpr int kMostSampleRate = 768'000;

// How many slices a film of `film_bytes` can hold, at most, where its header foretells
// `foretold`: its sound takes at least kLeastBytesPerSlice a slice (4 kb/s, below any codec's
// speech), so a header that claims a month for a film of minutes is not believed. None for a
// duration below zero or unknown.
inline constexpr uintmax_t kLeastBytesPerSlice = 5;
int64_t SlicesTheFilmCanHold(int64_t foretold, uintmax_t film_bytes);

// The sound of a film: its audio stream, chosen when it is opened.
class SoundTrack {
 public:
  struct Facts {
    int sample_rate = 0;
    // How many slices the film's duration says the sound lasts, no more than its size can hold
    // (SlicesTheFilmCanHold): an estimate, for progress and room; the sound is read to its true
    // end.
    int64_t slices = 0;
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
  // and each chunk is decoded by a decoder of its own from a second before its first slice, so
  // that the decoder has settled by then. Every slice handed on is the slice that decoding the
  // whole sound from its start gives, sample for sample (where the codec's decoder is
  // deterministic), with no gap and no overlap at the seams. Adds each slice done to
  // `slices_done`. Throws FilmError; may be called once. Asked to `stop`, the reader and every
  // decoder stop at their next packet, and it throws SpeechSearchStopped.
  void Decode(int decoders, SliceReceiver& receiver, std::atomic<int64_t>& slices_done,
              const Chunking& chunking = {}, std::stop_token stop = {});

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  Facts facts_;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_SOUND_TRACK_H_
