// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/film_speech.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "core/assertion.h"
#include "core/usable_processors.h"
#include "sound/internal/slice_levels.h"
#include "sound/internal/sound_track.h"
#include "sound/internal/speech_detector.h"

extern "C" {
#include <libavutil/log.h>
}

namespace tarvex::sound {
namespace {

using internal::SliceLevels;

// Slices no chunk reached (the film's duration overstated its sound, or a stretch of it is
// missing) are silence. Every slice starts so.
constexpr SliceLevels kSilentSlice{{internal::kSilentLevel, internal::kSilentLevel,
                                    internal::kSilentLevel, internal::kSilentLevel},
                                   internal::kSilentLevel};
constexpr int64_t kBeyondSlices = 10 * internal::kSlicesPerSecond;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int64_t kMillisPerSlice = 1000 / internal::kSlicesPerSecond;
// Past eight decoders a film is read little faster, and each one more holds a decoder and a
// chunk of its own (docs/speed.md has the figures).
constexpr int kMostDecoders = 8;

// The levels of the film's slices, from every decoder's chunks: each decoder measures its
// chunk's slices apart, with a meter of its own, and lays them among the film's once the chunk
// is done. Where the sound has a centre, its front pair's slices are measured too.
class LevelReceiver : public internal::SliceReceiver {
 public:
  LevelReceiver(int sample_rate, int decoders, int64_t foretold_slices)
      : foretold_(static_cast<size_t>(foretold_slices)) {
    for (int i = 0; i < decoders; ++i) decoders_.push_back(std::make_unique<Chunk>(sample_rate));
  }

  void Slice(int decoder, int64_t slice, const internal::Listened& listened) override {
    Chunk& chunk = *decoders_[static_cast<size_t>(decoder)];
    if (chunk.levels.empty()) chunk.first = slice;
    TARVEX_ASSERT(slice == chunk.first + static_cast<int64_t>(chunk.levels.size()),
                  "a chunk's slices come in order from its first");
    chunk.levels.push_back(chunk.meter.Measure(listened.samples));
    if (!listened.front_pair.empty()) {
      chunk.front_levels.resize(chunk.levels.size() - 1, kSilentSlice);
      chunk.front_levels.push_back(chunk.meter.Measure(listened.front_pair));
    }
  }

  void ChunkDone(int decoder) override {
    Chunk& chunk = *decoders_[static_cast<size_t>(decoder)];
    if (chunk.levels.empty()) return;
    const std::lock_guard lock(mutex_);
    end_ = std::max(end_, static_cast<size_t>(chunk.first) + chunk.levels.size());
    Lay(chunk.levels, chunk.first, levels_);
    if (!chunk.front_levels.empty()) Lay(chunk.front_levels, chunk.first, front_levels_);
    chunk.levels.clear();
    chunk.front_levels.clear();
  }

  // The film's slices: the sound ends where the last slice decoded ends, before the foretold
  // end or after it.
  std::vector<SliceLevels> Take() { return Ended(std::move(levels_)); }
  // Its front pair's, where it has a centre; none else.
  std::vector<SliceLevels> TakeFrontPair() {
    return front_levels_.empty() ? std::vector<SliceLevels>() : Ended(std::move(front_levels_));
  }

 private:
  struct Chunk {
    explicit Chunk(int sample_rate) : meter(sample_rate) {}
    internal::LevelMeter meter;
    int64_t first = 0;
    std::vector<SliceLevels> levels;
    std::vector<SliceLevels> front_levels;
  };

  // Lays a chunk's slices from `first` among the film's. The film's are made room for as its
  // duration foretells, and a little more, so that the few slices past it that a film commonly
  // has join the rest without the million before them being copied.
  void Lay(const std::vector<SliceLevels>& chunk, int64_t first, std::vector<SliceLevels>& film) {
    if (film.empty()) {
      film.reserve(foretold_ + static_cast<size_t>(kBeyondSlices));
      film.resize(foretold_, kSilentSlice);
    }
    const size_t end = static_cast<size_t>(first) + chunk.size();
    if (film.size() < end) film.resize(end, kSilentSlice);
    std::copy(chunk.begin(), chunk.end(), film.begin() + first);
  }

  std::vector<SliceLevels> Ended(std::vector<SliceLevels> film) const {
    film.resize(end_, kSilentSlice);
    return film;
  }

