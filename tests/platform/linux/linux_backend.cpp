// The window-system table on the Linux layer: a real X server and the real clock; a close request
// is the client message a window manager's close button sends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/window_system.h"
#include "tests/e2e/x11_harness.h"
#include "tests/platform/linux/x_server.h"
#include "tests/platform/window_rules_backend.h"

void PrepareBackend() { EnsureXServer(); }

void LetTimePass(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void RequestClose(HWND hwnd) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    e2e::SendCloseRequest(display, linux_layer::LayerWindowOf(hwnd)->x_window);
    XCloseDisplay(display);
    // The server has sent the event once the request is synced; give the socket a moment.
    LetTimePass(50);
}
