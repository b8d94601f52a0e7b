// The kernel half of the Win32 subset over POSIX: files, memory, module handle, tick count,
// the unhandled-exception filter over signals, and process exit. Both the Linux layer and the
// recording fake export these under their Win32 names.
#pragma once

#include "platform/win32_api.h"

namespace posix_kernel {

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL CloseHandle(HANDLE hObject);
DWORD GetLastError();
void SetLastError(DWORD error);
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
DWORD GetTickCount();
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
[[noreturn]] void ExitProcess(UINT uExitCode);

// Writes a message box's caption and text to standard error: the caption, LF, the text, LF.
void WriteBoxToStderr(LPCSTR caption, LPCSTR text);

// The Win32 error code that stands for a POSIX errno value.
DWORD Win32ErrorFromErrno(int error);

}  // namespace posix_kernel
