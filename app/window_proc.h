// The window procedure (keys, size changes, close requests, the frame-rate caption) and the key bindings.
#pragma once

#include "platform/platform.h"

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void ApplyKeyBindings();
