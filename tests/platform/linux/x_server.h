// Test support for the Linux layer's real-window tests: an X server to run on. What a person or a
// window manager does to a window comes from the end-to-end harness (tests/e2e/x11_harness.h).
#pragma once

// Makes sure DISPLAY names a running X server. When it is not set, starts Xvfb on a free display
// (-displayfd, -nolisten tcp), sets DISPLAY for this process and its children, and stops the server
// when the tests end.
void EnsureXServer();
