// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/matroska_index.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>

namespace tarvex::sound::internal {
namespace {

// The elements read, by their IDs.
constexpr uint32_t kEbml = 0x1A45DFA3;
// IDs keep their length marker here, the form in which Number(true) returns them, so they compare
// directly: 0xAE takes one byte, 0x4DBB two, 0x2AD7B1 three and 0x18538067 four.
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kTrackTimestampScale = 0x23314F;
constexpr uint32_t kContentEncodings = 0x6D80;
constexpr uint32_t kContentEncoding = 0x6240;
constexpr uint32_t kContentEncodingScope = 0x5032;
constexpr uint32_t kContentEncodingType = 0x5033;
constexpr uint32_t kContentCompression = 0x5034;
constexpr uint32_t kContentCompAlgo = 0x4254;
constexpr uint32_t kContentCompSettings = 0x4255;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kBlockDuration = 0x9B;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kCuePoint = 0xBB;
constexpr uint32_t kCueTime = 0xB3;
constexpr uint32_t kCueTrackPositions = 0xB7;
constexpr uint32_t kCueTrack = 0xF7;
constexpr uint32_t kCueClusterPosition = 0xF1;
constexpr uint32_t kCueRelativePosition = 0xF0;

constexpr int64_t kDefaultTimestampScale = 1'000'000;  // nanoseconds: a millisecond
// No element the index is read from is this long; a longer one is a damaged film.
constexpr int64_t kLongestHeadElement = 64 << 20;
// Nor does a subtitle's frame inflate to more.
constexpr size_t kLongestFrame = 64 << 20;

struct IoCloser {
  void operator()(AVIOContext* io) const { avio_closep(&io); }
};
using Io = std::unique_ptr<AVIOContext, IoCloser>;

// Opens the file anew, apart from the AVFormatContext's own reader, so that the seeks made here do
// not move the demuxer's place. An empty Io means the file could not be opened; callers answer
// that with no index or with false.
Io OpenIo(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();  // FFmpeg takes UTF-8 names on every system
  AVIOContext* io = nullptr;
  if (avio_open(&io, reinterpret_cast<const char*>(name.c_str()), AVIO_FLAG_READ) < 0) return {};
  return Io(io);
}

// An element: its ID, where its contents start, and their size where it is told.
struct Element {
  uint32_t id = 0;
  int64_t data = 0;
  std::optional<int64_t> size;
  // Where the size is unknown this is the start of the contents, not their end, so a caller must
  // check `size` before it steps past the element or bounds anything by it.
  int64_t End() const { return data + size.value_or(0); }
};

// The file read as EBML, the elements' tree of Matroska, through FFmpeg's own reader of files.
class Ebml {
 public:
  // avio_size gives a negative number where the length cannot be told; At() then skips its check
  // against the length and relies on the seek and the reads to fail.
  explicit Ebml(AVIOContext& io) : io_(io), length_(avio_size(&io)) {}

  // The element that starts at `at`; none where there is none to read there.
  std::optional<Element> At(int64_t at) {
    if (at < 0 || (length_ >= 0 && at >= length_) || avio_seek(&io_, at, SEEK_SET) < 0) {
      return std::nullopt;
    }
    // The ID and the size lie back to back, so the order of these two reads matters, and the place
    // after them is where the contents start.
    const std::optional<uint64_t> id = Number(true);
    const std::optional<uint64_t> size = id ? Number(false) : std::nullopt;
    if (!size || *id > UINT32_MAX) return std::nullopt;
    Element element{static_cast<uint32_t>(*id), avio_tell(&io_), std::nullopt};
    if (*size != kUnknownSize) {
      // Keeps data + size within int64_t, so that End() cannot overflow on a damaged size.
      if (*size > static_cast<uint64_t>(INT64_MAX - element.data)) return std::nullopt;
      element.size = static_cast<int64_t>(*size);
    }
    return element;
  }

