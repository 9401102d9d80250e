// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_REFERENCE_H_
#define TARVEX_CLI_REFERENCE_H_

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "core/cue_span.h"
#include "sound/film_speech.h"
#include "sound/film_subtitles.h"

// What a match is laid over, read alike by tarvex-shift --match and by the window that matches
// a file to a film: so that the window finds, and says, exactly what the command does.
namespace tarvex::cli {

// How a film is read: the sound part's functions themselves, or, on Linux, what loads the sound
// part (and FFmpeg's libraries with it) the first time a film is read (film_loader.h).
using SpeechFinder = std::vector<CueSpan> (*)(const std::filesystem::path& film,
                                              const sound::SpeechSearch& search);
using FilmSubtitlesReader = sound::FilmSubtitles (*)(const std::filesystem::path& film,
                                                     std::optional<int> asked);
struct FilmReader {
  SpeechFinder find_speech;
  FilmSubtitlesReader read_subtitles;
};

// What the files are laid over.
struct Reference {
  std::vector<CueSpan> cues;
  // Where they are a film's own subtitle stream's, which one ("the film's subtitle stream 1
  // (eng)"), for the line that says what was done and for a refusal; empty where they are a
  // subtitle file's or the speech in a film.
  std::string stream;
  // Then too, the audio stream a match by speech would listen to, which a refusal names; none
  // where the film has no sound.
  std::optional<int> audio_stream;
  // Where they are the speech found in the film's sound.
  bool speech = false;
  // Where they are the speech in a film whose channels leave in doubt which hold its dialogue,
  // the speech in the others (sound::SpeechSearch::other_speech); empty otherwise.
  std::vector<CueSpan> other_speech{};
};

// The reference's cues: a subtitle file's, or, where it is not text, a film's: those of the
// subtitle stream it carries (`subtitle_stream` where asked), unless none will do or its sound is
// asked for (`audio_stream`), else its speech, searched for as `search` says (its progress, its
// stop; the stream is `audio_stream`). Throws what reading them throws (FilmError,
// SpeechSearchStopped, FileOpenError...).
Reference ReadReference(const std::filesystem::path& path, std::optional<int> subtitle_stream,
                        std::optional<int> audio_stream, const FilmReader& film_reader,
                        sound::SpeechSearch search);

// The file's cues laid over the reference (Align), speech as speech, which a subtitler's cues lead.
// Laid over a film's own subtitle stream and refused, the file is left as it is, never laid over
// the speech behind the user's back: the refusal (NoMatchError) names the stream, which may be of
// another edition, and the option that listens instead. Where the film's channels left in doubt
// which hold the dialogue, laid over the speech in those chosen and in the others, whose timing
// is taken only where it lays clearly more of the file's cues on the speech (more by a tenth of
// their times), or where the chosen channels' is refused. Each stands on its own against chance;
// a refusal is the chosen channels'.
align::Alignment AlignedTo(std::span<const CueSpan> spans, const Reference& reference);

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_REFERENCE_H_
