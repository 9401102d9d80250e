// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/film_subtitles.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "sound/internal/ffmpeg_objects.h"
#include "sound/internal/film_stream.h"
#include "sound/internal/matroska_index.h"
#include "sound/internal/picture_cues.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace tarvex::sound {
namespace {

// A cue whose packet says nothing of how long it shows, and after which nothing shows, is given
// this long: a match votes on where cues start, and a cue must only show for a while to count.
constexpr int64_t kUnendedCue = 2'000;

bool IsText(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_WEBVTT:
    case AV_CODEC_ID_MOV_TEXT:
      return true;
    default:
      return false;
  }
}

// An ASS event as a container carries it: "ReadOrder, Layer, Style, Name, MarginL, MarginR,
// MarginV, Effect, Text", its times in the packet's own. `field` from 0; the last runs to the end.
std::string_view AssField(std::string_view event, int field) {
  constexpr int kText = 8;
  size_t at = 0;
  for (int i = 0; i < field; ++i) {
    const size_t comma = event.find(',', at);
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
  const size_t end = field == kText ? event.size() : event.find(',', at);
  std::string_view value =
      event.substr(at, end == std::string_view::npos ? event.size() - at : end - at);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value;
}

// What a packet shows, and an ASS event's style: the text as the container holds it, none where
// it shows nothing (an MP4's timed text fills the gaps between cues with empty samples).
struct Shown {
  std::string text;
  std::string style;
};

Shown ShownBy(AVCodecID codec, const AVPacket& packet) {
  const std::string_view data(reinterpret_cast<const char*>(packet.data),
                              static_cast<size_t>(std::max(packet.size, 0)));
  switch (codec) {
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
      return {std::string(AssField(data, 8)), std::string(AssField(data, 2))};
    case AV_CODEC_ID_MOV_TEXT: {
      // Its text's length in two bytes, big-endian, then the text, then its style boxes.
      if (data.size() < 2) return {};
      const size_t length =
          (size_t{static_cast<unsigned char>(data[0])} << 8) | static_cast<unsigned char>(data[1]);
      return {std::string(data.substr(2, std::min(length, data.size() - 2))), {}};
    }
    default: {
      std::string_view text = data;
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      return {std::string(text), {}};
    }
  }
}

std::string LanguageOf(const AVStream& stream) {
  const AVDictionaryEntry* entry = av_dict_get(stream.metadata, "language", nullptr, 0);
  if (entry == nullptr || std::string_view(entry->value) == "und") return {};
  return entry->value;
}

// "0 (eng, subrip), 1 (ass)": the streams, for a message.
std::string Listed(const std::vector<FilmSubtitleStream>& streams) {
  std::string listed;
  for (const FilmSubtitleStream& stream : streams) {
    if (!listed.empty()) listed += ", ";
    listed += std::to_string(stream.number) + " (" +
              (stream.language.empty() ? "" : stream.language + ", ") + stream.codec + ")";
  }
  return listed;
}

// A stream being read: of text, its cues' starts and, where its packets say, ends, in the
// stream's time; of pictures, its decoder.
struct Reading {
  FilmSubtitleStream* stream = nullptr;
  const AVStream* in_film = nullptr;
  int64_t origin = 0;
  std::unique_ptr<internal::PictureCues> pictures;
};

// Where the cues' times count from, in FFmpeg's unit: the film's start, where its picture and
// sound start; a file of subtitles alone (a disc's pictures as they were taken from it) has
// nothing else to start, and its stamps are the times.
int64_t OriginOf(const AVFormatContext& film) {
  for (unsigned i = 0; i < film.nb_streams; ++i) {
    const AVMediaType type = film.streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
      return film.start_time == AV_NOPTS_VALUE ? 0 : film.start_time;
    }
  }
  return 0;
}

int64_t Millis(int64_t stamp, AVRational time_base) {
  return av_rescale_q(stamp, time_base, {1, 1000});
}

// Each cue ends where its packet says, or else where the next one starts.
void EndCues(std::vector<SubtitleCue>& cues, const std::vector<bool>& ended) {
  std::vector<size_t> order(cues.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&cues](size_t a, size_t b) { return cues[a].span.start < cues[b].span.start; });
  std::vector<SubtitleCue> sorted;
  sorted.reserve(cues.size());
  for (size_t k = 0; k < order.size(); ++k) {
    SubtitleCue cue = std::move(cues[order[k]]);
    if (!ended[order[k]]) {
      const int64_t next = k + 1 < order.size() ? cues[order[k + 1]].span.start : cue.span.start;
      cue.span.end = next > cue.span.start ? next : cue.span.start + kUnendedCue;
    }
    sorted.push_back(std::move(cue));
  }
  cues = std::move(sorted);
}

