// Raises and reports fatal run-time errors.
#include "runtime/run_error.h"

#include <cstdio>

#include "platform/platform.h"

#if defined(_WIN32)
// Formats the error text, drops the exception filter, shows the box and exits, in that order.
extern "C" IMAGE_DOS_HEADER __ImageBase;
static uintptr_t LoadAddress() { return reinterpret_cast<uintptr_t>(&__ImageBase); }
#else
extern "C" char __executable_start[];
static uintptr_t LoadAddress() { return reinterpret_cast<uintptr_t>(__executable_start); }
#endif

void RunExitCleanup() {
    SetUnhandledExceptionFilter(nullptr);
}

std::string RunErrorText(int32_t number, uintptr_t address) {
    uint64_t shown = address;
    // With a load address of 0x140000000, 0x140001234 is shown as 00001234; an address that fits
    // 32 bits is shown unchanged.
    if (shown > 0xFFFFFFFFu) shown -= LoadAddress();
    char text[64];
    std::snprintf(text, sizeof text, "\r\nRunError #%ld at %08llX\r\n", static_cast<long>(number),
                  static_cast<unsigned long long>(shown & 0xFFFFFFFFu));
    return text;
}

void ReportRunError(int32_t number, uintptr_t address) {
    const std::string text = RunErrorText(number, address);
    RunExitCleanup();
    MessageBoxExA(nullptr, text.c_str(), "Error!", MB_OK | MB_ICONERROR | MB_TASKMODAL, 0);
    ExitProcess(kRunErrorExitCode);
}

// Inlined, the builtin would yield the return address of the function around it, so the report
// would name the wrong place.
__attribute__((noinline)) void RaiseRunError(int32_t number) {
    ReportRunError(number, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}
