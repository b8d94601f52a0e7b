// The Win32 kernel calls under their published names (kernel_exports.h): each runs its POSIX
// implementation through the one call shape, with the line it is recorded as, and the additions
// of the build it is part of (kAdditions).
#include "platform/posix/kernel_exports.h"

#include "platform/call_trace.h"
#include "platform/posix/kernel.h"

namespace kernel_exports {

namespace {

// Gives INVALID_HANDLE_VALUE its name, so that a failed open, or a later call made with its
// result, stands out in the trace. It serves both handle arguments and the result of CreateFileA.
std::string FileLabel(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? "INVALID_HANDLE_VALUE" : call_trace::Label(handle, "file");
}

// A method outside the three known ones is written as its number, so 7 is recorded as "7". The
// value is only described here; SetFilePointer forwards it unchanged.
std::string MoveMethod(DWORD method) {
    switch (method) {
        case FILE_BEGIN: return "FILE_BEGIN";
        case FILE_CURRENT: return "FILE_CURRENT";
        case FILE_END: return "FILE_END";
        default: return std::to_string(method);
    }
}

}  // namespace

}  // namespace kernel_exports

using call_trace::CallText;
using kernel_exports::kAdditions;
using kernel_exports::FileLabel;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    // The build's hook sits inside the callable handed to Call, so it is told of a file exactly
    // when the open itself runs, and gets the result before the caller does.
    const auto open = [&] {
        const HANDLE file = posix_kernel::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                                      dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
        if (kAdditions.opened != nullptr) kAdditions.opened(file);
        return file;
    };
    // CreateFileA reports failure as INVALID_HANDLE_VALUE and not as null, so that is the failure
    // value given here, while GlobalAlloc and GetModuleHandleA give a null one.
    return call_trace::Call("CreateFileA", INVALID_HANDLE_VALUE, open, [&](HANDLE handle) {
        return CallText{{call_trace::Quote(lpFileName), call_trace::Hex(dwDesiredAccess), call_trace::Hex(dwShareMode),
                         call_trace::Label(lpSecurityAttributes, "security"), std::to_string(dwCreationDisposition),
                         call_trace::Hex(dwFlagsAndAttributes), call_trace::Label(hTemplateFile, "template")},
                        FileLabel(handle)};
    });
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    // A failed read delivers nothing.
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    const auto read = [&] {
        // Shortens the read itself but not its record. If the caller asks for 4096 and the hook
        // answers 100, the implementation is asked for 100 bytes while the recorded argument stays
        // 4096.
        const DWORD limit =
            kAdditions.read_limit != nullptr ? kAdditions.read_limit(nNumberOfBytesToRead) : nNumberOfBytesToRead;
        return posix_kernel::ReadFile(hFile, lpBuffer, limit, lpNumberOfBytesRead, lpOverlapped);
    };
    return call_trace::Call("ReadFile", FALSE, read, [&](BOOL result) {
        // The count was zeroed on entry, so this reads a defined value even if the read never
        // stored one. Without a count pointer the number delivered is unknown, hence the question
        // mark.
        const std::string delivered = lpNumberOfBytesRead != nullptr ? std::to_string(*lpNumberOfBytesRead) : "?";
        return CallText{
            {FileLabel(hFile), std::to_string(nNumberOfBytesToRead), call_trace::Label(lpOverlapped, "overlapped")},
            call_trace::Bool(result) + " read " + delivered};
    });
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    const auto size = [&] {
        const DWORD bytes = posix_kernel::GetFileSize(hFile, lpFileSizeHigh);
        // A failure must pass through unshifted: 0xFFFFFFFF plus a shift of 1 would wrap to 0 and
        // look like an empty file.
        if (bytes == INVALID_FILE_SIZE || kAdditions.file_size_shift == nullptr) return bytes;
        // A negative shift works through unsigned wraparound: 100 bytes with a shift of -10 gives
        // 90. Only the low 32 bits are shifted; whatever was stored through lpFileSizeHigh stays
        // as it is.
        return bytes + static_cast<DWORD>(kAdditions.file_size_shift());
    };
    return call_trace::Call("GetFileSize", INVALID_FILE_SIZE, size, [&](DWORD bytes) {
        return CallText{{FileLabel(hFile), call_trace::Label(lpFileSizeHigh, "high")},
                        bytes == INVALID_FILE_SIZE ? "INVALID_FILE_SIZE" : std::to_string(bytes)};
    });
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    const auto seek = [&] {
        return posix_kernel::SetFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
    };
    return call_trace::Call("SetFilePointer", INVALID_SET_FILE_POINTER, seek, [&](DWORD position) {
        return CallText{{FileLabel(hFile), std::to_string(lDistanceToMove), call_trace::Label(lpDistanceToMoveHigh, "high"),
                         kernel_exports::MoveMethod(dwMoveMethod)},
                        position == INVALID_SET_FILE_POINTER ? "INVALID_SET_FILE_POINTER" : std::to_string(position)};
    });
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // A close that fails (on request too) still closes the descriptor, as Windows does, so nothing leaks it.
    const BOOL closed = posix_kernel::CloseHandle(hObject);
    // The callable only hands back the result already obtained, so the descriptor is closed once,
    // whatever Call does with it.
    return call_trace::Call(
        "CloseHandle", FALSE, [&] { return closed; },
        [&](BOOL result) { return CallText{{FileLabel(hObject)}, call_trace::Bool(result)}; });
}

