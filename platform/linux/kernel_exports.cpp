// The Win32 kernel calls of the Linux build under their published names, each forwarding to its
// POSIX implementation in platform/posix.
#include "platform/posix/kernel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return posix_kernel::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                     dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    return posix_kernel::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) { return posix_kernel::GetFileSize(hFile, lpFileSizeHigh); }

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    return posix_kernel::SetFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
}

BOOL WINAPI CloseHandle(HANDLE hObject) { return posix_kernel::CloseHandle(hObject); }

DWORD WINAPI GetLastError(void) { return posix_kernel::GetLastError(); }

void WINAPI SetLastError(DWORD dwErrCode) { posix_kernel::SetLastError(dwErrCode); }

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return posix_kernel::GlobalAlloc(uFlags, dwBytes); }

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) { return posix_kernel::GetModuleHandleA(lpModuleName); }

DWORD WINAPI GetTickCount(void) { return posix_kernel::GetTickCount(); }

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
    return posix_kernel::SetUnhandledExceptionFilter(lpTopLevelExceptionFilter);
}

// The process ends with _exit, which skips LeakSanitizer's check at exit, so a sanitizer build
// checks here; a leak ends the process with the sanitizer's exit code instead.
void WINAPI ExitProcess(UINT uExitCode) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    posix_kernel::ExitProcess(uExitCode);
}

}  // extern "C"
