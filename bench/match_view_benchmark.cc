// SPDX-License-Identifier: GPL-3.0-or-later
// How long the match window's picture takes to paint: a three-hour film with 2,000 cues and
// 6,000 stretches of speech, shown whole, ten minutes, ten seconds and a tenth of a second
// across, 1,200 pixels wide; each paint into an image, as the window's own.
//   QT_QPA_PLATFORM=offscreen tarvex_match_view_benchmark
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <random>
#include <vector>

#include "align/aligner.h"
#include "ui/match_picture.h"
#include "ui/match_view.h"

namespace {

constexpr int64_t kFilm = 3 * 3'600'000;

tarvex::MatchPicture Picture() {
  std::mt19937 random(11);
  std::vector<tarvex::SubtitleCue> cues;
  std::vector<tarvex::CueSpan> speech;
  for (int i = 0; i < 2'000; ++i) {
    const int64_t start = static_cast<int64_t>(random() % kFilm);
    cues.push_back({{start, start + 800 + static_cast<int64_t>(random() % 3'000)}, "Line", {}});
  }
  int64_t at = 0;
  for (int i = 0; i < 6'000; ++i) {
    at += 200 + static_cast<int64_t>(random() % 3'000);
    speech.push_back({at, at + 300 + static_cast<int64_t>(random() % 1'500)});
  }
  tarvex::align::Alignment alignment;
  alignment.pieces = {{0, 2'300}, {kFilm / 2, 5'300}};
  alignment.unmatched = {{kFilm - 600'000, kFilm}};
  return tarvex::PictureOf(cues, speech, true, &alignment);
}

void BM_PaintMatchView(benchmark::State& state) {
  int argc = 1;
  char name[] = "tarvex_match_view_benchmark";
  char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
  tarvex::MatchView view;
  view.resize(1'200, view.sizeHint().height());
  view.SetPicture(Picture());
  const auto span = static_cast<double>(state.range(0));
  view.ShowTimes(kFilm / 2 - span / 2, span);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(std::to_string(state.range(0)) + " ms across");
}
BENCHMARK(BM_PaintMatchView)
    ->Arg(kFilm)
    ->Arg(600'000)
    ->Arg(10'000)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
