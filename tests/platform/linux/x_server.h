// Test support for the Linux layer's real-window tests: an X server to run on, and what a person
// or a window manager does to a window, done through Xlib and XTest.
#pragma once

#include <X11/Xlib.h>

#include <string>

// Makes sure DISPLAY names a running X server. When it is not set, starts Xvfb on a free display
// (-displayfd, -nolisten tcp), sets DISPLAY for this process and its children, and stops the server
// when the tests end.
void EnsureXServer();

// The top-level window named `name` (WM_NAME), waiting up to `timeout_ms` for it; None if there is none.
Window FindTopLevelWindow(Display* display, const std::string& name, int timeout_ms);

// WM_NAME of a window, "" if it has none.
std::string WindowName(Display* display, Window window);

// A key pressed and released, or only pressed or released, as from the keyboard (XTest).
void PressKey(Display* display, unsigned long keysym);
void ReleaseKey(Display* display, unsigned long keysym);

// The close request that a window manager sends when the user closes the window.
void RequestClose(Display* display, Window window);
