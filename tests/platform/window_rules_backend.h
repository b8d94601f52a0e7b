// What differs between the two runs of the window-system table (window_rules_test.cpp): the
// recording fake with its scripted clock and queue, and the Linux layer on a real X server.
#pragma once

#include "platform/platform.h"

// Called before each case: a fresh fake, or a running X server.
void PrepareBackend();
// Lets at least this much time pass on the clock that GetTickCount and the timers read.
void LetTimePass(DWORD milliseconds);
// What a window manager's close button does to the window; the request is waiting to be taken
// when this returns.
void RequestClose(HWND hwnd);