  // An unsigned element's value.
  std::optional<uint64_t> Unsigned(const Element& element) {
    // More than 8 bytes would not fit the value. An element of no bytes is accepted and reads as
    // 0.
    if (!element.size || *element.size > 8 || avio_seek(&io_, element.data, SEEK_SET) < 0) {
      return std::nullopt;
    }
    uint64_t value = 0;
    // The bytes come highest first: 0F 42 40 gives 0x0F4240, which is 1,000,000.
    for (int64_t i = 0; i < *element.size; ++i) value = value << 8 | avio_r8(&io_);
    // avio_r8 returns 0 at the end of the file, so only this flag tells a value cut short from one
    // with real zero bytes.
    if (io_.eof_reached) return std::nullopt;
    return value;
  }

  // An element's contents, where it is not longer than `longest`.
  bool Contents(const Element& element, int64_t longest, std::vector<uint8_t>& out) {
    // The limit is checked before the buffer is resized, so a damaged size does not become a huge
    // allocation. It must also stay within an int, which the read below takes.
    if (!element.size || *element.size > longest || avio_seek(&io_, element.data, SEEK_SET) < 0) {
      return false;
    }
    out.resize(static_cast<size_t>(*element.size));
    return out.empty() || avio_read(&io_, out.data(), static_cast<int>(out.size())) ==
                              static_cast<int>(out.size());
  }

  // Each child of `parent`, in its order, to `visit`, which returns false to stop. False where
  // one cannot be read.
  template <typename Visit>
  bool Children(const Element& parent, Visit visit) {
    // Without a size there is no end to walk to, so an element of unknown size counts as
    // unreadable, even where its first children could be read.
    if (!parent.size) return false;
    for (int64_t at = parent.data; at < parent.End();) {
      const std::optional<Element> child = At(at);
      // A child must have a known size and end within its parent: the first is needed to find the
      // next child, the second keeps a damaged size from leading the walk out of the parent.
      if (!child || !child->size || child->End() > parent.End()) return false;
      // A stop asked for by `visit` still returns true. A visitor that stops because it found
      // something wrong must record that in a variable of its own, as Index does with `complete`.
      if (!visit(*child)) return true;
      // The next place is computed from the child and At() seeks to it, so `visit` is free to move
      // the reader, as Unsigned, Contents and a nested Children do.
      at = child->End();
    }
    return true;
  }

  int64_t length() const { return length_; }

 private:
  // No real size can equal this: a size of 8 bytes spends its first byte on the marker and so has
  // at most 56 bits of value.
  static constexpr uint64_t kUnknownSize = ~uint64_t{0};

  // A variable-length number: an ID with its marker bit, a size without it (all ones: unknown).
  std::optional<uint64_t> Number(bool id) {
    const int first = avio_r8(&io_);
    if (io_.eof_reached || first == 0) return std::nullopt;
    // The zero bits before the first one bit tell how many bytes follow: 0x1A is 00011010, three
    // zeros, so the number is 4 bytes long. A first byte of 0 has no marker and was refused above.
    const int length = std::countl_zero(static_cast<uint8_t>(first)) + 1;
    if (id && length > 4) return std::nullopt;
    // For a size the mask drops the marker: 41 02 has length 2 and mask 0x3F, so the value starts
    // as 1 and ends as 1 << 8 | 2 = 258. An ID keeps its first byte whole.
    uint64_t value = id ? first : first & (0xFF >> length);
    // The single byte FF leaves 0x7F, equal to its mask, and so is an unknown size; a longer
    // number must also have FF in each byte after the first.
    bool all_ones = value == static_cast<uint64_t>(0xFF >> length);
    for (int i = 1; i < length; ++i) {
      const int next = avio_r8(&io_);
      all_ones = all_ones && next == 0xFF;
      value = value << 8 | static_cast<uint64_t>(next);
    }
    if (io_.eof_reached) return std::nullopt;
    return !id && all_ones ? kUnknownSize : value;
  }

