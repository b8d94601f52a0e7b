// The X11 side of the Linux layer: frame extents, X errors and a lost connection (x11_display.h).
#include "platform/linux/x11_display.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace linux_layer {

namespace {

// Shared by the whole process, not kept per display: either I/O handler sets it and nothing here
// clears it. Once it is true, FrameExtentsOf gives up before sending a request, and a wait already
// running there ends.
bool connection_lost = false;

int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Xlib's own handler for a lost connection prints a line and exits; this one only notes it.
int NoteLostConnectionFirst(Display*) {
    // Returning is not enough to keep the process alive: Xlib next calls the display's exit
    // handler, which by default exits. Both this handler and the one set by WatchConnection are
    // therefore needed.
    connection_lost = true;
    return 0;
}

// Xlib calls this in place of exit(); once it returns, every call on the display does nothing.
void NoteLostConnection(Display*, void*) { connection_lost = true; }

Display* DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller has, so it must be
    // filled in before the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// The window that a window property names, or 0.
::Window WindowProperty(Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the cast to
    // ::Window (an unsigned long) fits.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        named = *reinterpret_cast<::Window*>(data);
    // Freed outside the check because Xlib can allocate a buffer even when the type or count is
    // not the expected one.
    if (data != nullptr) XFree(data);
    return named;
}

// A compliant window manager names a window of its own on the root, and names it again on it.
bool WindowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window manager = WindowProperty(display, DefaultRootWindow(display), check);
    // The second read rejects a property left behind by a manager that has exited: its window is
    // gone, the read yields 0, and 0 does not equal the old id. IgnoreXErrors must be in force, or
    // the BadWindow error would end the process.
    return manager != 0 && WindowProperty(display, manager, check) == manager;
}

std::optional<FrameExtents> ReadFrameExtents(Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<FrameExtents> extents;
    if (XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        // Must be read as longs: with 64-bit little-endian longs, extents 1, 1, 30, 1 read as ints
        // would begin 1, 0, 1, 0.
        const long* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                               static_cast<int>(values[3])};
    }
    if (data != nullptr) XFree(data);
    return extents;
}

}  // namespace

void IgnoreXErrors() {
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(NoteLostConnectionFirst);
}

unsigned long XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

void WatchConnection(SDL_Window* window) {
    Display* display = DisplayOf(window);
    if (display != nullptr) XSetIOErrorExitHandler(display, NoteLostConnection, nullptr);
}

bool XConnectionLost() { return connection_lost; }

unsigned long DestroyedXWindow(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return 0;
    const XEvent& x_event = event.syswm.msg->msg.x11.event;
    // The window field is the one destroyed; the event field next to it may name its parent
    // instead.
    return x_event.type == DestroyNotify ? x_event.xdestroywindow.window : 0;
}

std::optional<FrameExtents> FrameExtentsOf(SDL_Window* window) {
    Display* display = DisplayOf(window);
    // Without a manager nobody would answer, and the loop below would use up its full second.
    if (display == nullptr || connection_lost || !WindowManagerRuns(display)) return std::nullopt;
    const ::Window x_window = XWindowOf(window);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    std::optional<FrameExtents> frame = ReadFrameExtents(display, x_window, extents);
    if (frame) return frame;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = x_window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Goes to the root window with these masks because that is where a window manager listens; the
    // message itself names our window.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!frame && !connection_lost && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Pushes out the buffered request on the first pass. False keeps queued events for SDL;
        // True would discard them.
        XSync(display, False);
        frame = ReadFrameExtents(display, x_window, extents);
    }
    return frame;
}

}  // namespace linux_layer
