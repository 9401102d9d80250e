// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_CHUNKS_H_
#define TARVEX_SOUND_INTERNAL_CHUNKS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sound/internal/ffmpeg_objects.h"
#include "sound/internal/film_stream.h"
#include "sound/internal/slices.h"

namespace tarvex::sound::internal {

// A decoder that starts in the middle of the sound needs a moment of it before it gives what
// decoding from the start gives: one codec frame of overlap for most codecs, a few for MP3's bit
// reservoir and Opus's pre-roll, more where state is carried on from frame to frame (the
// predictors of AAC's main profile, the band replication of its high-efficiency ones). A second
// covers them all with room.
inline constexpr int kSettlingSeconds = 1;
// AC-3's, E-AC-3's and plain (low-complexity) AAC's frames lean on the frame before alone, for
// its half of their overlap: a few frames are room enough. At their bit rates a chunk holds ten
// to thirty seconds, and a second to settle on each was a tenth of AC-3's decoding.
inline constexpr int64_t kSettlingFrameSamples = 8 * 1'536;  // eight of their longest frames

// How far before its first slice a chunk's decoder starts, in the stream's stamps.
inline int64_t SettlingStamps(const StreamReader& reader) {
  const AVCodecParameters& sound = *reader.stream().codecpar;
  const bool leans_on_one_frame =
      sound.codec_id == AV_CODEC_ID_AC3 || sound.codec_id == AV_CODEC_ID_EAC3 ||
      (sound.codec_id == AV_CODEC_ID_AAC && sound.profile == FF_PROFILE_AAC_LOW);
  if (leans_on_one_frame && sound.sample_rate > 0) {
    return av_rescale_q(kSettlingFrameSamples, {1, sound.sample_rate}, reader.stream().time_base);
  }
  return reader.StampsIn(kSettlingSeconds);
}

// What a decoder reads of a packet besides its data, and where that data lies among its chunk's
// bytes. The rare packet with side data (samples to drop at the sound's start or end, new
// parameters) keeps it in a packet of its own, with no data, shared by the chunks it is in.
struct ChunkPacket {
  int64_t pts = AV_NOPTS_VALUE;
  int64_t dts = AV_NOPTS_VALUE;
  int64_t duration = 0;
  size_t offset = 0;
  int size = 0;
  int flags = 0;
  std::shared_ptr<const AVPacket> side_data;
};

inline int64_t StampOf(const ChunkPacket& packet) {
  return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

inline std::shared_ptr<const AVPacket> SideDataOf(const AVPacket& packet) {
  if (packet.side_data_elems == 0) return nullptr;
  Packet holder(av_packet_alloc());
  if (!holder || av_packet_copy_props(holder.get(), &packet) < 0) throw std::bad_alloc();
  return std::shared_ptr<const AVPacket>(holder.release(), [](const AVPacket* held) {
    AVPacket* freed = const_cast<AVPacket*>(held);
    av_packet_free(&freed);
  });
}

// A stretch of the stream for one decoder: the slices it hands on, [first, last), and its
// packets, from the settling time before its first slice's time (those the decoder settles on)
// to as long past the packet that starts the next chunk. The packets' data lies end to end in one
// buffer: a packet of sound is a few hundred bytes, and held each as FFmpeg's own packet and
// buffer it took nearly as much again, in five allocations a packet on the reader's thread
// (docs/speed.md has what each cost). A chunk's packets are let go together, at its end: one by
// one, the decoders' frees met the reader's allocations.
//
// The decoder is handed the packets in the buffer itself, not a copy (ChunkDecoder): a copy of
// each, as FFmpeg makes of data it is not given to keep, took a twentieth of a match's processor
// time in allocations, copies and frees. A decoder may read a little past a packet's end, as fast
// bit readers do; past each packet but the last lie the next one's bytes, and past the last the
// zeros that always end the buffer.
struct Chunk {
  int64_t first = 0;
  int64_t last = INT64_MAX;
  std::vector<ChunkPacket> packets;
  std::vector<uint8_t> bytes;  // the packets' data, then kBytesPastTheEnd zeros
  size_t own_bytes = 0;        // of the packets from its first slice on, by which it is cut

  static constexpr size_t kBytesPastTheEnd = AV_INPUT_BUFFER_PADDING_SIZE;

  void Add(ChunkPacket packet, const uint8_t* data) {
    if (bytes.empty()) bytes.assign(kBytesPastTheEnd, 0);
    packet.offset = bytes.size() - kBytesPastTheEnd;
    if (packet.size > 0) {
      bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(packet.offset), data, data + packet.size);
    }
    packets.push_back(std::move(packet));
  }
  const uint8_t* DataOf(const ChunkPacket& packet) const { return bytes.data() + packet.offset; }
};

// A chunk's buffer is reserved at its start for the bytes it is expected to hold: at most these,
// where the chunking names no bytes to cut at (a test's, cutting by slices alone).
inline constexpr size_t kMostBytesExpected = size_t{8} << 20;
// The step in which it is reserved.
inline constexpr size_t kRoomStep = size_t{64} << 10;

// Cuts the stream into chunks as it is read: a new chunk starts at a stamped packet once the
// chunk before has its slices or its bytes, and takes with it a copy of the packets of the
// settling time before; the chunk before takes those of as long after, so that its decoder gives
// all of its last slice, whatever it holds back. Packets without a stamp (some containers stamp
// only the first of a few) go with the packet before them.
class Chunker {
 public:
  Chunker(const StreamReader& reader, const Chunking& chunking)
      : reader_(reader), chunking_(chunking), settling_(SettlingStamps(reader)) {}

