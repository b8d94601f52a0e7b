// The window-system table on the recording fake: its clock moves when told, and a close request
// is a WM_CLOSE posted for the newest window.
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_window.h"
#include "tests/platform/window_rules_backend.h"

void PrepareBackend() { fake::Reset(); }

void LetTimePass(DWORD milliseconds) { fake::AdvanceClock(milliseconds); }

void RequestClose(HWND) { fake::Post(WM_CLOSE); }
