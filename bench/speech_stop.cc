// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a search for speech stops once asked to (what the match window's "Отмена" waits
// for): the search of FILM is asked to stop at the first progress it tells after `after` ms,
// from another thread; prints the milliseconds from the asking to the search's end, each of
// `runs` times.
//   tarvex_speech_stop FILM [after] [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include "sound/film_speech.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarvex_speech_stop FILM [after] [runs]\n");
    return 2;
  }
  const auto after = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 200);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  using Clock = std::chrono::steady_clock;
  for (int run = 0; run < runs; ++run) {
    std::stop_source stop;
    Clock::time_point asked;
    const Clock::time_point started = Clock::now();
    std::jthread asker;
    tarvex::sound::SpeechSearch search;
    search.stop = stop.get_token();
    search.progress = [&](double) {
      if (asker.joinable() || Clock::now() - started < after) return;
      asker = std::jthread([&] {
        asked = Clock::now();
        stop.request_stop();
      });
    };
    try {
      tarvex::sound::FindSpeech(argv[1], search);
      std::printf("run %d: the search ended before it was asked to stop\n", run);
    } catch (const tarvex::sound::SpeechSearchStopped&) {
      const Clock::time_point ended = Clock::now();
      asker.join();
      std::printf("run %d: stopped %.1f ms after it was asked\n", run,
                  std::chrono::duration<double, std::milli>(ended - asked).count());
    }
  }
  return 0;
}
