// SPDX-License-Identifier: GPL-3.0-or-later
// Drags files onto a window and lets go, as a file manager does on X: the XDND protocol, which
// xdotool cannot speak.
//   xdnd-drop WINDOW X Y URI...
// WINDOW is the window that takes drops (a client window), X Y the place within it. Prints
// "dropped" when the window accepted the files and took them, "refused" when it did not want
// them; exits 0 or 1 accordingly, 2 on any other outcome.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kOurVersion = 5;

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list;
  explicit Atoms(Display* display)
      : aware(XInternAtom(display, "XdndAware", False)),
        enter(XInternAtom(display, "XdndEnter", False)),
        position(XInternAtom(display, "XdndPosition", False)),
        status(XInternAtom(display, "XdndStatus", False)),
        leave(XInternAtom(display, "XdndLeave", False)),
        drop(XInternAtom(display, "XdndDrop", False)),
        finished(XInternAtom(display, "XdndFinished", False)),
        selection(XInternAtom(display, "XdndSelection", False)),
        copy(XInternAtom(display, "XdndActionCopy", False)),
        uri_list(XInternAtom(display, "text/uri-list", False)) {}
};

// The protocol version that the target speaks, 0 when it takes no drops.
long AwareVersion(Display* display, Window target, const Atoms& atoms) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, target, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &left, &data) != Success ||
      data == nullptr) {
    return 0;
  }
  const long version = count == 1 ? *reinterpret_cast<long*>(data) : 0;
  XFree(data);
  return version;
}

void Send(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  // A round trip, not a mere flush: a message flushed by a client that then ends at once can be
  // lost with its connection, and a window that never hears of the end of a drag holds on to
  // the files of that drag for the next one.
  XSync(display, False);
}

// Hands the files to a window that asks for them as a list of URIs.
void AnswerSelectionRequest(Display* display, const XSelectionRequestEvent& request,
                            const Atoms& atoms, const std::string& uris) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == atoms.uri_list && request.property != None) {
    XChangeProperty(display, request.requestor, request.property, atoms.uri_list, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                    static_cast<int>(uris.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// The next event, or false after five seconds without one.
bool NextEvent(Display* display, XEvent* event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (XPending(display) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, 100);
  }
  XNextEvent(display, event);
  return true;
}

// A time stamp of the server's, from a property change on `window`: the drag is stamped with it,
// as a file manager's drag carries the time of the click that started it.
Time ServerTime(Display* display, Window window) {
  XSelectInput(display, window, PropertyChangeMask);
  const Atom stamp = XInternAtom(display, "XDND_DROP_TIME", False);
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: xdnd-drop WINDOW X Y URI...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Atoms atoms(display);
  const auto target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  // The protocol speaks of places on the screen.
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(display, target, DefaultRootWindow(display),
                        static_cast<int>(std::strtol(argv[2], nullptr, 10)),
                        static_cast<int>(std::strtol(argv[3], nullptr, 10)), &x, &y, &child);
  std::string uris;
  for (int i = 4; i < argc; ++i) uris += std::string(argv[i]) + "\r\n";

  const long version = std::min(AwareVersion(display, target, atoms), kOurVersion);
  if (version < 2) {
    std::fprintf(stderr, "xdnd-drop: the window takes no drops\n");
    return 2;
  }
  const Window source =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Time time = ServerTime(display, source);
  XSetSelectionOwner(display, atoms.selection, source, time);
  Send(display, target, atoms.enter, static_cast<long>(source), version << 24,
       static_cast<long>(atoms.uri_list), None, None);
  Send(display, target, atoms.position, static_cast<long>(source), 0, (long{x} << 16) | y,
       static_cast<long>(time), static_cast<long>(atoms.copy));

  bool dropped = false;
  XEvent event;
  while (NextEvent(display, &event)) {
    if (event.type == SelectionRequest) {
      AnswerSelectionRequest(display, event.xselectionrequest, atoms, uris);
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
      if (dropped) continue;
      if ((event.xclient.data.l[1] & 1) == 0) {
        Send(display, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
        std::puts("refused");
        return 1;
      }
      Send(display, target, atoms.drop, static_cast<long>(source), 0, static_cast<long>(time), 0,
           0);
      dropped = true;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      std::puts("dropped");
      return 0;
    }
  }
  std::fprintf(stderr, "xdnd-drop: no answer from the window\n");
  return 2;
}
