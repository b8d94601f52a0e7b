// What meshtool adds to the Win32 kernel calls that the program's own loaders make, when meshtool
// runs those loaders on a user's file to tell what the program does with it. The calls are the
// shared kernel calls over POSIX (platform/posix/kernel_exports.h), as in the Linux build of the
// program: files and error codes are the same, and so is memory, where a block that cannot fit in
// the 32-bit Windows program's address space fails as GlobalAlloc fails there. Meshtool records
// whether a file opened and the largest block asked for. A message box is written to standard
// error only: meshtool has no window system.
#include "tools/meshtool/program/platform.h"

#include "platform/posix/kernel.h"
#include "platform/posix/kernel_exports.h"

namespace {

void NoteOpened(HANDLE file) {
    if (file != INVALID_HANDLE_VALUE) meshtool::RecordedLoaderCalls().file_opened = true;
}

void NoteAllocation(SIZE_T bytes, HGLOBAL) {
    meshtool::LoaderCalls& calls = meshtool::RecordedLoaderCalls();
    if (bytes > calls.largest_allocation) calls.largest_allocation = bytes;
}

}  // namespace

const kernel_exports::Additions kernel_exports::kAdditions = {nullptr, nullptr, NoteOpened, NoteAllocation, nullptr};

namespace meshtool {

LoaderCalls& RecordedLoaderCalls() {
    static LoaderCalls calls;
    return calls;
}

}  // namespace meshtool

extern "C" {

int WINAPI MessageBoxExA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT, WORD) {
    posix_kernel::WriteBoxToStderr(lpCaption, lpText);
    return IDOK;
}

}  // extern "C"
