// What the loader harnesses share: a private working directory with its Data folder, the kernel
// faults that a few leading input bytes ask for, one load on the recording fake with ExitProcess
// caught, and the checks that hold for every load: a fatal run-time error is reported with the
// exact box and exit code, and no file descriptor is left open by a load that returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// A function to fail: its n-th call fails with the error code. A ReadFile call to shorten: it
// delivers at most so many bytes and succeeds. A shift added to every file size the system reports.
struct FaultPlan {
    const char* failing_function = nullptr;  // null: no call fails
    int failing_call = 0;
    DWORD error = 0;
    int short_read_call = 0;  // 0: no read is shortened
    DWORD short_read_bytes = 0;
    int32_t size_shift = 0;
    bool refuse_first_allocation = false;  // GlobalAlloc's first call fails, as for a block too large
};

// How many leading input bytes a plan takes.
constexpr size_t kFaultPlanBytes = 5;

// Reads the plan from the front of the input and removes those bytes; a shorter input is all
// plan and leaves an empty file. The functions a plan may fail are the given ones.
FaultPlan TakeFaultPlan(std::string_view& input, const char* const* functions, size_t function_count);

// True when the plan's failing call was made, so its fault actually fired.
bool FaultFired(const FaultPlan& plan);

// The outcome of one load: it returned (with its result), or it ended the process with a fatal
// run-time error whose number the box showed.
struct LoadOutcome {
    bool returned = false;
    bool result = false;
    int32_t run_error = 0;
};

// Resets the fake, writes the file "Data\<name>" with the bytes, injects the plan's faults, runs
// the load and checks the report of a fatal run-time error and that no descriptor is left open.
// A failed check aborts, which libFuzzer reports as a finding.
LoadOutcome RunLoad(const char* name, std::string_view file, const FaultPlan& plan, bool (*load)(void*), void* context);

// Prints the message and aborts. It goes to standard output, because the fake writes every box to
// standard error, which scripts/fuzz closes (-close_fd_mask=2) to keep the logs short.
[[noreturn]] void Finding(const char* message);
