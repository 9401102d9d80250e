// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/film_loader.h"

#include <dlfcn.h>

#include <system_error>

#include "sound/film_error.h"
#include "sound/film_module.h"

namespace tarvex::cli {
namespace {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program.parent_path();
}

// The module's functions, or null where no module could be loaded. A module once loaded stays:
// its code is what the program runs from then on.
const sound::FilmFunctions* LoadFilmFunctions() {
  const std::filesystem::path folder = ProgramFolder();
  if (folder.empty()) return nullptr;
  // Beside tarvex-shift where it was built, beside the window program's folder there, or where
  // it is installed.
  for (const std::filesystem::path& module :
       {folder / sound::kFilmModuleName, folder.parent_path() / "cli" / sound::kFilmModuleName,
        folder / TARVEX_FILM_MODULE_FROM_PROGRAM / sound::kFilmModuleName}) {
    void* const loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) continue;
    if (void* const entry = dlsym(loaded, sound::kFilmModuleEntry)) {
      return reinterpret_cast<sound::FilmModuleEntry>(entry)();
    }
    dlclose(loaded);
  }
  return nullptr;
}

const sound::FilmFunctions& FilmFunctions() {
  static const sound::FilmFunctions* const functions = LoadFilmFunctions();
  if (functions == nullptr) {
    throw sound::FilmError(std::string("films cannot be read: the part of tarvex-shift that reads "
                                       "them, ") +
                           sound::kFilmModuleName +
                           ", is missing or damaged; installing Tarvex again puts it back");
  }
  return *functions;
}

}  // namespace

std::vector<CueSpan> FindSpeechThroughModule(const std::filesystem::path& film,
                                             const sound::SpeechSearch& search) {
  return FilmFunctions().find_speech(film, search);
}

sound::FilmSubtitles ReadFilmSubtitlesThroughModule(const std::filesystem::path& film,
                                                    std::optional<int> asked) {
  return FilmFunctions().read_subtitles(film, asked);
}

}  // namespace tarvex::cli
