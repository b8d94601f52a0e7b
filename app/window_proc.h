// The window procedure (keys, size changes, close requests, the frame-rate caption) and the key bindings.
#pragma once

#include "platform/platform.h"

// The one-second timer whose ticks update the frame-rate caption.
constexpr UINT_PTR kFrameRateTimer = 1;
constexpr UINT kFrameRatePeriodMs = 1000;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void ApplyKeyBindings();
