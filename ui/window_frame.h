// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_WINDOW_FRAME_H_
#define TARVEX_UI_WINDOW_FRAME_H_

#include <QMargins>
#include <QRect>
#include <QWidget>
#include <functional>

namespace tarvex {

// The title bar of both windows: the system menu, the minimise and maximise boxes, the close box.
inline constexpr Qt::WindowFlags kTitleBarFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// Where a window's outer frame goes, given the frame's margins around the client area.
using FrameRule = std::function<QRect(const QMargins& frame_margins)>;

// How often a window is placed by its rule.
enum class Placement { kFirstShowing, kEveryShowing };

// Places a top-level window by its outer frame, as the window manager draws it, rather than by
// its client area. The frame is known only once the window manager has framed the window, so
// the window is placed when shown, from the margins known then, and again when it is first
// exposed, when they are certain.
void PlaceFrameWhenShown(QWidget* window, FrameRule rule, Placement placement);

// The margins that the window manager's frame adds around the window's client area.
QMargins FrameMargins(const QWidget* window);

// Gives a top-level window a single border: its present size cannot be changed by dragging the
// border. On Windows the maximise box still maximises it (the controls stay where they are) and
// restoring brings that size back; under X, where a window manager maximises only a window it
// may resize, the size is fixed. Call once its flags are set (on Windows it creates the native
// window).
void GiveSingleBorder(QWidget* window);

}  // namespace tarvex

#endif  // TARVEX_UI_WINDOW_FRAME_H_
