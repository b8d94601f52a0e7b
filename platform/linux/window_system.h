// The Linux layer's part of a window, shared by its window-system, GDI/WGL and message-box files.
// A window is an SDL window on a display a person can see (X11 or Wayland). Its handle, its one
// device context and its procedure are in the window's record in the shared model
// (platform/window_rules.h), which holds this part as its backend; they stay the same for the
// window's whole life, even when the SDL window under it is made anew to take a pixel format.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/win32_api.h"

namespace window_rules {
struct Window;
}

namespace linux_layer {

struct LayerWindow {
    SDL_Window* sdl_window;
    Uint32 sdl_flags;
    unsigned long x_window;  // 0 unless on X11
    std::string title;       // as the program gave it
    // The outer size asked for at creation; the client area is what the frame leaves of it.
    int outer_width;
    int outer_height;
    // Destroyed by another client, or its display connection gone: nothing more is drawn, and
    // WM_CLOSE has been queued, as for a close request.
    bool lost;
};

// Starts SDL's video subsystem on first use. True when it runs on a driver that shows windows to
// a person (x11, wayland); with no display, or on any other driver, false, now and on every call.
bool VideoReady();

// The Linux part of the live window with this handle; null for anything else.
LayerWindow* LayerWindowOf(HWND hwnd);

// A text as SDL takes titles and box texts (UTF-8): ASCII stays as it is, any other byte shows as '?'.
std::string TextForSdl(LPCSTR text);

// Makes the SDL window of `window` anew, so that its visual takes the OpenGL attributes set now
// with SDL_GL_SetAttribute. Title, position, size and visibility are kept. False if SDL fails;
// the window then keeps its old SDL window.
bool RecreateSdlWindow(window_rules::Window& window);

}  // namespace linux_layer
