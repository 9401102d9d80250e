// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/film_speech.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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
// between are silence.
constexpr FrameLevels kSilentFrame{{-120.0f, -120.0f, -120.0f, -120.0f}, -120.0f};
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct Part {
  int64_t first;
  int64_t last;
  std::vector<FrameLevels> levels;
  std::exception_ptr failure;
};

std::vector<Part> SplitIntoParts(const internal::SoundTrack& track, int threads) {
  const int64_t count =
      track.seekable ? std::clamp<int64_t>(track.frames / kLeastPartFrames, 1, threads) : 1;
  std::vector<Part> parts;
  for (int64_t p = 0; p < count; ++p) {
    const int64_t last = p + 1 == count ? INT64_MAX : track.frames * (p + 1) / count;
    parts.push_back({track.frames * p / count, last, {}, nullptr});
  }
  return parts;
}

void MeasurePart(const std::filesystem::path& film, const internal::SoundTrack& track, Part& part,
                 std::atomic<int64_t>& frames_done) {
  try {
    internal::LevelMeter meter(track.sample_rate);
    if (part.last != INT64_MAX) part.levels.reserve(static_cast<size_t>(part.last - part.first));
    internal::DecodeFrames(
        film, track, part.first, part.last,
        [&part, &meter](int64_t frame, std::span<const float> samples) {
          // The decoder hands on every frame, in order, from the part's first.
          (void)frame;
          part.levels.push_back(meter.Measure(samples));
        },
        frames_done);
  } catch (...) {
    part.failure = std::current_exception();
  }
}

// Runs the parts, one thread each, telling `progress` how far they are from this thread.
void MeasureParts(const std::filesystem::path& film, const internal::SoundTrack& track,
                  std::vector<Part>& parts, const std::function<void(double)>& progress) {
  std::atomic<int64_t> frames_done = 0;
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = parts.size();
  std::vector<std::jthread> workers;
  for (Part& part : parts) {
    workers.emplace_back([&, &part = part] {
      MeasurePart(film, track, part, frames_done);
      const std::lock_guard lock(mutex);
      --running;
      finished.notify_one();
    });
  }
  std::unique_lock lock(mutex);
  while (!finished.wait_for(lock, kProgressInterval, [&running] { return running == 0; })) {
    if (progress && track.frames > 0) {
      progress(std::min(
          1.0, static_cast<double>(frames_done.load()) / static_cast<double>(track.frames)));
    }
  }
  lock.unlock();
  workers.clear();
  if (progress) progress(1.0);
  for (const Part& part : parts) {
    if (part.failure) std::rethrow_exception(part.failure);
  }
}

std::vector<FrameLevels> Joined(std::vector<Part>& parts) {
  std::vector<FrameLevels> levels;
  for (Part& part : parts) {
    if (part.levels.empty()) continue;
    if (levels.size() < static_cast<size_t>(part.first)) {
      levels.resize(static_cast<size_t>(part.first), kSilentFrame);
    }
    levels.insert(levels.end(), part.levels.begin(), part.levels.end());
    std::vector<FrameLevels>().swap(part.levels);
  }
  return levels;
}

}  // namespace

std::vector<CueSpan> FindSpeech(const std::filesystem::path& film, const SpeechSearch& search) {
  // What goes wrong is said in one line of ours (FilmError); FFmpeg's own notes on each damaged
  // packet would bury it.
  av_log_set_level(AV_LOG_QUIET);
  const internal::SoundTrack track = internal::OpenSoundTrack(film, search.audio_stream);
  const int threads = search.threads > 0
                          ? search.threads
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<Part> parts = SplitIntoParts(track, threads);
  MeasureParts(film, track, parts, search.progress);
  const std::vector<FrameLevels> levels = Joined(parts);
  if (levels.empty()) throw FilmError("the film's sound is empty");
  std::vector<CueSpan> speech = internal::SpeechSpans(internal::SpeechFrames(levels));
  if (speech.empty()) throw FilmError("no speech was found in the film's sound");
  return speech;
}

}  // namespace tarvex::sound
