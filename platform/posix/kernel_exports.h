// The Win32 kernel calls under their published names, written once for every build that runs on
// POSIX: the Linux layer, the recording fake and meshtool. Each forwards to platform/posix through
// the one call shape (platform/call_trace.h), so the fake can fail and record it; what else a
// build adds, it gives as kAdditions. GetTickCount is not among them: it is the window system's clock,
// real in the Linux layer and scripted in the fake.
#pragma once

#include <cstdint>

#include "platform/win32_api.h"

namespace kernel_exports {

// What a build adds to the kernel calls; a null member adds nothing.
struct Additions {
    // The most bytes the ReadFile call being made may deliver, given the bytes it asks for.
    DWORD (*read_limit)(DWORD asked);
    // Added to every size GetFileSize gives, as for a file that grows or shrinks.
    int32_t (*file_size_shift)();
    // Told of each file CreateFileA opened (INVALID_HANDLE_VALUE when it failed).
    void (*opened)(HANDLE file);
    // Told of each GlobalAlloc request and its block (null when it failed).
    void (*allocated)(SIZE_T bytes, HGLOBAL block);
    // Called by ExitProcess just before the process ends; it may end the call another way.
    void (*exiting)(UINT exit_code);
};

// Defined by each build that builds these calls into itself, in its own kernel_exports.cpp
// (meshtool: its program_platform.cpp), so that its part is there whenever the calls are.
extern const Additions kAdditions;

}  // namespace kernel_exports
