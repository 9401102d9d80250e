// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/reference.h"

#include <string>
#include <utility>

#include "align/dialogue.h"
#include "cli/wording.h"
#include "core/cue_reader.h"
#include "core/errors.h"
#include "sound/film_error.h"

namespace tarvex::cli {
namespace {

// The subtitle stream of `subtitles` that the files are laid over: the one asked for, or, of
// those read (the text streams not marked forced), the one with the most cues of dialogue among
// those that start cues at enough times to tell a timing by; none where no stream is such.
const sound::FilmSubtitleStream* ChosenStream(const sound::FilmSubtitles& subtitles,
                                              std::optional<int> asked) {
  if (asked) return &subtitles.streams[static_cast<size_t>(*asked)];
  const sound::FilmSubtitleStream* chosen = nullptr;
  size_t most = 0;
  for (const sound::FilmSubtitleStream& stream : subtitles.streams) {
    if (!stream.read) continue;
    const std::vector<CueSpan> spans = DialogueSpans(stream.cues);
    if (CueMoments(spans) < kLeastCueMoments || spans.size() <= most) continue;
    chosen = &stream;
    most = spans.size();
  }
  return chosen;
}

}  // namespace

Reference ReadReference(const std::filesystem::path& path, std::optional<int> subtitle_stream,
                        std::optional<int> audio_stream, const FilmReader& film_reader,
                        sound::SpeechSearch search) {
  try {
    return {DialogueSpans(ReadSubtitleCues(path)), {}, {}, false};
  } catch (const NotTextError&) {
    // Not subtitles: a film, or a file that is neither, which the film reader says.
  } catch (const NoStampsError&) {
    // Text, or what passes for it at its start (a short document), with no cue: the film reader
    // says it is neither, as it says of any other file.
  }
  if (!audio_stream) {
    const sound::FilmSubtitles subtitles = film_reader.read_subtitles(path, subtitle_stream);
    if (const sound::FilmSubtitleStream* stream = ChosenStream(subtitles, subtitle_stream)) {
      Reference reference{DialogueSpans(stream->cues), FilmStreamNamed(*stream),
                          subtitles.default_audio_stream, false};
      if (reference.cues.empty()) throw sound::FilmError(reference.stream + " holds no cues");
      return reference;
    }
  }
  search.audio_stream = audio_stream;
  return {film_reader.find_speech(path, search), {}, {}, true};
}

Alignment AlignedTo(std::span<const CueSpan> spans, const Reference& reference) {
  try {
    return Align(spans, reference.cues);
  } catch (const NoMatchError& error) {
    if (reference.stream.empty()) throw;
    throw NoMatchError(std::string(error.what()) + "; " +
                       RefusedStreamHint(reference.stream, reference.audio_stream));
  }
}

}  // namespace tarvex::cli