  size_t foretold_;
  std::vector<std::unique_ptr<Chunk>> decoders_;  // a decoder's chunk, touched by its thread
  std::mutex mutex_;
  std::vector<SliceLevels> levels_;
  std::vector<SliceLevels> front_levels_;
  size_t end_ = 0;
};

// The levels of what is listened to in each slice: the film's sound, and its front pair's where
// it has a centre.
struct Measured {
  std::vector<SliceLevels> levels;
  std::vector<SliceLevels> front_pair;
};

// Decodes the film's sound on `decoders` threads, telling the search's `progress` and
// `time_read` how far it is from this thread, and stopping where the search is asked to.
Measured MeasureLevels(internal::SoundTrack& track, int decoders, const SpeechSearch& search) {
  const std::function<void(double)>& progress = search.progress;
  const int64_t slices = track.facts().slices;
  const auto tell = [&search, slices](int64_t done) {
    if (search.progress && slices > 0) {
      search.progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(slices)));
    }
    if (search.time_read) search.time_read(done * kMillisPerSlice, slices * kMillisPerSlice);
  };
  LevelReceiver receiver(track.facts().sample_rate, decoders, track.facts().slices);
  std::atomic<int64_t> slices_done = 0;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  std::jthread decoding([&] {
    try {
      track.Decode(decoders, receiver, slices_done, {}, search.stop);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock lock(mutex);
  while (!finished.wait_for(lock, kProgressInterval, [&done] { return done; })) {
    tell(slices_done.load());
  }
  lock.unlock();
  decoding.join();
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(1.0);
  if (search.time_read) {
    search.time_read(slices_done.load() * kMillisPerSlice, slices * kMillisPerSlice);
  }
  return {receiver.Take(), receiver.TakeFrontPair()};
}

// How long the phrases among `spans` last, in all: those of kShortestPhrase or more. A line
// spoken is a phrase of words, most of a second and more, and the detector keeps its words
// together; music taken for speech comes in fragments (a chord's attack, a drum's stroke, a
// fraction of a second each) that a phrase's length leaves out, however much of them there is.
// Measured so, the channels that hold the dialogue stand out from those that hold the music,
// where the whole of what passes for speech in each can be alike.
constexpr int64_t kShortestPhrase = 800;

int64_t PhraseDuration(const std::vector<CueSpan>& spans) {
  int64_t duration = 0;
  for (const CueSpan& span : spans) {
    if (span.end - span.start >= kShortestPhrase) duration += span.end - span.start;
  }
  return duration;
}

// Where a film's sound has a centre, its dialogue is there, and the front pair holds its music
// and effects, in which little passes for speech; unless the mix keeps the dialogue in front,
// with the centre silent or given to the music. The front pair is listened to where its phrases
// last more than twice the centre's (PhraseDuration). Where neither's last twice the other's,
// the choice is in doubt: a front pair of busy music and effects can hold half as much again as
// the centre's dialogue in phrases that pass for speech, and the caller that asks is given the
// other channels' speech too (SpeechSearch::other_speech).
constexpr int64_t kFrontPairOverCentre = 2;

std::vector<CueSpan> SpeechOf(const std::filesystem::path& film, const SpeechSearch& search) {
  // What goes wrong is said in one line of ours (FilmError); FFmpeg's own notes on each damaged
  // packet would bury it.
  av_log_set_level(AV_LOG_QUIET);
  internal::SoundTrack track(film, search.audio_stream);
  const int threads =
      search.threads > 0 ? search.threads : std::min(UsableProcessors(), kMostDecoders);
  const Measured measured = MeasureLevels(track, threads, search);
  // The search for speech in the levels is short beside their reading, but it is the last
  // moment a stop asked for has a thing to stop.
  if (search.stop.stop_requested()) throw SpeechSearchStopped();
  if (measured.levels.empty()) throw FilmError("the film's sound is empty");
  const auto speech_in = [threads](const std::vector<SliceLevels>& levels) {
    return internal::SpeechSpans(internal::SpeechSlices(
        levels, internal::StretchSlicesFor(levels.size(), threads), threads));
  };
  std::vector<CueSpan> speech = speech_in(measured.levels);
  if (!measured.front_pair.empty()) {
    std::vector<CueSpan> in_front = speech_in(measured.front_pair);
    const int64_t centre = PhraseDuration(speech);
    const int64_t front = PhraseDuration(in_front);
    if (front > kFrontPairOverCentre * centre) {
      speech.swap(in_front);
    } else if (search.other_speech != nullptr && centre <= kFrontPairOverCentre * front) {
      *search.other_speech = std::move(in_front);
    }
  }
  if (speech.empty()) throw FilmError("no speech was found in the film's sound");
  return speech;
}

}  // namespace

std::vector<CueSpan> FindSpeech(const std::filesystem::path& film, const SpeechSearch& search) {
  if (search.other_speech != nullptr) search.other_speech->clear();
  try {
    return SpeechOf(film, search);
  } catch (const std::bad_alloc&) {
    throw FilmError("reading the film's sound needs more memory than there is");
  }
}

}  // namespace tarvex::sound
