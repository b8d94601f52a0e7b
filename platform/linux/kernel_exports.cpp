// What the Linux layer adds to the shared Win32 kernel calls (platform/posix/kernel_exports.h):
// ExitProcess ends the process with _exit, which skips LeakSanitizer's check at exit, so a
// sanitizer build checks first; a leak ends the process with the sanitizer's exit code instead.
// GetTickCount, the clock, is the window system's (window_system.cpp).
#include "platform/posix/kernel_exports.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

void CheckLeaks(UINT) { __lsan_do_leak_check(); }

}  // namespace

const kernel_exports::Additions kernel_exports::kAdditions = {nullptr, nullptr, nullptr, nullptr, CheckLeaks};
#else
const kernel_exports::Additions kernel_exports::kAdditions = {nullptr, nullptr, nullptr, nullptr, nullptr};
#endif
