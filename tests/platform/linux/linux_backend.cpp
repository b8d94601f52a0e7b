// The window-system table on the Linux layer: a real X server and the real clock; a close request
// is the client message a window manager's close button sends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/window_system.h"
#include "tests/platform/window_rules_backend.h"
#include "tests/support/x11_harness.h"

void PrepareBackend() { test_support::EnsureXServer(); }

void LetTimePass(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void RequestClose(HWND hwnd) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    test_support::SendCloseRequest(display, linux_layer::LayerWindowOf(hwnd)->x_window);
    XCloseDisplay(display);
    // The server has sent the event once the request is synced; give the socket a moment.
    LetTimePass(50);
}
