// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/match_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarvex {
namespace {

// A press that moves less than this is a click, not a drag.
constexpr int kClickSlack = 3;
// One notch of the wheel, and one press of + or -.
constexpr double kZoomStep = 1.25;
// One press of an arrow pans by this share of what is shown.
constexpr double kPanShare = 0.1;

const QString kSpeechLabel = QStringLiteral("Речь");
const QString kReferenceLabel = QStringLiteral("Эталон");
const QString kBeforeLabel = QStringLiteral("Было");
const QString kAfterLabel = QStringLiteral("Станет");

// A film time as the ruler writes it: 1:02:03, or 1:02:03,400 where the ticks are finer.
QString RulerText(int64_t millis, bool with_millis) {
  // 3,723,400 ms is 3,723 whole seconds, written 1:02:03; the 400 left over is added only on
  // request.
  const int64_t seconds = millis / 1000;
  QString text = QStringLiteral("%1:%2:%3")
                     .arg(seconds / 3600)
                     .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (with_millis) text += QStringLiteral(",%1").arg(millis % 1000, 3, 10, QLatin1Char('0'));
  return text;
}

}  // namespace

void MatchView::Series::Add(CueSpan span, size_t index) {
  spans.push_back(span);
  cue.push_back(index);
}

// Has to run after the last Add, since the searches in PaintSeries and CueAt depend on it. Sorting
// indices instead of spans keeps each span paired with its cue, and equal starts stay in the order
// they were added. The furthest ends are a running maximum: spans 0-50, 10-20 and 30-60 give 50,
// 50, 60. That list never descends, so it can be searched by halves even where the ends themselves
// go up and down.
void MatchView::Series::Order() {
  std::vector<size_t> order(spans.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return spans[a].start < spans[b].start; });
  std::vector<CueSpan> ordered;
  std::vector<size_t> cues;
  ordered.reserve(order.size());
  cues.reserve(order.size());
  for (size_t i : order) {
    ordered.push_back(spans[i]);
    cues.push_back(cue[i]);
  }
  spans = std::move(ordered);
  cue = std::move(cues);
  furthest_end.resize(spans.size());
  int64_t furthest = INT64_MIN;
  for (size_t i = 0; i < spans.size(); ++i) {
    furthest = std::max(furthest, spans[i].end);
    furthest_end[i] = furthest;
  }
}

MatchView::MatchView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt then leaves the background unfilled, so paintEvent has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::OpenHandCursor);
}

void MatchView::SetPicture(MatchPicture picture) {
  picture_ = std::move(picture);
  for (auto& lane : lanes_) lane.clear();
  Series reference{{}, {}, {}, QColor::fromRgb(kReferenceColour)};
  // The index 0 is a mere filler: CueAt looks only in lanes 1 and 2, so it is never read back.
  for (const CueSpan& span : picture_.reference) reference.Add(span, 0);
  lanes_[0].push_back(std::move(reference));
  for (int lane = 1; lane <= 2; ++lane) {
    Series matched{{}, {}, {}, QColor::fromRgb(kCueColour)};
    Series unmatched{{}, {}, {}, QColor::fromRgb(kUnmatchedColour)};
    for (size_t i = 0; i < picture_.cues.size(); ++i) {
      const MatchPicture::Cue& cue = picture_.cues[i];
      (cue.unmatched ? unmatched : matched).Add(lane == 1 ? cue.before : cue.after, i);
    }
    lanes_[lane].push_back(std::move(matched));
    // Added second, the unmatched cues are painted over matched ones they overlap, and CueAt
    // favours them on a tie.
    lanes_[lane].push_back(std::move(unmatched));
  }
  for (auto& lane : lanes_) {
    for (Series& series : lane) series.Order();
  }
  // The old choice was an index into the previous picture's cues and would point at an unrelated
  // cue here.
  chosen_.reset();
  ShowAll();
}

