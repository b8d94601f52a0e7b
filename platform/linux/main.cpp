// The process entry of the Linux build. As the Windows C runtime does, it starts the program at
// WinMain with the program's own module handle, an empty command line and SW_SHOWDEFAULT.
#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

#include "platform/posix/kernel_exports.h"

namespace {

// ExitProcess ends the process with _exit, which skips LeakSanitizer's check at exit, so a
// sanitizer build checks first; a leak ends the process with the sanitizer's exit code instead.
void CheckLeaks(UINT) { __lsan_do_leak_check(); }

}  // namespace
#endif

int main() {
#if defined(__SANITIZE_ADDRESS__)
    kernel_exports::SetAdditions({nullptr, nullptr, nullptr, nullptr, CheckLeaks});
#endif
    static char empty_command_line[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, empty_command_line, SW_SHOWDEFAULT);
}