  // Adds a copy of `packet`; the chunks that have all their packets now are put in `ready`.
  void Add(const AVPacket& packet, std::vector<Chunk>& ready) {
    ready.clear();
    const int64_t stamp = StampOf(packet);
    if (stamp != AV_NOPTS_VALUE) {
      while (!closing_.empty() && closing_.front().until <= stamp) {
        last_bytes_ = closing_.front().chunk.bytes.size();
        ready.push_back(std::move(closing_.front().chunk));
        closing_.pop_front();
      }
      const int64_t slice = reader_.SliceAt(stamp);
      if (!current_.packets.empty() && slice > current_.first &&
          (slice - current_.first >= chunking_.slices || current_.own_bytes >= chunking_.bytes)) {
        Cut(slice, stamp);
      }
      while (recent_ < current_.packets.size() &&
             StampOf(current_.packets[recent_]) < stamp - settling_) {
        ++recent_;
      }
    }
    const ChunkPacket facts{packet.pts,  packet.dts,   packet.duration,   0,
                            packet.size, packet.flags, SideDataOf(packet)};
    for (Closing& closing : closing_) closing.chunk.Add(facts, packet.data);
    current_.Add(facts, packet.data);
    current_.own_bytes += static_cast<size_t>(packet.size);
  }

  // The chunks not yet ready, at the end of the stream: the last runs to the end of the sound.
  std::vector<Chunk> Finish() {
    std::vector<Chunk> rest;
    for (Closing& closing : closing_) rest.push_back(std::move(closing.chunk));
    closing_.clear();
    rest.push_back(std::move(current_));
    return rest;
  }

 private:
  struct Closing {
    Chunk chunk;
    int64_t until;  // the stamp from which it takes no more packets
  };

  // Ends the current chunk just before the slice `slice`, at whose start the packet stamped
  // `stamp` lies: the next one starts there, with the packets of the settling time before, which
  // are the last ones read.
  void Cut(int64_t slice, int64_t stamp) {
    Chunk next;
    next.first = slice;
    // Room for as many bytes as the last whole chunk held, and a sixteenth more, so that the
    // buffer is seldom grown, which would take it to twice what it holds: the chunks of a stream
    // are much alike, cut at the same bytes or the same length. Before a chunk is whole, room
    // for the bytes a chunk is cut at and an eighth more (but for a chunking that does not cut
    // by bytes).
    const size_t expected = last_bytes_ > 0 ? last_bytes_ + last_bytes_ / 16
                                            : std::min(chunking_.bytes, kMostBytesExpected) / 8 * 9;
    // In whole steps, so that a chunk's buffer fits in the place of one let go before it.
    next.bytes.reserve((expected / kRoomStep + 1) * kRoomStep);
    for (size_t i = recent_; i < current_.packets.size(); ++i) {
      next.Add(current_.packets[i], current_.DataOf(current_.packets[i]));
    }
    current_.last = slice;
    closing_.push_back({std::move(current_), stamp + settling_});
    current_ = std::move(next);
    recent_ = 0;
  }

  const StreamReader& reader_;
  Chunking chunking_;
  int64_t settling_;  // in stamps
  Chunk current_;
  std::deque<Closing> closing_;  // ended, taking the packets of the settling time after
  // The first of the current chunk's packets read in the last settling time, by stamp: the
  // current chunk holds them all, since it starts with as long before its own first packet.
  size_t recent_ = 0;
  size_t last_bytes_ = 0;  // in the last chunk that was whole
};

// The chunks read and not yet taken by a decoder: a few, so that memory stays flat however long
// the film. A decoder that finds none waits for the reader, which reads a chunk in well under a
// millisecond, while decoding it takes a good part of a second.
inline constexpr size_t kQueuedChunks = 2;

class ChunkQueue {
 public:
  explicit ChunkQueue(size_t room) : room_(room) {}

  // False where the work has been stopped.
  bool Put(Chunk chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || chunks_.size() < room_; });
    if (stopped_) return false;
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
  }

  // The next chunk; none once the reader has put its last, or the work has been stopped.
  std::optional<Chunk> Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || ended_ || !chunks_.empty(); });
    if (stopped_ || chunks_.empty()) return std::nullopt;
    Chunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    changed_.notify_all();
    return chunk;
  }

  // The reader has put its last chunk.
  void End() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Stops the work where it is, keeping the first failure for Rethrow().
  void Stop(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    stopped_ = true;
    changed_.notify_all();
  }
  // Once every thread is done with the queue.
  void Rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  size_t room_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
  bool ended_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_CHUNKS_H_
