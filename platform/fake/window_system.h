// The recording fake's window state and trace labels, shared by its window-system and GDI/WGL
// files. The rules themselves (handles, classes, queue, timers) are platform/window_rules.h, whose
// window record holds the fake's part of each live window.
#pragma once

#include <string>

#include "platform/fake/fake_window.h"

namespace fake_window_system {

// What the fake keeps of a window, live or destroyed; null for a handle it never gave out.
fake::WindowState* StateOf(HWND hwnd);
// The live window of a device context, with its state; null for any other.
fake::WindowState* LiveStateOfDc(HDC hdc);

std::string WindowLabel(HWND hwnd);
std::string DeviceContextLabel(HDC hdc);

}  // namespace fake_window_system
