// The recording fake of the platform, for tests. Every Win32, GL and GLU call that the program makes
// is recorded as one short text line, in order; any call can be scripted to fail. The kernel calls
// are carried out for real over POSIX unless a fault is injected, so loaders read real files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Sets the last error code as a failing call does, without a trace line of its own.
void SetError(DWORD error);

// Clears the trace, the faults, the call counts and every part's scripted state; frees the fake's
// allocations.
void Reset();

// Registers a part of the fake whose state Reset clears as well.
void OnReset(void (*reset_part)());

void Record(std::string line);
const std::vector<std::string>& Trace();
// The trace lines of the named functions only, in order.
std::vector<std::string> CallsTo(std::initializer_list<std::string_view> functions);
// How many times a function has been called since the last Reset.
int CallCount(std::string_view function);

// The n-th call (counted from 1 since the last Reset) of the function fails with the error code.
void FailCall(std::string_view function, int nth, DWORD error);
// The calls of every function that can be made to fail, counted together from 1 since the last Reset.
int PlatformCallCount();
// Every such call numbered from `first` to `last` fails with the error code, whatever its function.
void FailPlatformCalls(int first, int last, DWORD error);

// The n-th ReadFile call delivers at most this many bytes, and succeeds.
void ShortRead(int nth, DWORD bytes);

// For the fake's functions: counts this call and tells whether it is to fail, and with which code.
bool TakeFault(std::string_view function, DWORD& error);
// For the fake's ReadFile: the byte limit scripted for the call just counted, if any.
bool TakeShortRead(int call, DWORD& bytes);

// A call's trace line, less its function name: its arguments, and its result after " -> " (no
// arrow when the result is empty). Written as a braced list, its parts are made left to right,
// so the handle labels number in the order the line shows them.
struct CallText {
    std::vector<std::string> arguments;
    std::string result;
};
void RecordCall(std::string_view function, const CallText& text);

// One faked call, the shape of every Win32 function of the fake: counts the call; if it is
// scripted to fail, sets the scripted error code and gives `failure`, else gives what `act`
// returns; then records the line `describe` makes from that result.
template <typename Result, typename Act, typename Describe>
Result Call(std::string_view function, Result failure, Act act, Describe describe) {
    DWORD error = 0;
    Result result = failure;
    if (TakeFault(function, error))
        SetError(error);
    else
        result = act();
    RecordCall(function, describe(result));
    return result;
}

// The same for a call that cannot fail: a scripted fault is counted and has no effect.
template <typename Act, typename Describe>
auto Call(std::string_view function, Act act, Describe describe) {
    DWORD ignored = 0;
    TakeFault(function, ignored);
    if constexpr (std::is_void_v<std::invoke_result_t<Act>>) {
        act();
        RecordCall(function, describe());
    } else {
        auto result = act();
        RecordCall(function, describe(result));
        return result;
    }
}

// Every GetFileSize result from now on is this many bytes larger (smaller when negative), as for a
// file that grows or shrinks while it is read.
void ShiftFileSize(int32_t bytes);
int32_t FileSizeShift();

// ExitProcess throws this instead of ending the process, while SetExitThrows(true) is in force.
struct ProcessExit {
    unsigned code;
};
void SetExitThrows(bool throws);
bool ExitThrows();

// Formatting for trace lines.
std::string Quote(const char* text);      // "text" with CR and LF written \r and \n; NULL for null
std::string Hex(uint64_t value);          // 0x1F
std::string Label(const void* pointer, std::string_view kind);  // NULL, or kind + a number per distinct pointer
std::string Bool(BOOL value);             // TRUE / FALSE

}  // namespace fake