  AVIOContext& io_;
  int64_t length_;
};

// The forms whose blocks FFmpeg's reader of Matroska hands on as they are.
bool KeptAsItIs(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
    case AV_CODEC_ID_DVD_SUBTITLE:
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
      return true;
    default:
      return false;
  }
}

// A track as its entry describes it.
struct Track {
  uint64_t number = 0;
  uint64_t type = 0;
  uint64_t default_duration = 0;  // nanoseconds
  bool plain = true;              // of no encoding but zlib's, nor of its own timestamp scale
  // Set by ReadEncodings only where the track stays plain, so it has a meaning only together with
  // `plain`.
  bool deflated = false;
};

// A track's encodings: none, or its frames compressed by zlib alone (the algorithm 0, which is
// what an encoding says when it says none; a compression's settings are for the stripping of
// a header, another algorithm). Any other, or encryption, and the track is not plain.
void ReadEncodings(Ebml& ebml, const Element& encodings, Track& track) {
  int count = 0;
  bool zlib = true;
  const bool read = ebml.Children(encodings, [&](const Element& encoding) {
    if (encoding.id != kContentEncoding) return true;
    ++count;
    // These starting values are the ones that hold when the encoding leaves the field out.
    uint64_t scope = 1;
    uint64_t type = 0;
    bool compressed = false;
    ebml.Children(encoding, [&](const Element& field) {
      // A field that is there but cannot be read takes a value that fails the test below (scope 0,
      // type 1, algorithm 1), so a damaged encoding makes the track not plain instead of passing
      // for the default.
      if (field.id == kContentEncodingScope) scope = ebml.Unsigned(field).value_or(0);
      if (field.id == kContentEncodingType) type = ebml.Unsigned(field).value_or(1);
      if (field.id == kContentCompression) {
        compressed = true;
        ebml.Children(field, [&](const Element& setting) {
          if (setting.id == kContentCompAlgo && ebml.Unsigned(setting).value_or(1) != 0) {
            zlib = false;
          }
          if (setting.id == kContentCompSettings) zlib = false;
          return true;
        });
      }
      return true;
    });
    // Its frames compressed, and nothing else of the track (its private data alone) or more.
    zlib = zlib && type == 0 && compressed && scope == 1;
    return true;
  });
  // With no encoding counted the track stays plain and not deflated. Two encodings are refused
  // even if both are zlib, since Inflate undoes a single layer.
  if (!read || count > 1 || (count == 1 && !zlib)) {
    track.plain = false;
  } else {
    track.deflated = count == 1;
  }
}

// A frame compressed by zlib, inflated; none where it does not inflate.
bool Inflate(const uint8_t* frame, size_t size, std::vector<uint8_t>& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
  // A first guess, grown below when it fills: a frame of 100 bytes starts with 1024 bytes of room,
  // one of 1000 with 4000.
  out.resize(std::max<size_t>(size * 4, 1024));
  stream.next_in = const_cast<Bytef*>(frame);
  stream.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    // The output is full and the stream has not ended. At the limit the loop breaks with the
    // status still Z_OK, which the return below turns into false.
    if (stream.total_out == out.size()) {
      if (out.size() >= kLongestFrame) break;
      out.resize(std::min(out.size() * 2, kLongestFrame));
    }
    // Set anew on each round, because the resize may have moved the buffer.
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    // Input that runs out early makes this return Z_BUF_ERROR, and damaged input another error;
    // either ends the loop.
    status = inflate(&stream, Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  // Only a stream that reached its own end counts, so a partly inflated frame is reported as a
  // failure though `out` holds its bytes.
  return status == Z_STREAM_END;
}

bool SameKind(uint64_t type, AVMediaType kind) {
  return (type == 1 && kind == AVMEDIA_TYPE_VIDEO) || (type == 2 && kind == AVMEDIA_TYPE_AUDIO) ||
         (type == 0x11 && kind == AVMEDIA_TYPE_SUBTITLE);
}

// The segment's contents' start, where the file is a Matroska (or WebM) file of one segment.
std::optional<Element> SegmentOf(Ebml& ebml) {
  // The EBML header must be the file's first element, with a known size, and the segment must
  // follow it directly. The segment's own size may be unknown; Index handles that.
  const std::optional<Element> head = ebml.At(0);
  if (!head || head->id != kEbml || !head->size) return std::nullopt;
  const std::optional<Element> segment = ebml.At(head->End());
  if (!segment || segment->id != kSegment) return std::nullopt;
  return segment;
}

// Builds the index in full or gives none: a part that is missing, unreadable or at odds with
// FFmpeg's view of the film ends in nullopt, so a caller never gets a partial index. It reads the
// head and the cues, and of a cluster no more than its ID and size.
std::optional<SubtitleIndex> Index(const std::filesystem::path& path, const AVFormatContext& film,
                                   const std::vector<int>& streams) {
  // FFmpeg names this demuxer by a list that starts with "matroska" and goes on to WebM, so only
  // the first 8 characters are compared.
  if (film.iformat == nullptr || std::strncmp(film.iformat->name, "matroska", 8) != 0) {
    return std::nullopt;
  }
  for (const int stream : streams) {
    // One stream of another form refuses the index for the whole request, not for that stream
    // alone.
    if (!KeptAsItIs(film.streams[stream]->codecpar->codec_id)) return std::nullopt;
  }
  const Io io = OpenIo(path);
  if (!io) return std::nullopt;
  Ebml ebml(*io);
  const std::optional<Element> segment = SegmentOf(ebml);
  if (!segment) return std::nullopt;
  const int64_t contents = segment->data;
  // A segment of unknown size is taken to run to the end of the file. If that length is unknown
  // too, `end` is negative, the loop below does not run and there is no index.
  const int64_t end = segment->size ? segment->End() : ebml.length();

  // The segment's parts: its info and tracks before its clusters, and its index, found where
  // its table of contents says, or else after the clusters.
  std::optional<Element> info;
  std::optional<Element> tracks;
  std::optional<Element> cues;
  std::optional<int64_t> cues_at;
  for (int64_t at = contents; at < end && !cues;) {
    const std::optional<Element> element = ebml.At(at);
    // The walk steps by sizes, so a cluster of unknown size met before the cues are found ends it.
    if (!element || !element->size) return std::nullopt;
    if (element->id == kInfo) info = element;
    if (element->id == kTracks) tracks = element;
    if (element->id == kCues) cues = element;
    if (element->id == kSeekHead) {
      const bool read = ebml.Children(*element, [&](const Element& seek) {
        if (seek.id != kSeek) return true;
        std::optional<uint64_t> id;
        std::optional<uint64_t> position;
        ebml.Children(seek, [&](const Element& field) {
          if (field.id == kSeekId) id = ebml.Unsigned(field);
          if (field.id == kSeekPosition) position = ebml.Unsigned(field);
          return true;
        });
        // The position counts from the start of the segment's contents, not of the file: with
        // contents at 52, a position of 1000 means byte 1052. The check comes before the cast so
        // that a huge value does not turn negative.
        if (id == kCues && position && *position < static_cast<uint64_t>(end)) {
          cues_at = contents + static_cast<int64_t>(*position);
        }
        return true;
      });
      if (!read) return std::nullopt;
    }
    // From the first cluster on, the walk may jump to the cues, but only once the info, the tracks
    // and the place of the cues are known. Otherwise it goes on from cluster to cluster by their
    // sizes until it meets the cues.
    if (element->id == kCluster && info && tracks && cues_at) {
      cues = ebml.At(*cues_at);
      // The table of contents may be wrong, so the element found there must really be the cues.
      if (!cues || cues->id != kCues) return std::nullopt;
      break;
    }
    at = element->End();
  }
  if (!info || !tracks || !cues) return std::nullopt;

  uint64_t scale = kDefaultTimestampScale;
  ebml.Children(*info, [&](const Element& field) {
    // A scale that cannot be read becomes 0 and is refused below, while one left out keeps the
    // default.
    if (field.id == kTimestampScale) scale = ebml.Unsigned(field).value_or(0);
    return true;
  });
  // The scale is later a divisor and is cast to int, so it must be neither 0 nor beyond int's
  // range.
  if (scale == 0 || scale > 1'000'000'000) return std::nullopt;

  // The tracks, which FFmpeg made streams of in their order, after which come the attachments.
  std::vector<Track> entries;
  const bool tracks_read = ebml.Children(*tracks, [&](const Element& entry) {
    if (entry.id != kTrackEntry) return true;
    Track track;
    ebml.Children(entry, [&](const Element& field) {
      if (field.id == kTrackNumber) track.number = ebml.Unsigned(field).value_or(0);
      if (field.id == kTrackType) track.type = ebml.Unsigned(field).value_or(0);
      if (field.id == kDefaultDuration) track.default_duration = ebml.Unsigned(field).value_or(0);
      if (field.id == kContentEncodings) ReadEncodings(ebml, field, track);
      // The element's presence is enough, whatever its value: block times would no longer be
      // certain to count in the film's scale.
      if (field.id == kTrackTimestampScale) track.plain = false;
      return true;
    });
    // Kept even for tracks nobody asked for or that are not plain, since entries are paired with
    // streams by their position in the list.
    entries.push_back(track);
    return true;
  });
  if (!tracks_read) return std::nullopt;
  // The k-th entry belongs to stream kept[k]. With streams of video, audio, subtitle and
  // attachment, `kept` is 0, 1, 2 and there must be three entries.
  std::vector<int> kept;
  for (unsigned i = 0; i < film.nb_streams; ++i) {
    if (film.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) {
      kept.push_back(static_cast<int>(i));
    }
  }
  if (kept.size() != entries.size()) return std::nullopt;
  std::map<uint64_t, int> stream_of_track;
  SubtitleIndex index;
  index.segment = contents;
  // Sized for all of the film's streams, not just the chosen ones, because ReadIndexedBlocks looks
  // both lists up by stream index.
  index.default_duration.assign(film.nb_streams, 0);
  index.deflated.assign(film.nb_streams, false);
  for (size_t k = 0; k < entries.size(); ++k) {
    const AVStream& stream = *film.streams[kept[k]];
    // Checked for unwanted tracks too: a single mismatch shows that the pairing by position has
    // slipped, and then no pair can be relied on.
    if (!SameKind(entries[k].type, stream.codecpar->codec_type)) return std::nullopt;
    if (std::find(streams.begin(), streams.end(), kept[k]) == streams.end()) continue;
    // The stream's time is the index's: FFmpeg's time base for a track is the timestamp scale.
    if (!entries[k].plain ||
        av_cmp_q(stream.time_base, av_make_q(static_cast<int>(scale), 1'000'000'000)) != 0) {
      // The time bases are compared by value, so a stream at 1/1000 agrees with a scale of
      // 1,000,000. Cue times can then serve as the stream's timestamps unchanged: 61,500 is 61.5
      // seconds.
      return std::nullopt;
    }
    stream_of_track[entries[k].number] = kept[k];
    // From nanoseconds to ticks of the scale, rounded down: 2,000,000,000 at a scale of 1,000,000
    // is 2000. A track without a default duration gets 0.
    index.default_duration[static_cast<size_t>(kept[k])] =
        static_cast<int64_t>(entries[k].default_duration / scale);
    index.deflated[static_cast<size_t>(kept[k])] = entries[k].deflated;
  }
  // The counts differ where a wanted stream has no entry, where one was asked for twice, or where
  // two wanted tracks share a number and so fell together in the map.
  if (stream_of_track.size() != streams.size()) return std::nullopt;

  // Each point of the index names, for some tracks, the cluster and the place in it of a block.
  bool complete = true;
  const bool cues_read = ebml.Children(*cues, [&](const Element& point) {
    if (point.id != kCuePoint) return true;
    std::optional<uint64_t> time;
    ebml.Children(point, [&](const Element& field) {
      // The time must come before the positions in its point, since each position is judged as it
      // is met; one met first leaves `time` empty and the index is given up.
      if (field.id == kCueTime) time = ebml.Unsigned(field);
      if (field.id != kCueTrackPositions) return true;
      std::optional<uint64_t> track;
      std::optional<uint64_t> cluster;
      std::optional<uint64_t> offset;
      ebml.Children(field, [&](const Element& position) {
        if (position.id == kCueTrack) track = ebml.Unsigned(position);
        if (position.id == kCueClusterPosition) cluster = ebml.Unsigned(position);
        if (position.id == kCueRelativePosition) offset = ebml.Unsigned(position);
        return true;
      });
      // Tracks not asked for are passed over before the checks below, so a video's cue without a
      // relative position does no harm.
      const auto stream = track ? stream_of_track.find(*track) : stream_of_track.end();
      if (stream == stream_of_track.end()) return true;
      if (!time || !cluster || !offset || *time > INT64_MAX || *cluster > INT64_MAX ||
          *offset > INT64_MAX) {
        complete = false;
        return false;
      }
      // The track's number and the time are kept beside the place so that ReadIndexedBlocks can
      // check them against the block it finds there.
      index.blocks.push_back({stream->second, *track, static_cast<int64_t>(*cluster),
                              static_cast<int64_t>(*offset), static_cast<int64_t>(*time)});
      return true;
    });
    return complete;
  });
  if (!cues_read || !complete) return std::nullopt;
  // In file order the reading goes forward, and the blocks of one cluster come together, so its
  // header is read once. The stream comes last to settle ties.
  std::sort(
      index.blocks.begin(), index.blocks.end(), [](const IndexedBlock& a, const IndexedBlock& b) {
        return std::tie(a.cluster, a.offset, a.stream) < std::tie(b.cluster, b.offset, b.stream);
      });
  // Relies on the sort, as std::unique compares neighbours only. Points naming the same place mean
  // one block, which must not be handed on twice; the entry with the lowest stream stays.
  index.blocks.erase(std::unique(index.blocks.begin(), index.blocks.end(),
                                 [](const IndexedBlock& a, const IndexedBlock& b) {
                                   return a.cluster == b.cluster && a.offset == b.offset;
                                 }),
                     index.blocks.end());
  // A wanted stream that the cues never name cannot be told from one that has no blocks, so the
  // index is refused rather than returned with that stream empty.
  for (const auto& [track, stream] : stream_of_track) {
    const int wanted = stream;
    if (std::none_of(index.blocks.begin(), index.blocks.end(),
                     [wanted](const IndexedBlock& block) { return block.stream == wanted; })) {
      return std::nullopt;
    }
  }
  return index;
}

// A block's track number, its time from its cluster's and its flags, then its frame.
struct BlockHead {
  uint64_t track = 0;
  int64_t time = 0;
  uint8_t flags = 0;
  size_t frame = 0;
};

// For the bytes 83 00 28 00 the track is 3, the time 40, the flags 0, and the frame starts at byte
// 4.
std::optional<BlockHead> HeadOf(const std::vector<uint8_t>& block) {
  if (block.empty() || block[0] == 0) return std::nullopt;
  const int length = std::countl_zero(block[0]) + 1;
  // Three bytes must follow the track number, two of time and one of flags. The frame after them
  // may be empty.
  if (length > 8 || block.size() < static_cast<size_t>(length) + 3) return std::nullopt;
  BlockHead head;
  head.track = block[0] & (0xFF >> length);
  for (int i = 1; i < length; ++i) head.track = head.track << 8 | block[static_cast<size_t>(i)];
  const size_t at = static_cast<size_t>(length);
  // The time is signed, so a block may lie before its cluster's time: FF F6 is 65,526 unsigned and
  // -10 here.
  head.time = static_cast<int16_t>(static_cast<uint16_t>(block[at] << 8 | block[at + 1]));
  head.flags = block[at + 2];
  head.frame = at + 3;
  return head;
}

}  // namespace

std::optional<SubtitleIndex> IndexSubtitles(const std::filesystem::path& path,
                                            const AVFormatContext& film,
                                            const std::vector<int>& streams) {
  // With no streams wanted, Index could succeed with an empty list of blocks, which would look
  // like a film whose subtitles were read.
  if (streams.empty()) return std::nullopt;
  return Index(path, film, streams);
}

// Hands on the blocks in the index's order, checking each against its entry. It can return false
// after `take` has already been given some packets, so a caller that falls back to another way of
// reading must discard those first.
bool ReadIndexedBlocks(const std::filesystem::path& path, const SubtitleIndex& index,
                       const std::function<void(AVPacket&)>& take) {
  const Io io = OpenIo(path);
  if (!io) return false;
  Ebml ebml(*io);
  const Packet packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  std::optional<int64_t> cluster_at;
  Element cluster;
  int64_t cluster_time = 0;
  std::vector<uint8_t> block;
  std::vector<uint8_t> inflated;
  for (const IndexedBlock& indexed : index.blocks) {
    // Holds for the first block too, as `cluster_at` is still empty. Later blocks of the same
    // cluster reuse its start and time.
    if (cluster_at != indexed.cluster) {
      const std::optional<Element> found = ebml.At(index.segment + indexed.cluster);
      if (!found || found->id != kCluster) return false;
      cluster = *found;
      std::optional<uint64_t> time;
      // The walk stops at the cluster's time or at its first block, so a cluster whose time does
      // not come before its blocks fails instead of being searched through.
      if (!ebml.Children(cluster,
                         [&](const Element& field) {
                           if (field.id == kTimestamp) time = ebml.Unsigned(field);
                           return !time && field.id != kSimpleBlock && field.id != kBlockGroup;
                         }) ||
          !time || *time > INT64_MAX) {
        return false;
      }
      cluster_at = indexed.cluster;
      cluster_time = static_cast<int64_t>(*time);
    }
    // The offset counts from the start of the cluster's contents, after its ID and size, and leads
    // to a SimpleBlock or a BlockGroup.
    const std::optional<Element> element = ebml.At(cluster.data + indexed.offset);
    if (!element || !element->size || (cluster.size && element->End() > cluster.End())) {
      return false;
    }
    // Fresh for each block, so that one without a duration, as a SimpleBlock is, takes its track's
    // default and not the last block's.
    std::optional<int64_t> duration;
    bool read = false;
    if (element->id == kSimpleBlock) {
      read = ebml.Contents(*element, kLongestHeadElement, block);
    } else if (element->id == kBlockGroup) {
      ebml.Children(*element, [&](const Element& field) {
        if (field.id == kBlock) read = ebml.Contents(field, kLongestHeadElement, block);
        if (field.id == kBlockDuration) {
          const std::optional<uint64_t> length = ebml.Unsigned(field);
          // Already in ticks of the scale, like the default duration, so it needs no conversion.
          if (length && *length <= INT64_MAX) duration = static_cast<int64_t>(*length);
        }
        return true;
      });
    }
    if (!read) return false;
    const std::optional<BlockHead> head = HeadOf(block);
    // Laced frames (flags 0x06) are never a subtitle's: a block of them is not the one indexed.
    if (!head || head->track != indexed.track || (head->flags & 0x06) != 0 ||
        cluster_time + head->time != indexed.time) {
      // A cluster at 60,000 with a block at +1500 must match a cue at 61,500. A mismatch means the
      // index does not describe this file, and reading on could pass off other data as a subtitle.
      return false;
    }
    const uint8_t* frame = block.data() + head->frame;
    size_t size = block.size() - head->frame;
    // From here `frame` and `size` describe the inflated bytes, which live in their own buffer
    // because the compressed ones are still being read from `block`.
    if (index.deflated[static_cast<size_t>(indexed.stream)]) {
      if (!Inflate(frame, size, inflated)) return false;
      frame = inflated.data();
      size = inflated.size();
    }
    // The one packet is used again for each block, so `take` must finish with its data, or hold a
    // reference of its own, before it returns.
    av_packet_unref(packet.get());
    // av_new_packet takes an int and adds the padding to it, so the sum has to fit.
    if (size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
      throw std::bad_alloc();
    }
    // An empty frame leaves `frame` just past the block's last byte, so nothing is copied from it.
    if (size > 0) std::memcpy(packet->data, frame, size);
    packet->stream_index = indexed.stream;
    // The cue's time is in the stream's time base, as Index made sure, and was just matched with
    // the block's own.
    packet->pts = packet->dts = indexed.time;
    packet->duration =
        duration.value_or(index.default_duration[static_cast<size_t>(indexed.stream)]);
    packet->flags |= AV_PKT_FLAG_KEY;
    take(*packet);
  }
  return true;
}

}  // namespace tarvex::sound::internal
