// What the recording fake adds to the shared Win32 kernel calls (platform/posix/kernel_exports.h),
// which count, fail and record each call through the fake's hooks and act through platform/posix,
// so loaders read real files: short reads on request (fake::ShortRead), sizes shifted on request
// (fake::ShiftFileSize), ExitProcess that throws fake::ProcessExit while fake::SetExitThrows(true)
// holds, and blocks that fake::Reset frees. GetTickCount is the window system's scripted clock.
// Not modelled: nothing beyond what platform/posix leaves out; a file is always the real file.
#include <cstdlib>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/posix/kernel_exports.h"

namespace {

// Never destroyed, so that blocks the program still holds at exit stay reachable, as they would
// without the fake, and are not reported as leaks.
std::vector<void*>& Allocations() {
    static std::vector<void*>& blocks = *new std::vector<void*>;
    return blocks;
}

void FreeAllocations() {
    for (void* block : Allocations()) std::free(block);
    Allocations().clear();
}

void KeepBlock(SIZE_T, HGLOBAL block) {
    if (block != nullptr) Allocations().push_back(block);
}

// The bytes the ReadFile call just counted may deliver: all it asks for, unless a short read is due.
DWORD ReadLimit(DWORD asked) {
    DWORD limit = asked;
    if (fake::TakeShortRead(fake::CallCount("ReadFile"), limit) && limit > asked) limit = asked;
    return limit;
}

void ThrowIfAsked(UINT exit_code) {
    if (fake::ExitThrows()) throw fake::ProcessExit{exit_code};
}

const bool registered = (fake::OnReset(FreeAllocations), true);

}  // namespace

const kernel_exports::Additions kernel_exports::kAdditions = {ReadLimit, fake::FileSizeShift, nullptr, KeepBlock,
                                                              ThrowIfAsked};