FilmSubtitles Read(const std::filesystem::path& path, std::optional<int> asked) {
  // What goes wrong is said in one line of ours (FilmError), never in FFmpeg's notes.
  av_log_set_level(AV_LOG_QUIET);
  internal::FormatContext film = internal::OpenFilm(path);
  FilmSubtitles found;
  found.default_audio_stream = internal::DefaultAudioStream(*film);
  std::vector<AVStream*> in_film;
  for (unsigned i = 0; i < film->nb_streams; ++i) {
    AVStream* const stream = film->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    FilmSubtitleStream described;
    described.number = static_cast<int>(found.streams.size());
    described.language = LanguageOf(*stream);
    described.codec = avcodec_get_name(stream->codecpar->codec_id);
    described.text = IsText(stream->codecpar->codec_id);
    described.pictures = internal::IsPictureSubtitles(stream->codecpar->codec_id);
    described.forced = (stream->disposition & AV_DISPOSITION_FORCED) != 0;
    found.streams.push_back(std::move(described));
    in_film.push_back(stream);
  }
  if (asked) {
    if (*asked < 0 || *asked >= static_cast<int>(found.streams.size())) {
      throw FilmError("the film has no subtitle stream " + std::to_string(*asked) +
                      (found.streams.empty()
                           ? std::string(" (it has none)")
                           : " (its subtitle streams are " + Listed(found.streams) + ")"));
    }
    const FilmSubtitleStream& chosen = found.streams[static_cast<size_t>(*asked)];
    if (!chosen.text && !chosen.pictures) {
      throw FilmError("the film's subtitle stream " + std::to_string(*asked) + " is in a form (" +
                      chosen.codec +
                      ") whose times are not read: only text, PGS, DVD and DVB streams are");
    }
  }

  // Only the streams read are taken from the container; every other, its picture and sound
  // above all, is discarded, which a container with an index of its samples (MP4) skips unread.
  // A stream of pictures alone is decoded, and only its own packets.
  std::vector<Reading> reading(film->nb_streams);
  const int64_t origin = OriginOf(*film);
  bool any = false;
  for (size_t k = 0; k < found.streams.size(); ++k) {
    FilmSubtitleStream& stream = found.streams[k];
    const bool wanted =
        asked ? static_cast<int>(k) == *asked : (stream.text || stream.pictures) && !stream.forced;
    if (!wanted) continue;
    Reading& at = reading[static_cast<size_t>(in_film[k]->index)];
    if (stream.pictures) {
      try {
        at.pictures = std::make_unique<internal::PictureCues>(*in_film[k], origin);
      } catch (const FilmError&) {
        // A build of FFmpeg without the stream's decoder: the stream is said to be there, unread,
        // unless it was the one asked for.
        if (asked) throw;
        continue;
      }
    }
    stream.read = true;
    at.stream = &stream;
    at.in_film = in_film[k];
    at.origin = av_rescale_q(origin, internal::kFfmpegTimeBase, in_film[k]->time_base);
    any = true;
  }
  for (unsigned i = 0; i < film->nb_streams; ++i) {
    if (reading[i].stream == nullptr) film->streams[i]->discard = AVDISCARD_ALL;
  }
  if (!any) return found;

  std::vector<std::vector<bool>> ended(film->nb_streams);
  const auto take = [&](AVPacket& packet) {
    const Reading& at = reading[static_cast<size_t>(packet.stream_index)];
    const int64_t stamp = internal::StampOf(packet);
    if (at.pictures) {
      at.pictures->Decode(packet);
    } else if (at.stream != nullptr && stamp != AV_NOPTS_VALUE) {
      Shown shown = ShownBy(at.in_film->codecpar->codec_id, packet);
      if (!shown.text.empty()) {
        const int64_t start = Millis(stamp - at.origin, at.in_film->time_base);
        const bool has_end = packet.duration > 0;
        const int64_t end =
            has_end ? Millis(stamp - at.origin + packet.duration, at.in_film->time_base) : start;
        at.stream->cues.push_back({{start, end}, std::move(shown.text), std::move(shown.style)});
        ended[static_cast<size_t>(packet.stream_index)].push_back(has_end && end > start);
      }
    }
  };

  // Where the film's index names every block of the streams read, those blocks alone are read;
  // a block not where it says, and the film is read through after all, from a clean start.
  std::vector<int> streams;
  for (unsigned i = 0; i < film->nb_streams; ++i) {
    if (reading[i].stream != nullptr) streams.push_back(static_cast<int>(i));
  }
  bool read = false;
  if (const std::optional<internal::SubtitleIndex> index =
          internal::IndexSubtitles(path, *film, streams)) {
    read = internal::ReadIndexedBlocks(path, *index, take);
    for (size_t i = 0; !read && i < reading.size(); ++i) {
      if (reading[i].stream == nullptr) continue;
      reading[i].stream->cues.clear();
      ended[i].clear();
      if (reading[i].pictures) {
        reading[i].pictures = std::make_unique<internal::PictureCues>(*reading[i].in_film, origin);
      }
    }
  }
  if (!read) {
    const internal::Packet packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    // A damaged stretch ends the reading as it ends a match by speech: the cues read so far
    // stand, and those after it are named by the match as without counterpart.
    while (av_read_frame(film.get(), packet.get()) >= 0) {
      take(*packet);
      av_packet_unref(packet.get());
    }
  }
  for (unsigned i = 0; i < film->nb_streams; ++i) {
    if (reading[i].pictures) {
      reading[i].stream->cues = reading[i].pictures->Finish(kUnendedCue);
    } else if (reading[i].stream != nullptr) {
      EndCues(reading[i].stream->cues, ended[i]);
    }
  }
  return found;
}

}  // namespace

FilmSubtitles ReadFilmSubtitles(const std::filesystem::path& film, std::optional<int> asked) {
  try {
    return Read(film, asked);
  } catch (const std::bad_alloc&) {
    throw FilmError("reading the film's subtitles needs more memory than there is");
  }
}

}  // namespace tarvex::sound
