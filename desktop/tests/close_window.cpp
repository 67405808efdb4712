/*
 * Finds windows by their _NET_WM_NAME and sends each match a WM_DELETE_WINDOW message over a
 * display connection of its own. Only direct children of the root window are looked at, so the
 * title has to be on a window that no window manager has wrapped in a frame. The message is a
 * request: the count tells how many windows were asked, not how many closed.
 */
#include "close_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace dremo::desktop::testing {

int close_windows_titled(std::string_view title) {
  Display* display = XOpenDisplay(nullptr);
  // Without a display the answer is 0, the same as when no window matches.
  if (display == nullptr) return 0;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, root, &root, &parent, &children, &count);
  Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom close_request = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int asked = 0;
  for (unsigned i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* value = nullptr;
    // The length 1024 is in units of four bytes, so up to 4096 bytes of the title are read.
    if (XGetWindowProperty(display, children[i], name_atom, 0, 1024, False, utf8, &type, &format, &items, &left,
                           &value) != Success) {
      continue;
    }
    // The length comes from items, so the comparison takes the whole title and not just a prefix.
    bool match = value != nullptr && std::string_view(reinterpret_cast<char*>(value), items) == title;
    if (value != nullptr) XFree(value);
    if (!match) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = children[i];
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(close_request);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display, children[i], False, NoEventMask, &event);
    ++asked;
  }
  if (children != nullptr) XFree(children);
  XFlush(display);
  XCloseDisplay(display);
  return asked;
}

}  // namespace dremo::desktop::testing
