// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/film_speech.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/internal/assertion.h"
#include "sound/internal/frame_levels.h"
#include "sound/internal/sound_track.h"
#include "sound/internal/speech_detector.h"

#if defined(__linux__)
#include <sched.h>
#endif

extern "C" {
#include <libavutil/log.h>
}

namespace tarvex::sound {
namespace {

using internal::FrameLevels;

// Frames no chunk reached (the film's duration overstated its sound, or a stretch of it is
// missing) are silence. Every frame starts so.
constexpr FrameLevels kSilentFrame{{internal::kSilentLevel, internal::kSilentLevel,
                                    internal::kSilentLevel, internal::kSilentLevel},
                                   internal::kSilentLevel};
constexpr int64_t kBeyondFrames = 10 * internal::kFramesPerSecond;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Past eight decoders a film is read little faster, and each one more holds a decoder and a
// chunk of its own: on sixteen processors, sixteen decoders took a two-hour film in 0.74 s and
// 72 MiB at peak, eight in 0.90 s and 58 MiB.
constexpr int kMostDecoders = 8;

// The levels of the film's frames, from every decoder's chunks: each decoder measures its
// chunk's frames apart, with a meter of its own, and lays them among the film's once the chunk
// is done.
class LevelReceiver : public internal::FrameReceiver {
 public:
  LevelReceiver(int sample_rate, int decoders, int64_t foretold_frames) {
    // Room for a little more than the duration foretells, so that the few frames past it that
    // a film commonly has join the rest without the million before them being copied.
    levels_.reserve(static_cast<size_t>(foretold_frames + kBeyondFrames));
    levels_.resize(static_cast<size_t>(foretold_frames), kSilentFrame);
    for (int i = 0; i < decoders; ++i) decoders_.push_back(std::make_unique<Chunk>(sample_rate));
  }

  void Frame(int decoder, int64_t frame, std::span<const float> samples) override {
    Chunk& chunk = *decoders_[static_cast<size_t>(decoder)];
    if (chunk.levels.empty()) chunk.first = frame;
    TARVEX_ASSERT(frame == chunk.first + static_cast<int64_t>(chunk.levels.size()),
                  "a chunk's frames come in order from its first");
    chunk.levels.push_back(chunk.meter.Measure(samples));
  }

  void ChunkDone(int decoder) override {
    Chunk& chunk = *decoders_[static_cast<size_t>(decoder)];
    if (chunk.levels.empty()) return;
    const size_t first = static_cast<size_t>(chunk.first);
    const size_t end = first + chunk.levels.size();
    const std::lock_guard lock(mutex_);
    if (levels_.size() < end) levels_.resize(end, kSilentFrame);
    std::copy(chunk.levels.begin(), chunk.levels.end(), levels_.begin() + chunk.first);
    end_ = std::max(end_, end);
    chunk.levels.clear();
  }

  // The film's frames: the sound ends where the last frame decoded ends, before the foretold
  // end or after it.
  std::vector<FrameLevels> Take() {
    levels_.resize(end_);
    return std::move(levels_);
  }

 private:
  struct Chunk {
    explicit Chunk(int sample_rate) : meter(sample_rate) {}
    internal::LevelMeter meter;
    int64_t first = 0;
    std::vector<FrameLevels> levels;
  };

  std::vector<std::unique_ptr<Chunk>> decoders_;  // a decoder's chunk, touched by its thread
  std::mutex mutex_;
  std::vector<FrameLevels> levels_;
  size_t end_ = 0;
};

// How many processors this program may run on: those its affinity allows where the system says
// (a program started by `taskset`, or in a container given a few), else all the machine's.
int ProcessorsToRunOn() {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Decodes the film's sound on `decoders` threads, telling `progress` how far it is from this
// thread. Returns the film's frames.
std::vector<FrameLevels> MeasureLevels(internal::SoundTrack& track, int decoders,
                                       const std::function<void(double)>& progress) {
  LevelReceiver receiver(track.facts().sample_rate, decoders, track.facts().frames);
  std::atomic<int64_t> frames_done = 0;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  std::jthread decoding([&] {
    try {
      track.Decode(decoders, receiver, frames_done);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock lock(mutex);
  while (!finished.wait_for(lock, kProgressInterval, [&done] { return done; })) {
    if (progress && track.facts().frames > 0) {
      progress(std::min(1.0, static_cast<double>(frames_done.load()) /
                                 static_cast<double>(track.facts().frames)));
    }
  }
  lock.unlock();
  decoding.join();
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(1.0);
  return receiver.Take();
}

}  // namespace

std::vector<CueSpan> FindSpeech(const std::filesystem::path& film, const SpeechSearch& search) {
  // What goes wrong is said in one line of ours (FilmError); FFmpeg's own notes on each damaged
  // packet would bury it.
  av_log_set_level(AV_LOG_QUIET);
  internal::SoundTrack track(film, search.audio_stream);
  const int threads =
      search.threads > 0 ? search.threads : std::min(ProcessorsToRunOn(), kMostDecoders);
  const std::vector<FrameLevels> levels = MeasureLevels(track, threads, search.progress);
  if (levels.empty()) throw FilmError("the film's sound is empty");
  std::vector<CueSpan> speech = internal::SpeechSpans(internal::SpeechFrames(levels));
  if (speech.empty()) throw FilmError("no speech was found in the film's sound");
  return speech;
}

}  // namespace tarvex::sound
