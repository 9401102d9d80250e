// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_frame.h"

#include <QEvent>
#include <QWindow>

namespace tarvex {
namespace {

// Watches one window: its Show events on the widget and its Expose events on the native window.
class FramePlacer : public QObject {
 public:
  FramePlacer(QWidget* window, FrameRule rule, Placement placement)
      : QObject(window), window_(window), rule_(std::move(rule)), placement_(placement) {
    window_->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      Place();
      waiting_for_exposure_ = true;
      WatchNativeWindow();
    } else if (waiting_for_exposure_ && watched == window_->windowHandle() &&
               event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
      waiting_for_exposure_ = false;
      Place();
      if (placement_ == Placement::kFirstShowing) deleteLater();
    }
    return false;
  }

 private:
  void WatchNativeWindow() {
    QWindow* native = window_->windowHandle();
    if (native == nullptr || native == watched_native_) return;
    native->installEventFilter(this);
    watched_native_ = native;
  }

  void Place() {
    const QMargins margins = FrameMargins(window_);
    const QRect frame = rule_(margins);
    if (margins.isNull()) {
      // Not framed yet: a window's position is its frame's, which Qt asks the window manager
      // to keep, so the window appears in its place without a jump where it can.
      window_->resize(frame.size());
      window_->move(frame.topLeft());
    } else if (window_->frameGeometry() != frame) {
      window_->setGeometry(frame.marginsRemoved(margins));
    }
  }

  QWidget* window_;
  FrameRule rule_;
  Placement placement_;
  QWindow* watched_native_ = nullptr;
  bool waiting_for_exposure_ = false;
};

}  // namespace

void PlaceFrameWhenShown(QWidget* window, FrameRule rule, Placement placement) {
  new FramePlacer(window, std::move(rule), placement);
}

QMargins FrameMargins(const QWidget* window) {
  const QRect client = window->geometry();
  const QRect frame = window->frameGeometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

}  // namespace tarvex
