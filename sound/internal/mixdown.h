// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_MIXDOWN_H_
#define TARVEX_SOUND_INTERNAL_MIXDOWN_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/film_error.h"
#include "sound/internal/ffmpeg_objects.h"
#include "sound/internal/slices.h"

namespace tarvex::sound::internal {

// A jump in the time stamps of more than a minute is damage, not a gap in the sound: the slices
// go on from where they were rather than filling it with silence.
inline constexpr int kLongestGapSeconds = 60;

// A decoded frame's samples mixed down to mono. Where the sound has a centre channel and more,
// the centre alone: a film's dialogue is there, its music and effects mostly elsewhere; and the
// mean of its front pair beside it (Listened).
class MonoMixer {
 public:
  MonoMixer() = default;
  MonoMixer(const MonoMixer&) = delete;
  MonoMixer& operator=(const MonoMixer&) = delete;
  ~MonoMixer() { av_channel_layout_uninit(&converter_layout_); }

  Listened Mix(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    const int count = frame.nb_samples;
    const float* const* planes = PlanarFloat(frame);
    mono_.resize(static_cast<size_t>(count));
    const int centre = av_channel_layout_index_from_channel(&frame.ch_layout, AV_CHAN_FRONT_CENTER);
    const int left = av_channel_layout_index_from_channel(&frame.ch_layout, AV_CHAN_FRONT_LEFT);
    const int right = av_channel_layout_index_from_channel(&frame.ch_layout, AV_CHAN_FRONT_RIGHT);
    if (channels >= 3 && centre >= 0) {
      std::copy(planes[centre], planes[centre] + count, mono_.begin());
      if (left < 0 || right < 0) return {mono_, {}};
      front_.resize(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        front_[static_cast<size_t>(i)] = 0.5f * (planes[left][i] + planes[right][i]);
      }
      return {mono_, front_};
    }
    if (channels < 1) {
      std::fill(mono_.begin(), mono_.end(), 0.0f);
      return {mono_, {}};
    }
    // The first channel's share set, the others' added: the sum as from zero, a pass fewer.
    const float weight = 1.0f / static_cast<float>(channels);
    float* __restrict const mono = mono_.data();
    for (int i = 0; i < count; ++i) mono[i] = weight * planes[0][i];
    for (int channel = 1; channel < channels; ++channel) {
      const float* __restrict const samples = planes[channel];
      for (int i = 0; i < count; ++i) mono[i] += weight * samples[i];
    }
    return {mono_, {}};
  }

 private:
  // The frame's samples as planar floats: as they come from most decoders, converted otherwise
  // (at the same rate and layout, which keeps no state from one frame to the next).
  const float* const* PlanarFloat(const AVFrame& frame) {
    if (frame.format == AV_SAMPLE_FMT_FLTP) {
      return reinterpret_cast<const float* const*>(frame.extended_data);
    }
    const int channels = frame.ch_layout.nb_channels;
    if (!converter_ || converter_format_ != frame.format ||
        av_channel_layout_compare(&converter_layout_, &frame.ch_layout) != 0 ||
        converter_rate_ != frame.sample_rate) {
      SwrContext* raw = nullptr;
      // This FFmpeg takes the layouts by plain pointers, and only reads them.
      AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
      if (swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, layout,
                              static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                              nullptr) < 0) {
        throw FilmError("the film's sound cannot be converted");
      }
      converter_.reset(raw);
      if (swr_init(raw) < 0) throw FilmError("the film's sound cannot be converted");
      converter_format_ = frame.format;
      converter_rate_ = frame.sample_rate;
      av_channel_layout_uninit(&converter_layout_);
      av_channel_layout_copy(&converter_layout_, &frame.ch_layout);
    }
    planes_.resize(static_cast<size_t>(channels));
    plane_pointers_.resize(static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
      planes_[static_cast<size_t>(channel)].resize(static_cast<size_t>(frame.nb_samples));
      plane_pointers_[static_cast<size_t>(channel)] = planes_[static_cast<size_t>(channel)].data();
    }
    if (swr_convert(converter_.get(), reinterpret_cast<uint8_t**>(plane_pointers_.data()),
                    frame.nb_samples, const_cast<const uint8_t**>(frame.extended_data),
                    frame.nb_samples) != frame.nb_samples) {
      throw FilmError("the film's sound cannot be converted");
    }
    return plane_pointers_.data();
  }