DWORD WINAPI GetLastError(void) {
    return call_trace::Call(
        "GetLastError", [] { return posix_kernel::GetLastError(); },
        [](DWORD error) { return CallText{{}, std::to_string(error)}; });
}

void WINAPI SetLastError(DWORD dwErrCode) {
    // The wrapped action returns nothing, so the describing function takes no argument and leaves
    // the result text empty.
    call_trace::Call(
        "SetLastError", [&] { posix_kernel::SetLastError(dwErrCode); },
        [&] { return CallText{{std::to_string(dwErrCode)}, ""}; });
}

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    const auto allocate = [&] {
        // The hook sees the byte count as asked for together with the block, null included, so a
        // build can follow failed requests as well as successful ones.
        const HGLOBAL block = posix_kernel::GlobalAlloc(uFlags, dwBytes);
        if (kAdditions.allocated != nullptr) kAdditions.allocated(dwBytes, block);
        return block;
    };
    return call_trace::Call("GlobalAlloc", HGLOBAL{}, allocate, [&](HGLOBAL block) {
        return CallText{{call_trace::Hex(uFlags), std::to_string(dwBytes)}, call_trace::Label(block, "block")};
    });
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    return call_trace::Call(
        "GetModuleHandleA", HMODULE{}, [&] { return posix_kernel::GetModuleHandleA(lpModuleName); },
        [&](HMODULE module) {
            return CallText{{call_trace::Quote(lpModuleName)}, call_trace::Label(module, "module")};
        });
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    // Records only whether a filter was given, because a function's address can differ from one
    // run to the next.
    return call_trace::Call(
        "SetUnhandledExceptionFilter", [&] { return posix_kernel::SetUnhandledExceptionFilter(filter); },
        [&](LPTOP_LEVEL_EXCEPTION_FILTER) { return CallText{{filter != nullptr ? "filter" : "NULL"}, ""}; });
}

void WINAPI ExitProcess(UINT uExitCode) {
    // The recorded action is empty because the real one never returns: the line has to be written
    // before the process ends. The exiting hook comes next, as its last chance to run.
    call_trace::Call(
        "ExitProcess", [] {}, [&] { return CallText{{std::to_string(uExitCode)}, ""}; });
    if (kAdditions.exiting != nullptr) kAdditions.exiting(uExitCode);
    posix_kernel::ExitProcess(uExitCode);
}

}  // extern "C"