double MatchView::FilmEnd() const {
  int64_t end = 0;
  for (const auto& lane : lanes_) {
    for (const Series& series : lane) {
      if (!series.furthest_end.empty()) end = std::max(end, series.furthest_end.back());
    }
  }
  // The extra 2% leaves some room after the last span: an end at 3,600,000 gives 3,672,000. The
  // floor of ten seconds keeps an empty picture's span above zero, which the divisions by span_
  // need, and above kNarrowestSpan, so that the clamp in ShowTimes has valid limits.
  return std::max<double>(static_cast<double>(end) * 1.02, 10'000);
}

void MatchView::ShowAll() { ShowTimes(0, FilmEnd()); }

void MatchView::ShowTimes(double start, double span) {
  const double end = FilmEnd();
  // The span is settled first because the latest possible start depends on it: with a film end of
  // 10,000 and a span of 4,000, a start of 8,000 becomes 6,000.
  span_ = std::clamp(span, static_cast<double>(kNarrowestSpan), end);
  start_ = std::clamp(start, 0.0, end - span_);
  update();
}

void MatchView::Zoom(double factor, double at) {
  const double t = TimeAtX(at);
  const double span = span_ / factor;
  const double share = (at - kLabelWidth) / LanesWidth();
  // Keeps the time under `at` in place. With 0-60,000 shown and `at` in the middle, a factor of
  // 1.25 gives a span of 48,000 and a start of 30,000 - 24,000 = 6,000. The span is clamped here
  // as well as in ShowTimes; otherwise the start would be worked out from a span that is not used,
  // and the view would creep sideways at either zoom limit.
  ShowTimes(t - share * std::clamp(span, static_cast<double>(kNarrowestSpan), FilmEnd()), span);
}

// At least 1, since a widget narrower than its label column would otherwise make the time and
// pixel conversions divide by zero or run backwards.
double MatchView::LanesWidth() const { return std::max(1, width() - kLabelWidth - 4); }

double MatchView::XOfTime(double t) const {
  return kLabelWidth + (t - start_) / span_ * LanesWidth();
}

double MatchView::TimeAtX(double x) const {
  return start_ + (x - kLabelWidth) / LanesWidth() * span_;
}

void MatchView::Choose(std::optional<size_t> cue) {
  chosen_ = cue;
  update();
}

// LaneTop(3), where a fourth lane would begin, is 114, so the height is 118 whether or not the
// third lane is drawn.
QSize MatchView::sizeHint() const { return {720, LaneTop(3) + 4}; }
QSize MatchView::minimumSizeHint() const { return {320, LaneTop(3) + 4}; }

// The spans of `series` that show, each pixel column filled once: from the first span that may
// reach the shown start (binary search on the furthest end), a run of spans that touch in pixels
// is one rectangle; past a run, the next span that starts beyond its last pixel is looked up
// again, the run taking the furthest end of those it skips. At most a few steps a pixel column.
void MatchView::PaintSeries(QPainter& painter, const Series& series, int top) const {
  if (series.spans.empty()) return;
  const double shown_end = start_ + span_;
  const auto& ends = series.furthest_end;
  // Finds the first span whose furthest end reaches the shown start. A long span that began much
  // earlier is therefore kept, even when shorter ones after it have already ended.
  auto at = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), start_) - ends.begin());
  const double right = kLabelWidth + LanesWidth();
  while (at < series.spans.size() && series.spans[at].start <= shown_end) {
    double left_x = std::max<double>(kLabelWidth, XOfTime(series.spans[at].start));
    double run_end = static_cast<double>(series.spans[at].end);
    ++at;
    for (;;) {
      // Whatever starts before the run's last pixel column ends joins it.
      const double column_end = TimeAtX(std::floor(XOfTime(run_end)) + 1);
      // At 100 ms a pixel from time 0, a run ending at 1,230 lies in the column that ends at
      // 1,300: a span starting at 1,290 joins it, one at 1,310 begins a new run.
      const auto next = static_cast<size_t>(
          std::lower_bound(
              series.spans.begin() + static_cast<ptrdiff_t>(at), series.spans.end(), column_end,
              [](const CueSpan& span, double t) { return static_cast<double>(span.start) < t; }) -
          series.spans.begin());
      if (next == at) break;
      // The running maximum already covers the spans jumped over, so none of them has to be
      // visited.
      run_end = std::max(run_end, static_cast<double>(ends[next - 1]));
      at = next;
      if (run_end > shown_end) break;
    }
    if (run_end < start_) continue;  // reached by an earlier span only, all before the shown
    const double right_x = std::min(right, XOfTime(run_end));
    const int x0 = static_cast<int>(std::floor(left_x));
    // At least one pixel wide, so that a one-second cue still shows when an hour is on screen.
    const int x1 = std::max(x0 + 1, static_cast<int>(std::ceil(right_x)));
    painter.fillRect(x0, top, x1 - x0, kLaneHeight, series.colour);
    if (run_end > shown_end) break;
  }
}

