// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/reference.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "align/dialogue.h"
#include "cli/wording.h"
#include "core/cue_reader.h"
#include "core/errors.h"
#include "sound/film_error.h"

namespace tarvex::cli {
namespace {

// The cues of a film's subtitle stream that vote: of text, its dialogue; of pictures, every one,
// there being no text or style to tell a sign by.
std::vector<CueSpan> StreamSpans(const sound::FilmSubtitleStream& stream) {
  if (!stream.pictures) return align::DialogueSpans(stream.cues);
  std::vector<CueSpan> spans;
  spans.reserve(stream.cues.size());
  for (const SubtitleCue& cue : stream.cues) spans.push_back(cue.span);
  return spans;
}

// The subtitle stream of `subtitles` that the files are laid over: the one asked for, or, of
// those read (the text and picture streams not marked forced), the one with the most cues of
// dialogue among those that start cues at enough times to tell a timing by; none where no
// stream is such.
const sound::FilmSubtitleStream* ChosenStream(const sound::FilmSubtitles& subtitles,
                                              std::optional<int> asked) {
  if (asked) return &subtitles.streams[static_cast<size_t>(*asked)];
  const sound::FilmSubtitleStream* chosen = nullptr;
  size_t most = 0;
  for (const sound::FilmSubtitleStream& stream : subtitles.streams) {
    if (!stream.read) continue;
    const std::vector<CueSpan> spans = StreamSpans(stream);
    if (align::CueMoments(spans) < align::kLeastCueMoments || spans.size() <= most) continue;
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
    return {align::DialogueSpans(ReadSubtitleCues(path)), {}, {}, false};
  } catch (const NotTextError&) {
    // Not subtitles: a film, or a file that is neither, which the film reader says.
  } catch (const NoStampsError&) {
    // Text, or what passes for it at its start (a short document), with no cue: the film reader
    // says it is neither, as it says of any other file.
  }
  if (!audio_stream) {
    const sound::FilmSubtitles subtitles = film_reader.read_subtitles(path, subtitle_stream);
    if (const sound::FilmSubtitleStream* stream = ChosenStream(subtitles, subtitle_stream)) {
      Reference reference{StreamSpans(*stream), FilmStreamNamed(*stream),
                          subtitles.default_audio_stream, false};
      if (reference.cues.empty()) throw sound::FilmError(reference.stream + " holds no cues");
      return reference;
    }
  }
  Reference reference{{}, {}, {}, true};
  search.audio_stream = audio_stream;
  search.other_speech = &reference.other_speech;
  reference.cues = film_reader.find_speech(path, search);
  return reference;
}

namespace {

align::ReferenceKind KindOf(const Reference& reference) {
  return reference.speech ? align::ReferenceKind::kSpeech : align::ReferenceKind::kSubtitles;
}

align::Alignment AlignedToEitherSpeech(std::span<const CueSpan> spans, const Reference& reference) {
  std::optional<align::Alignment> chosen;
  std::exception_ptr refused;
  try {
    chosen = align::Align(spans, reference.cues, KindOf(reference));
  } catch (const align::NoMatchError&) {
    refused = std::current_exception();
  }
  std::optional<align::Alignment> other;
  try {
    other = align::Align(spans, reference.other_speech, KindOf(reference));
  } catch (const align::NoMatchError&) {
    // The chosen channels' timing, or their refusal, stands.
  }
  if (other && (!chosen || 10 * (other->agreeing - std::min(other->agreeing, chosen->agreeing)) >
                               chosen->cue_times)) {
    return *other;
  }
  if (chosen) return *chosen;
  std::rethrow_exception(refused);
}

}  // namespace

align::Alignment AlignedTo(std::span<const CueSpan> spans, const Reference& reference) {
  if (!reference.other_speech.empty()) return AlignedToEitherSpeech(spans, reference);
  try {
    return align::Align(spans, reference.cues, KindOf(reference));
  } catch (const align::NoMatchError& error) {
    if (reference.stream.empty()) throw;
    throw align::NoMatchError(std::string(error.what()) + "; " +
                              RefusedStreamHint(reference.stream, reference.audio_stream));
  }
}

}  // namespace tarvex::cli
