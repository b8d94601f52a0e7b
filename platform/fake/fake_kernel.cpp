// The fake's kernel calls and message boxes: recorded, failed on request, otherwise carried out over POSIX.
#include <cstdlib>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/posix/kernel.h"

namespace {

// Never destroyed, so that blocks the program still holds at exit stay reachable, as they would
// without the fake, and are not reported as leaks.
std::vector<void*>& Allocations() {
    static std::vector<void*>& blocks = *new std::vector<void*>;
    return blocks;
}

// Run by fake::Reset. Blocks from GlobalAlloc are dead after it, and std::free requires that
// posix_kernel::GlobalAlloc takes them from the malloc family.
void FreeAllocations() {
    for (void* block : Allocations()) std::free(block);
    Allocations().clear();
}

// The variable exists for its initializer: the comma expression registers the part before main
// starts and then yields true.
const bool registered = (fake::OnReset(FreeAllocations), true);

// The invalid handle is named, so a failed open does not use up a file number.
std::string FileLabel(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? "INVALID_HANDLE_VALUE" : fake::Label(handle, "file");
}

std::string MoveMethod(DWORD method) {
    switch (method) {
        case FILE_BEGIN: return "FILE_BEGIN";
        case FILE_CURRENT: return "FILE_CURRENT";
        case FILE_END: return "FILE_END";
        default: return std::to_string(method);
    }
}

BOOL Fail(DWORD error) {
    posix_kernel::SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    DWORD error = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A scripted failure leaves the file system untouched, so a call that would create or truncate
    // a file does neither.
    if (fake::TakeFault("CreateFileA", error))
        posix_kernel::SetLastError(error);
    else
        handle = posix_kernel::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                           dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
    fake::Record("CreateFileA(" + fake::Quote(lpFileName) + ", " + fake::Hex(dwDesiredAccess) + ", " +
                 fake::Hex(dwShareMode) + ", " + fake::Label(lpSecurityAttributes, "security") + ", " +
                 std::to_string(dwCreationDisposition) + ", " + fake::Hex(dwFlagsAndAttributes) + ", " +
                 fake::Label(hTemplateFile, "template") + ") -> " + FileLabel(handle));
    return handle;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    DWORD error = 0;
    BOOL result = FALSE;
    if (fake::TakeFault("ReadFile", error)) {
        // Zeroed so that the caller cannot take an old count for delivered bytes, and so that the
        // trace line below reads a defined value.
        if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
        result = Fail(error);
    } else {
        DWORD limit = nNumberOfBytesToRead;
        // TakeFault has already counted this call, so CallCount is its own number, the one
        // ShortRead was given. The limit is cut back to the request to keep the read inside the
        // caller's buffer: for a request of 100 bytes, a limit of 10 reads at most 10 and a limit
        // of 4096 reads at most 100.
        if (fake::TakeShortRead(fake::CallCount("ReadFile"), limit) && limit > nNumberOfBytesToRead)
            limit = nNumberOfBytesToRead;
        result = posix_kernel::ReadFile(hFile, lpBuffer, limit, lpNumberOfBytesRead, lpOverlapped);
    }
    // The line shows the bytes asked for, not the scripted limit, so a shortened read appears as a
    // request of 100 that read 10.
    const std::string delivered = lpNumberOfBytesRead != nullptr ? std::to_string(*lpNumberOfBytesRead) : "?";
    fake::Record("ReadFile(" + FileLabel(hFile) + ", " + std::to_string(nNumberOfBytesToRead) + ", " +
                 fake::Label(lpOverlapped, "overlapped") + ") -> " + fake::Bool(result) + " read " + delivered);
    return result;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    DWORD error = 0;
    DWORD size = INVALID_FILE_SIZE;
    // The shift is added to a real size only, so a failed query stays INVALID_FILE_SIZE. The cast
    // makes a negative shift work in unsigned arithmetic: 10 bytes with a shift of -3 is 10 +
    // 0xFFFFFFFD, which wraps to 7. The high half, if the caller asks for it, is passed through
    // without the shift.
    if (fake::TakeFault("GetFileSize", error))
        posix_kernel::SetLastError(error);
    else if ((size = posix_kernel::GetFileSize(hFile, lpFileSizeHigh)) != INVALID_FILE_SIZE)
        size += static_cast<DWORD>(fake::FileSizeShift());
    fake::Record("GetFileSize(" + FileLabel(hFile) + ", " + fake::Label(lpFileSizeHigh, "high") + ") -> " +
                 (size == INVALID_FILE_SIZE ? "INVALID_FILE_SIZE" : std::to_string(size)));
    return size;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    DWORD error = 0;
    DWORD position = INVALID_SET_FILE_POINTER;
    if (fake::TakeFault("SetFilePointer", error))
        posix_kernel::SetLastError(error);
    else
        position = posix_kernel::SetFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
    // The position is judged by its value alone, so the trace shows INVALID_SET_FILE_POINTER for
    // every all-ones result, whatever the last error is.
    fake::Record("SetFilePointer(" + FileLabel(hFile) + ", " + std::to_string(lDistanceToMove) + ", " +
                 fake::Label(lpDistanceToMoveHigh, "high") + ", " + MoveMethod(dwMoveMethod) + ") -> " +
                 (position == INVALID_SET_FILE_POINTER ? "INVALID_SET_FILE_POINTER" : std::to_string(position)));
    return position;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    DWORD error = 0;
    // Labels go by handle value, so a file opened later under the same value shows the same number
    // until the labels are reset.
    const std::string label = FileLabel(hObject);
    // A failed close still closes the descriptor, as Windows does, so no test leaks it.
    BOOL result = posix_kernel::CloseHandle(hObject);
    // Asked after the real close, so that the scripted code replaces any last error which that
    // close left.
    if (fake::TakeFault("CloseHandle", error)) result = Fail(error);
    fake::Record("CloseHandle(" + label + ") -> " + fake::Bool(result));
    return result;
}

DWORD WINAPI GetLastError(void) {
    // Read before the line is recorded, so that nothing done while recording can change the
    // answer. The call does not go through TakeFault and so cannot be scripted to fail.
    const DWORD error = posix_kernel::GetLastError();
    fake::Record("GetLastError() -> " + std::to_string(error));
    return error;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    // The code is stored last, after the recording, so it is what the program finds next.
    fake::Record("SetLastError(" + std::to_string(dwErrCode) + ")");
    posix_kernel::SetLastError(dwErrCode);
}

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    DWORD error = 0;
    HGLOBAL block = nullptr;
    if (fake::TakeFault("GlobalAlloc", error)) {
        posix_kernel::SetLastError(error);
    } else {
        block = posix_kernel::GlobalAlloc(uFlags, dwBytes);
        // From here the fake owns the block and frees it at the next Reset. Freeing it elsewhere
        // as well would free it twice.
        if (block != nullptr) Allocations().push_back(block);
    }
    fake::Record("GlobalAlloc(" + fake::Hex(uFlags) + ", " + std::to_string(dwBytes) + ") -> " +
                 fake::Label(block, "block"));
    return block;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    DWORD error = 0;
    HMODULE module = nullptr;
    if (fake::TakeFault("GetModuleHandleA", error))
        posix_kernel::SetLastError(error);
    else
        module = posix_kernel::GetModuleHandleA(lpModuleName);
    fake::Record("GetModuleHandleA(" + fake::Quote(lpModuleName) + ") -> " + fake::Label(module, "module"));
    return module;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    // Written as a word and not as an address, which could differ from run to run.
    fake::Record(std::string("SetUnhandledExceptionFilter(") + (filter != nullptr ? "filter" : "NULL") + ")");
    return posix_kernel::SetUnhandledExceptionFilter(filter);
}

