// The recording fake of the platform, for tests. Every Win32, GL and GLU call that the program makes
// is recorded as one short text line, in order; any call can be scripted to fail. The kernel calls
// are carried out for real over POSIX unless a fault is injected, so loaders read real files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_trace.h"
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

// A call's trace line, and the one shape of every Win32 function of the fake (counted, failed on
// request, else acted, then recorded): the shared call shape of platform/call_trace.h, which the
// fake's hooks count, fail and record.
using call_trace::Call;
using call_trace::CallText;
void RecordCall(std::string_view function, const CallText& text);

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
using call_trace::Bool;
using call_trace::Hex;
using call_trace::Label;
using call_trace::Quote;

}  // namespace fake
