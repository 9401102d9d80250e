// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#ifdef Q_OS_WIN
#include "core/windows_api.h"
#endif
#ifdef TARVEX_HAS_XCB
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string_view>
#include <thread>
#endif

namespace tarvex {
namespace {

// How long a window waits, before it is first shown, for the window manager to say what frame
// it will have.
constexpr std::chrono::milliseconds kFrameAnswerTime{500};

// The margins the window manager says it will frame the window, not yet shown, with; none where
// it does not say.
QMargins FrameMarginsBeforeMapping(const QWidget* window);

// The window's outer frame, from its client area and the frame's margins.
QRect FrameGeometry(const QWidget* window) {
  return window->geometry().marginsAdded(FrameMargins(window));
}

// Watches one window: its Show events on the widget and its Expose events on the native window.
// The frame is known only once the window manager has framed the window, which a loaded machine
// may do well after the window is first exposed: until the frame stands where the rule puts it,
// the window is placed again as its frame becomes known, for a few seconds at most.
class FramePlacer : public QObject {
 public:
  FramePlacer(QWidget* window, FrameRule rule, Placement placement)
      : QObject(window), window_(window), rule_(std::move(rule)), placement_(placement) {
    window_->installEventFilter(this);
    settling_.setInterval(kSettleInterval);
    connect(&settling_, &QTimer::timeout, this, &FramePlacer::Settle);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      Place();
      checks_left_ = kMostChecks;
      settling_.start();
      WatchNativeWindow();
    } else if (settling_.isActive() && watched == window_->windowHandle() &&
               event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
      Settle();
    }
    return false;
  }

 private:
  static constexpr std::chrono::milliseconds kSettleInterval{50};
  static constexpr int kMostChecks = 60;

  void WatchNativeWindow() {
    QWindow* native = window_->windowHandle();
    if (native == nullptr || native == watched_native_) return;
    native->installEventFilter(this);
    watched_native_ = native;
  }

  // Places the window by its frame, once the frame is known; done when it stands in its place.
  void Settle() {
    const QMargins margins = FrameMargins(window_);
    const bool framed = !margins.isNull();
    if (framed && window_->geometry().marginsAdded(margins) == rule_(margins)) {
      settling_.stop();
      if (placement_ == Placement::kFirstShowing) deleteLater();
      return;
    }
    if (framed) Place();
    if (--checks_left_ <= 0) settling_.stop();
  }

  void Place() {
    QMargins margins = FrameMargins(window_);
    if (margins.isNull()) margins = FrameMarginsBeforeMapping(window_);
    const QRect frame = rule_(margins);
    if (margins.isNull()) {
      // Not framed, and the window manager did not say how it will be: a window's position is
      // its frame's, which Qt asks the window manager to keep; corrected once framed.
      window_->resize(frame.size());
      window_->move(frame.topLeft());
    } else if (FrameGeometry(window_) != frame) {
      window_->setGeometry(frame.marginsRemoved(margins));
    }
  }

  QWidget* window_;
  FrameRule rule_;
  Placement placement_;
  QWindow* watched_native_ = nullptr;
  QTimer settling_;
  int checks_left_ = 0;
};

#ifdef Q_OS_WIN
// A maximised window is left as it is, as is one restored; a size the window was given any other
// way is undone once it has settled, so that the single border keeps its size.
class SizeKeeper : public QObject {
 public:
  explicit SizeKeeper(QWidget* window)
      : QObject(window), window_(window), size_(window->size()), settled_(this) {
    settled_.setObjectName(QStringLiteral("sizeSettling"));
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
  // A window is resized first and said to be maximised after: the size is judged once both
  // have come.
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
#endif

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
#ifdef Q_OS_WIN
  // A dialog's thin frame, which Windows gives no sizing border, and the maximise box on it.
  window->setMinimumSize(window->size());
  window->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  AddMaximizeBox(window);
  new SizeKeeper(window);
#else
  // A window manager on X maximises only a window that it may resize: a fixed size and a
  // working maximise box exclude each other there, and the fixed size is kept. Its least and
  // greatest sizes are the same, so no border or handle resizes it; and it asks for no maximise
  // box, which a window manager would otherwise draw on a window that it will not maximise.
  window->setFixedSize(window->size());
  window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
#endif
}

void PlaceFrameWhenShown(QWidget* window, FrameRule rule, Placement placement) {
  new FramePlacer(window, std::move(rule), placement);
}

#ifdef TARVEX_HAS_XCB
namespace {
// The connection to the X server, where the window is shown on one.
xcb_connection_t* X11Connection(const QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || window->windowHandle() == nullptr) return nullptr;
  return x11->connection();
}

// The atom of `name`, or none where the server knows no such name (`only_if_exists`).
xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name, bool only_if_exists) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, only_if_exists ? 1 : 0,
                                            static_cast<uint16_t>(name.size()), name.data()),
                            nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The margins the window manager has stated on `window` as the property `extents`, if it has.
