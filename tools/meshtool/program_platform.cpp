// The Win32 kernel calls that the program's own loaders make, for meshtool, which runs those
// loaders on a user's file to tell what the program does with it. Files and error codes are the
// POSIX kernel layer's, as in the Linux build of the program, and so is memory: a block that cannot
// fit in the 32-bit Windows program's address space fails as GlobalAlloc fails there. A message box is
// written to standard error only: meshtool has no window system.
#include "tools/meshtool/program_platform.h"

#include "platform/posix/kernel.h"

namespace meshtool {

LoaderCalls& RecordedLoaderCalls() {
    static LoaderCalls calls;
    return calls;
}

}  // namespace meshtool

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    const HANDLE file = posix_kernel::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                                  dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
    if (file != INVALID_HANDLE_VALUE) meshtool::RecordedLoaderCalls().file_opened = true;
    return file;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    return posix_kernel::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return posix_kernel::GetFileSize(hFile, lpFileSizeHigh);
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    return posix_kernel::SetFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
}

BOOL WINAPI CloseHandle(HANDLE hObject) { return posix_kernel::CloseHandle(hObject); }

DWORD WINAPI GetLastError(void) { return posix_kernel::GetLastError(); }

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    meshtool::LoaderCalls& calls = meshtool::RecordedLoaderCalls();
    if (dwBytes > calls.largest_allocation) calls.largest_allocation = dwBytes;
    return posix_kernel::GlobalAlloc(uFlags, dwBytes);
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
    return posix_kernel::SetUnhandledExceptionFilter(lpTopLevelExceptionFilter);
}

int WINAPI MessageBoxExA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT, WORD) {
    posix_kernel::WriteBoxToStderr(lpCaption, lpText);
    return IDOK;
}

void WINAPI ExitProcess(UINT uExitCode) { posix_kernel::ExitProcess(uExitCode); }

}  // extern "C"