void MatchView::PaintBreaks(QPainter& painter, const std::vector<int64_t>& breaks, int top) const {
  // Both this search and the loop's early stop count on ascending breaks. Cutting off the fraction
  // of start_ can only let in a break slightly too early, which the clip in paintEvent trims.
  const auto first = std::lower_bound(breaks.begin(), breaks.end(), static_cast<int64_t>(start_));
  const QColor colour = QColor::fromRgb(kBreakColour);
  int last_x = -1;
  for (auto at = first; at != breaks.end() && static_cast<double>(*at) <= start_ + span_; ++at) {
    const int x = static_cast<int>(std::floor(XOfTime(static_cast<double>(*at))));
    if (x == last_x) continue;
    last_x = x;
    painter.fillRect(x - 1, top - 3, 3, kLaneHeight + 6, colour);
  }
}

void MatchView::PaintRuler(QPainter& painter) const {
  static constexpr int64_t kSteps[] = {100,     200,     500,       1'000,     2'000,
                                       5'000,   10'000,  30'000,    60'000,    120'000,
                                       300'000, 600'000, 1'800'000, 3'600'000, 7'200'000};
  int64_t step = kSteps[std::size(kSteps) - 1];
  for (int64_t candidate : kSteps) {
    // Takes the finest step whose ticks are at least 90 pixels apart, to keep the labels from
    // running together. With 60,000 ms over 652 pixels, 5,000 gives about 54 pixels and 10,000
    // about 109, so the ruler marks every ten seconds. If none is wide enough, the two-hour step
    // set above stays.
    if (static_cast<double>(candidate) / span_ * LanesWidth() >= 90) {
      step = candidate;
      break;
    }
  }
  painter.setPen(palette().color(QPalette::WindowText));
  // The first multiple of the step not before the shown start: 12,300 with a step of 5,000 gives
  // 15,000. Ticks thus stay on round times while the view is panned.
  const auto first = static_cast<int64_t>(std::ceil(start_ / static_cast<double>(step))) * step;
  for (int64_t t = first; static_cast<double>(t) <= start_ + span_; t += step) {
    const int x = static_cast<int>(std::floor(XOfTime(static_cast<double>(t))));
    painter.drawLine(x, kRulerHeight - 5, x, kRulerHeight);
    painter.drawText(x + 2, kRulerHeight - 6, RulerText(t, step < 1'000));
  }
  painter.drawLine(kLabelWidth, kRulerHeight, kLabelWidth + static_cast<int>(LanesWidth()),
                   kRulerHeight);
}

void MatchView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgb(kBackground));
  // The chosen cue, the breaks and the ruler's text are not cut to the lanes by their own code;
  // this clip keeps them out of the label column.
  painter.setClipRect(kLabelWidth, 0, static_cast<int>(LanesWidth()), height());
  for (int lane = 0; lane < 3; ++lane) {
    if (lane == 2 && !picture_.timed) continue;
    for (const Series& series : lanes_[lane]) PaintSeries(painter, series, LaneTop(lane));
  }
  // Choose takes any index unchecked, so the range is tested here before the cue is read.
  if (chosen_ && *chosen_ < picture_.cues.size()) {
    const MatchPicture::Cue& cue = picture_.cues[*chosen_];
    for (int lane = 1; lane <= (picture_.timed ? 2 : 1); ++lane) {
      const CueSpan span = lane == 1 ? cue.before : cue.after;
      const int x0 = static_cast<int>(std::floor(XOfTime(static_cast<double>(span.start))));
      const int x1 = static_cast<int>(std::ceil(XOfTime(static_cast<double>(span.end))));
      painter.fillRect(x0, LaneTop(lane), std::max(1, x1 - x0), kLaneHeight,
                       QColor::fromRgb(kChosenColour));
    }
  }
  PaintBreaks(painter, picture_.breaks_before, LaneTop(1));
  // PictureOf lists no breaks without an alignment, so this draws nothing where the third lane is
  // absent.
  PaintBreaks(painter, picture_.breaks_after, LaneTop(2));
  PaintRuler(painter);
  // The labels lie left of the clipped area and would not appear with the clip still on.
  painter.setClipping(false);
  painter.setPen(palette().color(QPalette::WindowText));
  const QString labels[] = {picture_.reference_is_speech ? kSpeechLabel : kReferenceLabel,
                            kBeforeLabel, kAfterLabel};
  for (int lane = 0; lane < (picture_.timed ? 3 : 2); ++lane) {
    painter.drawText(QRect(4, LaneTop(lane), kLabelWidth - 8, kLaneHeight),
                     Qt::AlignVCenter | Qt::AlignLeft, labels[lane]);
  }
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void MatchView::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 for one notch of an ordinary wheel. Finer devices send fractions, which zoom by
  // the matching power, and two notches at once give 1.25 squared, 1.5625.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches != 0) Zoom(std::pow(kZoomStep, notches), event->position().x());
  event->accept();
}