  std::vector<float> mono_;
  std::vector<float> front_;
  Resampler converter_;
  int converter_format_ = -1;
  int converter_rate_ = 0;
  AVChannelLayout converter_layout_{};
  std::vector<std::vector<float>> planes_;
  std::vector<float*> plane_pointers_;
};

// Lays decoded samples on the slice grid and hands on whole slices [first, last).
class SliceCollector {
 public:
  SliceCollector(int sample_rate, int64_t first, int64_t last, SliceReceiver& receiver, int decoder,
                 std::atomic<int64_t>& slices_done)
      : sample_rate_(sample_rate),
        slice_(first),
        last_(last),
        next_sample_(SliceBegin(first, sample_rate)),
        receiver_(receiver),
        decoder_(decoder),
        slices_done_(slices_done) {
    StartFrame();
  }

  bool done() const { return slice_ >= last_; }

  // Takes `listened`, of which the first samples are sample `position` of the sound. Samples
  // before the next one wanted (a decoder settling, an overlap) are passed over; a gap is
  // silence. The front pair, where there is one, goes along with the samples.
  void Take(int64_t position, Listened listened) {
    if (position > next_sample_ + int64_t{kLongestGapSeconds} * sample_rate_) {
      position = next_sample_;
    }
    const bool front = !listened.front_pair.empty();
    while (!done() && position > next_sample_) {
      const std::vector<float> silence(
          static_cast<size_t>(std::min(position - next_sample_, Room())), 0.0f);
      Append({silence, front ? std::span<const float>(silence) : std::span<const float>()});
    }
    const int64_t skipped = next_sample_ - position;
    if (skipped >= static_cast<int64_t>(listened.samples.size())) return;
    const auto from = static_cast<size_t>(std::max<int64_t>(skipped, 0));
    listened.samples = listened.samples.subspan(from);
    if (front) listened.front_pair = listened.front_pair.subspan(from);
    while (!done() && !listened.samples.empty()) {
      const size_t taken = std::min(listened.samples.size(), static_cast<size_t>(Room()));
      Append({listened.samples.first(taken),
              front ? listened.front_pair.first(taken) : std::span<const float>()});
      listened.samples = listened.samples.subspan(taken);
      if (front) listened.front_pair = listened.front_pair.subspan(taken);
    }
  }

 private:
  int64_t Room() const {
    return SliceBegin(slice_ + 1, sample_rate_) - SliceBegin(slice_, sample_rate_) -
           static_cast<int64_t>(buffer_.size());
  }

  void StartFrame() {
    const auto size = static_cast<size_t>(SliceBegin(slice_ + 1, sample_rate_) -
                                          SliceBegin(slice_, sample_rate_));
    buffer_.clear();
    buffer_.reserve(size);
    front_.clear();
  }

  void Append(const Listened& listened) {
    buffer_.insert(buffer_.end(), listened.samples.begin(), listened.samples.end());
    front_.insert(front_.end(), listened.front_pair.begin(), listened.front_pair.end());
    next_sample_ += static_cast<int64_t>(listened.samples.size());
    if (Room() > 0) return;
    // A layout that changed within the slice has no front pair for all of it.
    const bool front = front_.size() == buffer_.size();
    receiver_.Slice(decoder_, slice_,
                    {buffer_, front ? std::span<const float>(front_) : std::span<const float>()});
    slices_done_.fetch_add(1, std::memory_order_relaxed);
    ++slice_;
    StartFrame();
  }

  int sample_rate_;
  int64_t slice_;
  int64_t last_;
  int64_t next_sample_;
  SliceReceiver& receiver_;
  int decoder_;
  std::atomic<int64_t>& slices_done_;
  std::vector<float> buffer_;
  std::vector<float> front_;  // the front pair's, where the sound has one
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_MIXDOWN_H_
