// The fatal run-time error: exit clean-up, the "Error!" box with the error number and code address,
// and exit code 4. Nothing the program made (window, rendering context) is released first.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kRunErrorShortRead = 100;
constexpr int32_t kRunErrorOutOfMemory = 203;
constexpr unsigned kRunErrorExitCode = 4;

// The clean-up that every exit runs: the process-wide exception filter is removed.
void RunExitCleanup();

// The box text: CR LF, "RunError #", the number, " at ", the address as 8 hex digits, CR LF.
// Addresses beyond 32 bits are shown as their offset from the program's load address.
std::string RunErrorText(int32_t number, uintptr_t address);

[[noreturn]] void ReportRunError(int32_t number, uintptr_t address);

// Raises the error at the caller's code address.
[[noreturn]] void RaiseRunError(int32_t number);
