// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/internal/film_stream.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "sound/film_error.h"

namespace tarvex::sound::internal {
namespace {

// The index of the film's key points that a demuxer builds as it goes, in bytes: a point for
// every packet of sound it passes would take megabytes for a long film, each inserted with a
// move of those after it. The reader never seeks, so a small index thinned by halves costs
// nothing.
constexpr unsigned kIndexBytes = 1 << 16;

}  // namespace

FormatContext OpenFilm(const std::filesystem::path& film) {
  const std::u8string name = film.u8string();  // FFmpeg takes UTF-8 names on every system
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) throw std::bad_alloc();
  raw->max_index_size = kIndexBytes;
  if (avformat_open_input(&raw, reinterpret_cast<const char*>(name.c_str()), nullptr, nullptr) <
      0) {
    throw FilmError(kNotAFilm);
  }
  FormatContext context(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) throw FilmError(kNotAFilm);
  return context;
}

std::vector<int> AudioStreams(const AVFormatContext& film) {
  std::vector<int> audio;
  for (unsigned i = 0; i < film.nb_streams; ++i) {
    if (film.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio.push_back(static_cast<int>(i));
    }
  }
  return audio;
}

std::optional<int> DefaultAudioStream(const AVFormatContext& film) {
  const std::vector<int> audio = AudioStreams(film);
  if (audio.empty()) return std::nullopt;
  const auto marked = std::find_if(audio.begin(), audio.end(), [&film](int index) {
    return (film.streams[index]->disposition & AV_DISPOSITION_DEFAULT) != 0;
  });
  return marked != audio.end() ? static_cast<int>(marked - audio.begin()) : 0;
}

namespace {

int ChooseStream(const AVFormatContext& film, std::optional<int> audio_stream) {
  const std::vector<int> audio = AudioStreams(film);
  if (audio.empty()) throw FilmError("the film has no sound");
  if (audio_stream) {
    if (*audio_stream < 0 || *audio_stream >= static_cast<int>(audio.size())) {
      throw FilmError("the film has no audio stream " + std::to_string(*audio_stream) +
                      " (its audio streams are 0 to " + std::to_string(audio.size() - 1) + ")");
    }
    return audio[static_cast<size_t>(*audio_stream)];
  }
  return audio[static_cast<size_t>(*DefaultAudioStream(film))];
}

}  // namespace

int64_t OriginOf(const AVFormatContext& film, const AVStream& stream) {
  if (film.start_time == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(film.start_time, kFfmpegTimeBase, stream.time_base);
}

const AVCodec& DecoderFor(const AVCodecParameters& parameters) {
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (codec == nullptr) {
    throw FilmError(std::string("the film's sound is in a form that cannot be decoded (") +
                    avcodec_get_name(parameters.codec_id) + ")");
  }
  return *codec;
}

CodecContext OpenDecoder(const AVCodecParameters& parameters, AVRational time_base) {
  const AVCodec& codec = DecoderFor(parameters);
  CodecContext decoder(avcodec_alloc_context3(&codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0) {
    throw FilmError("the film's sound cannot be decoded");
  }
  decoder->pkt_timebase = time_base;
  // The parts are the parallelism: each decoder keeps to its own thread.
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), &codec, nullptr) < 0) {
    throw FilmError(std::string("the film's sound cannot be decoded (") + codec.name + ")");
  }
  return decoder;
}

StreamReader::StreamReader(const std::filesystem::path& film, std::optional<int> audio_stream)
    : film_(internal::OpenFilm(film)),
      stream_(*film_->streams[ChooseStream(*film_, audio_stream)]),
      origin_(OriginOf(*film_, stream_)),
      parameters_(avcodec_parameters_alloc()),
      packet_(av_packet_alloc()) {
  if (!packet_ || !parameters_ ||
      avcodec_parameters_copy(parameters_.get(), stream_.codecpar) < 0) {
    throw std::bad_alloc();
  }
  DecoderFor(*stream_.codecpar);
  // The other streams are not read at all where the container can skip them: a film's
  // picture is most of its bytes.
  for (unsigned i = 0; i < film_->nb_streams; ++i) {
    if (film_->streams[i] != &stream_) film_->streams[i]->discard = AVDISCARD_ALL;
  }
}

}  // namespace tarvex::sound::internal