void MatchView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_at_ = event->position().toPoint();
  pressed_start_ = start_;
  dragged_ = false;
  setCursor(Qt::ClosedHandCursor);
}

void MatchView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_at_) return;
  const int moved = event->position().toPoint().x() - pressed_at_->x();
  // Once set, this stays set until the next press, so a drag that returns to its starting point
  // does not end as a click.
  if (std::abs(moved) > kClickSlack) dragged_ = true;
  // Measured from the press and not from the previous move, so rounding does not add up. Over 652
  // pixels showing 60,000 ms, a move of 65 to the right starts the view about 5,980 ms earlier.
  if (dragged_) ShowTimes(pressed_start_ - moved / LanesWidth() * span_, span_);
}

void MatchView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_at_) return;
  setCursor(Qt::OpenHandCursor);
  const QPoint at = *pressed_at_;
  pressed_at_.reset();
  if (dragged_) return;
  const std::optional<size_t> cue = CueAt(at);
  if (!cue) return;
  Choose(cue);
  // Only a click sends this signal; Choose itself stays silent, so a listener may call it without
  // setting off a loop.
  emit cueChosen(static_cast<int>(*cue));
}

// The cue drawn under `at`, in either lane of cues, or the nearest within a few pixels.
std::optional<size_t> MatchView::CueAt(QPoint at) const {
  for (int lane = 1; lane <= (picture_.timed ? 2 : 1); ++lane) {
    if (at.y() < LaneTop(lane) || at.y() >= LaneTop(lane) + kLaneHeight) continue;
    // The click tolerance as time: three pixels are about 276 ms when 60,000 ms fill 652 pixels.
    const double slack = span_ / LanesWidth() * kClickSlack;
    const double t = TimeAtX(at.x());
    std::optional<size_t> best;
    double best_distance = slack;
    for (const Series& series : lanes_[lane]) {
      const auto& ends = series.furthest_end;
      auto i =
          static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), t - slack) - ends.begin());
      for (; i < series.spans.size() && series.spans[i].start <= t + slack; ++i) {
        const CueSpan span = series.spans[i];
        const double distance = t < static_cast<double>(span.start)
                                    ? static_cast<double>(span.start) - t
                                    : std::max(0.0, t - static_cast<double>(span.end));
        // With `<=`, a cue exactly at the tolerance still counts, and among equally near cues the
        // last one examined wins. Where cues overlap under the pointer, that is the one painted on
        // top.
        if (distance <= best_distance) {
          best_distance = distance;
          best = series.cue[i];
        }
      }
    }
    return best;
  }
  return std::nullopt;
}

void MatchView::keyPressEvent(QKeyEvent* event) {
  const double middle = kLabelWidth + LanesWidth() / 2;
  switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards + is Shift and =, so the plain key zooms in too.
    case Qt::Key_Equal:
      Zoom(kZoomStep, middle);
      break;
    case Qt::Key_Minus:
      Zoom(1 / kZoomStep, middle);
      break;
    case Qt::Key_Left:
      ShowTimes(start_ - kPanShare * span_, span_);
      break;
    case Qt::Key_Right:
      ShowTimes(start_ + kPanShare * span_, span_);
      break;
    case Qt::Key_Home:
      ShowAll();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void MatchView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The shown times stay the same and are stretched over the new width; the call also repaints.
  ShowTimes(start_, span_);
}

}  // namespace tarvex
