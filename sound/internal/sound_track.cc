// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/sound_track.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/assertion.h"
#include "sound/film_error.h"
#include "sound/film_speech.h"
#include "sound/internal/chunk_decoder.h"
#include "sound/internal/chunks.h"
#include "sound/internal/film_stream.h"
#include "sound/internal/mixdown.h"

namespace tarvex::sound::internal {
namespace {

// Opens a film's audio stream, estimates its length in slices, and decodes it on several threads.
// The calling thread reads packets, cuts them into chunks and queues them; workers take the chunks
// and hand their slices to the receiver. A failure on either side stops the queue with its
// exception, which is rethrown on the calling thread once the workers are joined.
SoundTrack::Facts FactsOf(const StreamReader& reader, uintmax_t film_bytes) {
  const AVFormatContext& film = reader.film();
  const AVStream& stream = reader.stream();
  SoundTrack::Facts facts;
  facts.sample_rate = stream.codecpar->sample_rate;
  if (facts.sample_rate <= 0) throw FilmError("the film's sound has no sample rate");
  if (facts.sample_rate < kLeastSampleRate || facts.sample_rate > kMostSampleRate) {
    throw FilmError(
        "the film's sound has a sample rate of " + std::to_string(facts.sample_rate) + " Hz, " +
        (facts.sample_rate < kLeastSampleRate ? "too low to carry speech"
                                              : "higher than any sound is recorded at"));
  }
  int64_t duration = film.duration;  // in AV_TIME_BASE
  if (duration == AV_NOPTS_VALUE && stream.duration != AV_NOPTS_VALUE) {
    duration = av_rescale_q(stream.duration, stream.time_base, kFfmpegTimeBase);
  }
  // A duration of 90 s is 90,000,000 in AV_TIME_BASE units, and gives 9,000 slices.
  const int64_t foretold =
      duration == AV_NOPTS_VALUE ? 0 : av_rescale(duration, kSlicesPerSecond, AV_TIME_BASE);
  facts.slices = SlicesTheFilmCanHold(foretold, film_bytes);
  return facts;
}

}  // namespace

// Derives from StreamReader so that the header can declare it without including the reader's own.
struct SoundTrack::Reader : StreamReader {
  using StreamReader::StreamReader;
};

namespace {

// A size that cannot be read counts as 0, which makes the estimate of slices 0 rather than failing
// the opening.
uintmax_t SizeOf(const std::filesystem::path& film) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(film, error);
  return error ? 0 : size;
}

}  // namespace

int64_t SlicesTheFilmCanHold(int64_t foretold, uintmax_t film_bytes) {
  if (foretold <= 0) return 0;
  // A film of 1,000,000 bytes is held to 200,000 slices, whatever its header foretells.
  const auto most = static_cast<int64_t>(
      std::min<uintmax_t>(film_bytes / kLeastBytesPerSlice, uintmax_t{INT64_MAX}));
  return std::min(foretold, most);
}

// facts_ is read from *reader_, so reader_ must stay declared before it.
SoundTrack::SoundTrack(const std::filesystem::path& film, std::optional<int> audio_stream)
    : reader_(std::make_unique<Reader>(film, audio_stream)),
      facts_(FactsOf(*reader_, SizeOf(film))) {}

// Defined here because the unique_ptr's deleter needs Reader complete.
SoundTrack::~SoundTrack() = default;

void SoundTrack::Decode(int decoders, SliceReceiver& receiver, std::atomic<int64_t>& slices_done,
                        const Chunking& chunking, std::stop_token stop) {
  TARVEX_ASSERT(decoders > 0 && chunking.slices > 0, "a sound is decoded by some decoder");
  ChunkQueue queue(kQueuedChunks);
  // A stop asked for stops the queue at once: the reader's next chunk is not taken, and no
  // decoder takes another; each decoder leaves its chunk at its next packet.
  const std::stop_callback stopping(
      stop, [&queue] { queue.Stop(std::make_exception_ptr(SpeechSearchStopped())); });
  std::atomic<int64_t> decoded = 0;
  std::atomic<int64_t> damaged = 0;
  std::vector<std::jthread> workers;
  for (int decoder = 0; decoder < decoders; ++decoder) {
    // `decoder` is captured by value, as the loop goes on changing its own.
    workers.emplace_back([&, decoder] {
      try {
        while (std::optional<Chunk> chunk = queue.Take()) {
          ChunkDecoder part(*reader_, facts_.sample_rate);
          SliceCollector collector(facts_.sample_rate, chunk->first, chunk->last, receiver, decoder,
                                   slices_done);
          part.Run(*chunk, collector, stop);
          receiver.ChunkDone(decoder);
          decoded += part.decoded();
          damaged += part.damaged();
        }
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is handed to the
        // queue instead.
        queue.Stop(std::current_exception());
      }
    });
  }
  try {
    Chunker chunker(*reader_, chunking);
    std::vector<Chunk> ready;
    bool going = true;
    const auto put = [&queue, &going](std::vector<Chunk>& chunks) {
      // Once a Put is refused, `going` stays false: later chunks are skipped and the reading loop
      // ends.
      for (Chunk& chunk : chunks) going = going && queue.Put(std::move(chunk));
    };
    while (going && !stop.stop_requested()) {
      const AVPacket* packet = reader_->NextPacket();
      if (packet == nullptr) break;
      chunker.Add(*packet, ready);
      put(ready);
    }
    // The end of the stream leaves a last chunk that no later packet closes, so it must be put
    // before End.
    ready = chunker.Finish();
    put(ready);
    queue.End();
  } catch (...) {
    queue.Stop(std::current_exception());
  }
  // Joins the workers, so that their counts are final and none still uses the receiver when this
  // throws or returns.
  workers.clear();
  queue.Rethrow();
  // Damage is an error only when nothing at all was decoded; a film damaged in places passes.
  if (decoded == 0 && damaged > 0) {
    throw FilmError("the film's sound is damaged: none of it can be decoded");
  }
}

}  // namespace tarvex::sound::internal
