// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/film_speech.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/internal/assertion.h"
#include "sound/internal/frame_levels.h"
#include "sound/internal/sound_track.h"
#include "sound/internal/speech_detector.h"

extern "C" {
#include <libavutil/log.h>
}

namespace tarvex::sound {
namespace {

using internal::FrameLevels;

// A part is worth its own decoder from a minute of sound on: each one opens the film anew and
// decodes a little before its start.
constexpr int64_t kLeastPartFrames = 60 * internal::kFramesPerSecond;
// Where one part ends short of the next (the film's duration overstated its sound), the frames
// between are silence. Every frame starts so.
constexpr FrameLevels kSilentFrame{{internal::kSilentLevel, internal::kSilentLevel,
                                    internal::kSilentLevel, internal::kSilentLevel},
                                   internal::kSilentLevel};
constexpr int64_t kBeyondFrames = 10 * internal::kFramesPerSecond;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// A stretch of the sound, decoded by a thread of its own into the film's frames: those that the
// film's duration foretells in place, those past it (the last part's, where the duration falls
// short) apart.
struct Part {
  int64_t first;
  int64_t last;
  int64_t reached = 0;  // one past the last frame decoded
  std::vector<FrameLevels> beyond;
  std::exception_ptr failure;
};

std::vector<Part> SplitIntoParts(const internal::SoundTrack& track, int threads) {
  const int64_t count =
      track.facts().seekable
          ? std::clamp<int64_t>(track.facts().frames / kLeastPartFrames, 1, threads)
          : 1;
  std::vector<Part> parts;
  for (int64_t p = 0; p < count; ++p) {
    const int64_t last = p + 1 == count ? INT64_MAX : track.facts().frames * (p + 1) / count;
    parts.push_back({track.facts().frames * p / count, last, 0, {}, nullptr});
  }
  return parts;
}

void MeasurePart(internal::SoundTrack& track, std::vector<FrameLevels>& levels, Part& part,
                 std::atomic<int64_t>& frames_done) {
  try {
    internal::LevelMeter meter(track.facts().sample_rate);
    part.reached = part.first;
    track.DecodeFrames(
        part.first, part.last,
        [&](int64_t frame, std::span<const float> samples) {
          // Every frame comes, in order, from the part's first; each part writes its own frames
          // alone, and only the last may pass the foretold end.
          TARVEX_ASSERT(frame == part.reached, "a part's frames come in order from its first");
          if (frame < static_cast<int64_t>(levels.size())) {
            levels[static_cast<size_t>(frame)] = meter.Measure(samples);
          } else {
            part.beyond.push_back(meter.Measure(samples));
          }
          part.reached = frame + 1;
        },
        frames_done);
  } catch (...) {
    part.failure = std::current_exception();
  }
}

// Runs the parts, one thread each, telling `progress` how far they are from this thread.
// Returns the film's frames.
std::vector<FrameLevels> MeasureParts(internal::SoundTrack& track, std::vector<Part>& parts,
                                      const std::function<void(double)>& progress) {
  // Room for a little more than the duration foretells, so that the few frames past it that a
  // film commonly has join the rest without the million before them being copied.
  std::vector<FrameLevels> levels;
  levels.reserve(static_cast<size_t>(track.facts().frames + kBeyondFrames));
  levels.resize(static_cast<size_t>(track.facts().frames), kSilentFrame);
  std::atomic<int64_t> frames_done = 0;
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = parts.size();
  std::vector<std::jthread> workers;
  for (Part& part : parts) {
    workers.emplace_back([&, &part = part] {
      MeasurePart(track, levels, part, frames_done);
      const std::lock_guard lock(mutex);
      --running;
      finished.notify_one();
    });
  }
  std::unique_lock lock(mutex);
  while (!finished.wait_for(lock, kProgressInterval, [&running] { return running == 0; })) {
    if (progress && track.facts().frames > 0) {
      progress(std::min(1.0, static_cast<double>(frames_done.load()) /
                                 static_cast<double>(track.facts().frames)));
    }
  }
  lock.unlock();
  workers.clear();
  if (progress) progress(1.0);
  for (const Part& part : parts) {
    if (part.failure) std::rethrow_exception(part.failure);
  }
  // The sound ends where the last frame decoded ends, before the foretold end or after it.
  int64_t end = 0;
  for (const Part& part : parts) {
    if (part.reached > part.first) end = std::max(end, part.reached);
  }
  levels.resize(static_cast<size_t>(std::min<int64_t>(end, track.facts().frames)));
  levels.insert(levels.end(), parts.back().beyond.begin(), parts.back().beyond.end());
  return levels;
}

}  // namespace

std::vector<CueSpan> FindSpeech(const std::filesystem::path& film, const SpeechSearch& search) {
  // What goes wrong is said in one line of ours (FilmError); FFmpeg's own notes on each damaged
  // packet would bury it.
  av_log_set_level(AV_LOG_QUIET);
  internal::SoundTrack track(film, search.audio_stream);
  const int threads = search.threads > 0
                          ? search.threads
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<Part> parts = SplitIntoParts(track, threads);
  const std::vector<FrameLevels> levels = MeasureParts(track, parts, search.progress);
  if (levels.empty()) throw FilmError("the film's sound is empty");
  std::vector<CueSpan> speech = internal::SpeechSpans(internal::SpeechFrames(levels));
  if (speech.empty()) throw FilmError("no speech was found in the film's sound");
  return speech;
}

}  // namespace tarvex::sound