void WINAPI ExitProcess(UINT uExitCode) {
    // Recorded first, because control does not come back from either way out. With SetExitThrows
    // in force the exception unwinds through the program's frames to the test, which finds the
    // exit code in it.
    fake::Record("ExitProcess(" + std::to_string(uExitCode) + ")");
    if (fake::ExitThrows()) throw fake::ProcessExit{uExitCode};
    posix_kernel::ExitProcess(uExitCode);
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    fake::Record("MessageBoxA(" + fake::Label(hWnd, "hwnd") + ", " + fake::Quote(lpText) + ", " +
                 fake::Quote(lpCaption) + ", " + fake::Hex(uType) + ")");
    // The text goes to stderr and nothing waits for a user. The answer is IDOK whatever buttons
    // uType asks for.
    posix_kernel::WriteBoxToStderr(lpCaption, lpText);
    return IDOK;
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD wLanguageId) {
    fake::Record("MessageBoxExA(" + fake::Label(hWnd, "hwnd") + ", " + fake::Quote(lpText) + ", " +
                 fake::Quote(lpCaption) + ", " + fake::Hex(uType) + ", " + std::to_string(wLanguageId) + ")");
    posix_kernel::WriteBoxToStderr(lpCaption, lpText);
    return IDOK;
}

}  // extern "C"