std::optional<QMargins> ReadFrameExtents(xcb_connection_t* connection, const QWidget* window,
                                         xcb_atom_t extents) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), extents,
                       XCB_ATOM_CARDINAL, 0, 4),
      nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<QMargins> margins;
  if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
    const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    margins = QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                       static_cast<int>(value[1]), static_cast<int>(value[3]));
  }
  std::free(reply);
  return margins;
}

// The frame's margins as the window manager states them on the window (_NET_FRAME_EXTENTS: left,
// right, top, bottom), read afresh. Qt keeps its own reading, and one taken while the window
// manager was still framing the window can stay at none for good on a loaded machine.
std::optional<QMargins> StatedFrameMargins(const QWidget* window) {
  xcb_connection_t* connection = X11Connection(window);
  if (connection == nullptr) return std::nullopt;
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS", true);
  if (extents == XCB_ATOM_NONE) return std::nullopt;
  return ReadFrameExtents(connection, window, extents);
}

// Whether the window manager lists `feature` among those it supports (_NET_SUPPORTED).
bool Supports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
  const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED", true);
  if (supported == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024),
      nullptr);
  if (reply == nullptr) return false;
  bool found = false;
  if (reply->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    found = std::find(atoms, atoms + count, feature) != atoms + count;
  }
  std::free(reply);
  return found;
}

// Asks the window manager what frame it will give the window, which is not mapped yet
// (_NET_REQUEST_FRAME_EXTENTS), and waits a moment for the answer on the window: the margins,
// or none where the window manager does not answer.
std::optional<QMargins> RequestFrameMargins(const QWidget* window) {
  xcb_connection_t* connection = X11Connection(window);
  if (connection == nullptr) return std::nullopt;
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS", false);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Only a window manager that says it answers is asked, so that without one no window waits.
  if (!Supports(connection, root, request)) return std::nullopt;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = request;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  // A window manager answers at once; a busy machine may take a while, and one that does not
  // take the request never answers. Each look is a round trip to the server, which is what the
  // answer waits on too.
  const auto give_up = std::chrono::steady_clock::now() + kFrameAnswerTime;
  // The answer's atom is named once; each look is then one round trip.
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS", false);
  do {
    if (const std::optional<QMargins> margins = ReadFrameExtents(connection, window, extents)) {
      return margins;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < give_up);
  return std::nullopt;
}
}  // namespace
#endif

namespace {
QMargins FrameMarginsBeforeMapping([[maybe_unused]] const QWidget* window) {
#ifdef TARVEX_HAS_XCB
  if (const std::optional<QMargins> margins = RequestFrameMargins(window)) return *margins;
#endif
  return QMargins();
}
}  // namespace

QMargins FrameMargins(const QWidget* window) {
#ifdef TARVEX_HAS_XCB
  if (const std::optional<QMargins> stated = StatedFrameMargins(window)) return *stated;
#endif
  const QRect client = window->geometry();
  const QRect frame = window->frameGeometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

}  // namespace tarvex
