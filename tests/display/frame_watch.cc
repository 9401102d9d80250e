// SPDX-License-Identifier: GPL-3.0-or-later
// Watches the top-level windows of an X display as the window manager maps and moves them, to
// tell where a window's frame first appeared and whether it moved after:
//   frame-watch
// Prints "ready" once it watches, then for each top-level window a line "map ID X Y W H" when it
// is mapped, at the place it is mapped at, and "move ID X Y W H" whenever a mapped one is moved
// or resized; until it is ended.
#include <X11/Xlib.h>

#include <cstdio>
#include <map>

namespace {

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;

  bool operator!=(const Place& other) const {
    return x != other.x || y != other.y || width != other.width || height != other.height;
  }
};

void Print(const char* what, Window window, const Place& place) {
  std::printf("%s 0x%lx %d %d %d %d\n", what, window, place.x, place.y, place.width, place.height);
  std::fflush(stdout);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  // Where the windows already there stand, so that a later move of one is told from its map.
  std::map<Window, Place> places;
  Window unused_root, unused_parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &unused_root, &unused_parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) != 0) {
        places[children[i]] = {attributes.x, attributes.y, attributes.width, attributes.height,
                               attributes.map_state != IsUnmapped};
      }
    }
    XFree(children);
  }
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case CreateNotify: {
        const XCreateWindowEvent& created = event.xcreatewindow;
        if (created.override_redirect) break;
        places[created.window] = {created.x, created.y, created.width, created.height, false};
        break;
      }
      case ConfigureNotify: {
        const XConfigureEvent& configured = event.xconfigure;
        Place& place = places[configured.window];
        const Place before = place;
        place.x = configured.x, place.y = configured.y;
        place.width = configured.width, place.height = configured.height;
        if (place.mapped && before != place) Print("move", configured.window, place);
        break;
      }
      case MapNotify: {
        if (event.xmap.override_redirect) break;
        Place& place = places[event.xmap.window];
        place.mapped = true;
        Print("map", event.xmap.window, place);
        break;
      }
      case UnmapNotify:
        places[event.xunmap.window].mapped = false;
        break;
      case DestroyNotify:
        places.erase(event.xdestroywindow.window);
        break;
      default:
        break;
    }
  }
}
