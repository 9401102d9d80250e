// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_MATCH_VIEW_H_
#define TARVEX_UI_MATCH_VIEW_H_

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/cue_span.h"
#include "ui/match_picture.h"

class QPainter;

namespace tarvex {

// The match drawn along the film's time, in three lanes under a ruler: the reference (where
// people speak), the file's cues as they are, and as they will be; each break of the timing a
// line where it falls in either lane, cues without counterpart in a colour of their own. The
// wheel and + and - zoom (down to a tenth of a second across), dragging and the arrow keys pan,
// Home shows it all; a click on a cue chooses it (cueChosen).
//
// A paint costs the same however many cues there are: each lane's spans are kept in order of
// their start with the furthest end reached so far, so the visible ones are found by binary
// search, and spans that share a pixel column are drawn as one.
class MatchView : public QWidget {
  Q_OBJECT

 public:
  // The lanes' colours, which the tests read back from the drawing.
  static constexpr QRgb kReferenceColour = 0xff2e8b57;
  static constexpr QRgb kCueColour = 0xff3565c8;
  static constexpr QRgb kUnmatchedColour = 0xffe07b00;
  static constexpr QRgb kBreakColour = 0xffd0102a;
  static constexpr QRgb kChosenColour = 0xfff2c200;
  static constexpr QRgb kBackground = 0xffffffff;
  // Where the lanes lie: the labels' column, and each lane's top and height.
  static constexpr int kLabelWidth = 64;
  static constexpr int kRulerHeight = 20;
  static constexpr int kLaneHeight = 22;
  static constexpr int kLaneGap = 8;
  static constexpr int64_t kNarrowestSpan = 100;  // ms across the lanes, at most zoomed in

  explicit MatchView(QWidget* parent = nullptr);

  void SetPicture(MatchPicture picture);
  const MatchPicture& picture() const { return picture_; }

  // The time shown across the lanes: from `start`, `span` milliseconds. Kept within the film.
  void ShowTimes(double start, double span);
  double shown_start() const { return start_; }
  double shown_span() const { return span_; }
  // The whole film.
  void ShowAll();
  // Zooms by `factor` (above 1 in, below 1 out) around the lanes' x `at`.
  void Zoom(double factor, double at);

  // The x of film time `t`, and the time at x, within the widget.
  double XOfTime(double t) const;
  double TimeAtX(double x) const;
  // The top of lane 0 (reference), 1 (as they are), 2 (as they will be).
  static int LaneTop(int lane) { return kRulerHeight + 4 + lane * (kLaneHeight + kLaneGap); }

  // Index in picture().cues of the chosen cue.
  std::optional<size_t> chosen() const { return chosen_; }
  void Choose(std::optional<size_t> cue);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void cueChosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Spans in order of their start, with the furthest end reached by each and those before it.
  struct Series {
    std::vector<CueSpan> spans;
    std::vector<int64_t> furthest_end;
    std::vector<size_t> cue;  // the cue each span is, where the spans are cues
    QColor colour;
    void Add(CueSpan span, size_t index);
    void Order();
  };

  void PaintSeries(QPainter& painter, const Series& series, int top) const;
  void PaintBreaks(QPainter& painter, const std::vector<int64_t>& breaks, int top) const;
  void PaintRuler(QPainter& painter) const;
  double LanesWidth() const;
  double FilmEnd() const;
  std::optional<size_t> CueAt(QPoint at) const;

  MatchPicture picture_;
  std::vector<Series> lanes_[3];
  double start_ = 0;
  double span_ = 60'000;
  std::optional<size_t> chosen_;
  std::optional<QPoint> pressed_at_;
  double pressed_start_ = 0;
  bool dragged_ = false;
};

}  // namespace tarvex

#endif  // TARVEX_UI_MATCH_VIEW_H_
