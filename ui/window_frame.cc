// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <chrono>

#ifdef Q_OS_WIN
#include "core/windows_api.h"
#endif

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

// Window managers on X offer no maximising to a window that they may not resize, and none to a
// window whose least and greatest sizes are equal. So a single-bordered window is only bounded
// below, and a size that the user drags its border to is undone here once it has settled.
class SizeKeeper : public QObject {
 public:
  explicit SizeKeeper(QWidget* window) : QObject(window), window_(window), size_(window->size()) {
    settled_.setSingleShot(true);
    settled_.setInterval(kSettleTime);
    connect(&settled_, &QTimer::timeout, this, &SizeKeeper::PutTheSizeBack);
    window_->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) settled_.start();
    return false;
  }

 private:
  // A window manager resizes a window first and says that it is maximised after: the size is
  // judged once both have come.
  static constexpr std::chrono::milliseconds kSettleTime{150};

  void PutTheSizeBack() {
    constexpr Qt::WindowStates kOtherSizes =
        Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    if ((window_->windowState() & kOtherSizes) == 0 && window_->size() != size_) {
      window_->resize(size_);
    }
  }

  QWidget* window_;
  const QSize size_;
  QTimer settled_;
};

#ifdef Q_OS_WIN
// Qt gives a window without a sizing border no maximise box: it is added to the native window.
void AddMaximizeBox(QWidget* window) {
  const auto handle = reinterpret_cast<HWND>(window->winId());
  ::SetWindowLongPtrW(handle, GWL_STYLE, ::GetWindowLongPtrW(handle, GWL_STYLE) | WS_MAXIMIZEBOX);
  ::SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}
#endif

}  // namespace

void GiveSingleBorder(QWidget* window) {
  window->setMinimumSize(window->size());
#ifdef Q_OS_WIN
  // A dialog's thin frame, which Windows gives no sizing border, and the maximise box on it.
  window->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  AddMaximizeBox(window);
#endif
  new SizeKeeper(window);
}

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
