// The Win32 kernel calls of the recording fake under their published names: each goes through
// fake::Call (fail on request, else act, then record) and acts through its POSIX implementation
// in platform/posix, so loaders read real files. Additions of the fake: short reads on request
// (fake::ShortRead), ExitProcess that throws fake::ProcessExit while fake::SetExitThrows(true)
// holds, and blocks that fake::Reset frees. GetTickCount is the window system's scripted clock.
// Not modelled: nothing beyond what platform/posix leaves out; a file is always the real file.
#include <cstdlib>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/posix/kernel.h"

namespace {

using fake::CallText;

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

const bool registered = (fake::OnReset(FreeAllocations), true);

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

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    const auto open = [&] {
        return posix_kernel::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                         dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
    };
    return fake::Call("CreateFileA", INVALID_HANDLE_VALUE, open, [&](HANDLE handle) {
        return CallText{{fake::Quote(lpFileName), fake::Hex(dwDesiredAccess), fake::Hex(dwShareMode),
                         fake::Label(lpSecurityAttributes, "security"), std::to_string(dwCreationDisposition),
                         fake::Hex(dwFlagsAndAttributes), fake::Label(hTemplateFile, "template")},
                        FileLabel(handle)};
    });
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    // A failed read delivers nothing.
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    const auto read = [&] {
        DWORD limit = nNumberOfBytesToRead;
        if (fake::TakeShortRead(fake::CallCount("ReadFile"), limit) && limit > nNumberOfBytesToRead)
            limit = nNumberOfBytesToRead;
        return posix_kernel::ReadFile(hFile, lpBuffer, limit, lpNumberOfBytesRead, lpOverlapped);
    };
    return fake::Call("ReadFile", FALSE, read, [&](BOOL result) {
        const std::string delivered = lpNumberOfBytesRead != nullptr ? std::to_string(*lpNumberOfBytesRead) : "?";
        return CallText{{FileLabel(hFile), std::to_string(nNumberOfBytesToRead), fake::Label(lpOverlapped, "overlapped")},
                        fake::Bool(result) + " read " + delivered};
    });
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return fake::Call(
        "GetFileSize", INVALID_FILE_SIZE,
        [&] {
            const DWORD size = posix_kernel::GetFileSize(hFile, lpFileSizeHigh);
            return size == INVALID_FILE_SIZE ? size : size + static_cast<DWORD>(fake::FileSizeShift());
        },
        [&](DWORD size) {
            return CallText{{FileLabel(hFile), fake::Label(lpFileSizeHigh, "high")},
                            size == INVALID_FILE_SIZE ? "INVALID_FILE_SIZE" : std::to_string(size)};
        });
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    const auto seek = [&] {
        return posix_kernel::SetFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
    };
    return fake::Call("SetFilePointer", INVALID_SET_FILE_POINTER, seek, [&](DWORD position) {
        return CallText{{FileLabel(hFile), std::to_string(lDistanceToMove), fake::Label(lpDistanceToMoveHigh, "high"),
                         MoveMethod(dwMoveMethod)},
                        position == INVALID_SET_FILE_POINTER ? "INVALID_SET_FILE_POINTER" : std::to_string(position)};
    });
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // A failed close still closes the descriptor, as Windows does, so no test leaks it.
    const BOOL closed = posix_kernel::CloseHandle(hObject);
    return fake::Call(
        "CloseHandle", FALSE, [&] { return closed; },
        [&](BOOL result) { return CallText{{FileLabel(hObject)}, fake::Bool(result)}; });
}

DWORD WINAPI GetLastError(void) {
    return fake::Call(
        "GetLastError", [] { return posix_kernel::GetLastError(); },
        [](DWORD error) { return CallText{{}, std::to_string(error)}; });
}

void WINAPI SetLastError(DWORD dwErrCode) {
    fake::Call(
        "SetLastError", [&] { posix_kernel::SetLastError(dwErrCode); },
        [&] { return CallText{{std::to_string(dwErrCode)}, ""}; });
}

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    const auto allocate = [&] {
        const HGLOBAL block = posix_kernel::GlobalAlloc(uFlags, dwBytes);
        if (block != nullptr) Allocations().push_back(block);
        return block;
    };
    return fake::Call("GlobalAlloc", HGLOBAL{}, allocate, [&](HGLOBAL block) {
        return CallText{{fake::Hex(uFlags), std::to_string(dwBytes)}, fake::Label(block, "block")};
    });
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    return fake::Call(
        "GetModuleHandleA", HMODULE{}, [&] { return posix_kernel::GetModuleHandleA(lpModuleName); },
        [&](HMODULE module) { return CallText{{fake::Quote(lpModuleName)}, fake::Label(module, "module")}; });
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    return fake::Call(
        "SetUnhandledExceptionFilter", [&] { return posix_kernel::SetUnhandledExceptionFilter(filter); },
        [&](LPTOP_LEVEL_EXCEPTION_FILTER) { return CallText{{filter != nullptr ? "filter" : "NULL"}, ""}; });
}

void WINAPI ExitProcess(UINT uExitCode) {
    fake::Call(
        "ExitProcess", [] {}, [&] { return CallText{{std::to_string(uExitCode)}, ""}; });
    if (fake::ExitThrows()) throw fake::ProcessExit{uExitCode};
    posix_kernel::ExitProcess(uExitCode);
}

}  // extern "C"
