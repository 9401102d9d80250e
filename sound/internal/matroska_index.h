// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_MATROSKA_INDEX_H_
#define TARVEX_SOUND_INTERNAL_MATROSKA_INDEX_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "sound/internal/ffmpeg_objects.h"

namespace tarvex::sound::internal {

// Where each block of the film's subtitle streams lies, as a Matroska film's index (its Cues)
// names them: their muxers index every subtitle block, with its place in its cluster, for a
// player to find a cue when it seeks. FFmpeg's reader of Matroska goes through every cluster,
// picture and sound too, to pass over what is discarded: 1.5 GB read for 115 blocks of a few
// hundred bytes. Read through the index, they are 115 small reads.
struct IndexedBlock {
  int stream = 0;      // the film's own index of the stream
  uint64_t track = 0;  // and its track's number
  int64_t cluster = 0;
  int64_t offset = 0;  // in the cluster's contents
  int64_t time = 0;    // as the index says, in the stream's time base
};

// The film's index of them: where its segment's contents start, and their blocks.
struct SubtitleIndex {
  int64_t segment = 0;
  std::vector<IndexedBlock> blocks;
  // The length of a block whose group does not say, in each stream's time base, by the film's
  // own index of the stream; 0 where its track gives none.
  std::vector<int64_t> default_duration;
  // Whether each stream's frames are compressed by zlib, as a muxer of Matroska compresses a
  // disc's pictures unless told not to.
  std::vector<bool> deflated;
};

// The blocks of `streams` (the film's own indexes of them), in the order they lie in the film;
// none where the film is not Matroska or where its index will not do: it names no block of one
// of them, or the film's tracks are not the streams FFmpeg found, or one of them is encrypted or
// compressed otherwise than by zlib, or of a form whose blocks FFmpeg's reader changes. Nothing is
// read but the film's head and index.
std::optional<SubtitleIndex> IndexSubtitles(const std::filesystem::path& path,
                                            const AVFormatContext& film,
                                            const std::vector<int>& streams);

// The blocks read, each handed to `take` as the packet FFmpeg's reader would make of it. False,
// at the first block that is not where the index says (another track's, or of another time, or
// laced, or whose frame does not inflate), whatever was handed over so far: the film is then to
// be read through.
bool ReadIndexedBlocks(const std::filesystem::path& path, const SubtitleIndex& index,
                       const std::function<void(AVPacket&)>& take);

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_MATROSKA_INDEX_H_
