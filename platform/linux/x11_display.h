// What only the X11 display of the Linux layer tells or does: the frame a window manager puts
// around a window, X errors that must not end the process, and a connection that is lost.
// Xlib's own names stay inside x11_display.cpp, so they cannot clash with the Win32 ones.
#pragma once

#include <SDL.h>

#include <optional>

namespace linux_layer {

struct FrameExtents {
    int left;
    int right;
    int top;
    int bottom;
};

// X errors are ignored from now on instead of ending the process: the usual one is a request
// about a window that another client destroyed, and that loss reaches the program as WM_CLOSE.
void IgnoreXErrors();

// The X window under an SDL window; 0 when SDL does not run on X11.
unsigned long XWindowOf(SDL_Window* window);

// Makes the loss of the connection to the window's display set XConnectionLost instead of
// ending the process, as Xlib would. Once is enough for each display.
void WatchConnection(SDL_Window* window);
bool XConnectionLost();

// The X window that this SDL system event reports destroyed; 0 for any other event.
unsigned long DestroyedXWindow(const SDL_Event& event);

// The frame that the window manager puts around the window, asked for (_NET_REQUEST_FRAME_EXTENTS)
// before the window is first mapped and read from _NET_FRAME_EXTENTS. Nothing when no window
// manager runs (none announced by _NET_SUPPORTING_WM_CHECK), or when it gives no answer within 1 s.
std::optional<FrameExtents> FrameExtentsOf(SDL_Window* window);

}  // namespace linux_layer
