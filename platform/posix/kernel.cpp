// POSIX implementation of the Win32 kernel calls. A '\' in a path is a directory separator, errno
// becomes the matching Win32 error code, GENERIC_WRITE really asks for write access, and a file
// without any write permission bit counts as carrying the read-only attribute, even for root.
// Only regular files open, and no block is larger than a 32-bit Windows process could hold.
#include "platform/posix/kernel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern "C" char __executable_start[];

namespace posix_kernel {

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

// A file handle is the descriptor, shifted so that no handle is null or INVALID_HANDLE_VALUE.
HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(fd + 1) * 4); }

int FdFromHandle(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % 4 != 0 || value / 4 > 0x7FFFFFFF) return -1;
    const int fd = static_cast<int>(value / 4) - 1;
    return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

int FdOrFail(HANDLE handle) {
    const int fd = FdFromHandle(handle);
    if (fd < 0) last_error = ERROR_INVALID_HANDLE;
    return fd;
}

std::string PosixPath(LPCSTR path) {
    std::string result(path);
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

// Why a node of this type cannot be opened as a file, or ERROR_SUCCESS for a regular file. Windows
// refuses a directory with ERROR_ACCESS_DENIED, and a node it has no file system handler for (the
// FIFOs, sockets and device nodes Linux tools leave on its disks) with ERROR_CANT_ACCESS_FILE. Here
// such a node could block the open or the reads, or deliver bytes without end.
DWORD RefusalForNode(mode_t mode) {
    if (S_ISREG(mode)) return ERROR_SUCCESS;
    return S_ISDIR(mode) ? ERROR_ACCESS_DENIED : ERROR_CANT_ACCESS_FILE;
}

bool ParentDirectoryExists(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    struct stat info {};
    return stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

LPTOP_LEVEL_EXCEPTION_FILTER exception_filter = nullptr;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
alignas(16) char signal_stack[64 * 1024];

DWORD ExceptionCodeForSignal(const siginfo_t* info, uintptr_t stack_pointer) {
    switch (info->si_signo) {
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
                case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
                case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
                default: return EXCEPTION_FLT_INVALID_OPERATION;
            }
        case SIGILL:
            return info->si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGBUS:
            return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
        default: {
            // A fault within a few pages of the stack pointer is the stack running into its guard page.
            const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
            const uintptr_t distance = address > stack_pointer ? address - stack_pointer : stack_pointer - address;
            return distance < 64 * 1024 ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
        }
    }
}

void RestoreDefaultSignals() {
    for (int signal_number : kFaultSignals) ::signal(signal_number, SIG_DFL);
}

void OnFaultSignal(int, siginfo_t* info, void* context) {
    const ucontext_t* user_context = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    const uintptr_t pc = static_cast<uintptr_t>(user_context->uc_mcontext.gregs[REG_RIP]);
    const uintptr_t sp = static_cast<uintptr_t>(user_context->uc_mcontext.gregs[REG_RSP]);
#else
    const uintptr_t pc = static_cast<uintptr_t>(user_context->uc_mcontext.gregs[REG_EIP]);
    const uintptr_t sp = static_cast<uintptr_t>(user_context->uc_mcontext.gregs[REG_ESP]);
#endif
    EXCEPTION_RECORD record{};
    record.ExceptionCode = ExceptionCodeForSignal(info, sp);
    record.ExceptionAddress = reinterpret_cast<LPVOID>(pc);
    EXCEPTION_POINTERS pointers{&record, nullptr};
    LPTOP_LEVEL_EXCEPTION_FILTER filter = exception_filter;
    if (filter != nullptr && filter(&pointers) == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record.ExceptionCode));
    // Not handled: let the signal take its default course when the instruction runs again.
    RestoreDefaultSignals();
}

}  // namespace

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EIO: return ERROR_IO_DEVICE;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC: return ERROR_DISK_FULL;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        default: return ERROR_GEN_FAILURE;
    }
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD, HANDLE) {
    if (lpFileName == nullptr || dwCreationDisposition != OPEN_EXISTING) {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = PosixPath(lpFileName);
    const bool wants_read = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool wants_write = (dwDesiredAccess & GENERIC_WRITE) != 0;
    const int mode = wants_write ? (wants_read ? O_RDWR : O_WRONLY) : O_RDONLY;

    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        last_error = errno == ENOENT && !ParentDirectoryExists(path) ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    DWORD refusal = RefusalForNode(info.st_mode);
    if (refusal == ERROR_SUCCESS && wants_write && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        refusal = ERROR_ACCESS_DENIED;
    if (refusal != ERROR_SUCCESS) {
        last_error = refusal;
        return INVALID_HANDLE_VALUE;
    }
    // The path may name another node by the time it is opened: O_NONBLOCK keeps a FIFO from
    // holding up the open, and what was opened is checked again before it is used.
    const int fd = open(path.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        last_error = Win32ErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    refusal = fstat(fd, &info) != 0 ? Win32ErrorFromErrno(errno) : RefusalForNode(info.st_mode);
    if (refusal == ERROR_SUCCESS) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) refusal = Win32ErrorFromErrno(errno);
    }
    if (refusal != ERROR_SUCCESS) {
        close(fd);
        last_error = refusal;
        return INVALID_HANDLE_VALUE;
    }
    last_error = ERROR_SUCCESS;
    return HandleFromFd(fd);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    const int fd = FdOrFail(hFile);
    if (fd < 0) return FALSE;
    if (lpNumberOfBytesRead == nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
        last_error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    DWORD total = 0;
    while (total < nNumberOfBytesToRead) {
        const ssize_t got = read(fd, static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *lpNumberOfBytesRead = total;
            last_error = Win32ErrorFromErrno(errno);
            return FALSE;
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    *lpNumberOfBytesRead = total;
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    const int fd = FdOrFail(hFile);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) last_error = Win32ErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    last_error = ERROR_SUCCESS;
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    const int fd = FdOrFail(hFile);
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    int whence = SEEK_SET;
    switch (dwMoveMethod) {
        case FILE_BEGIN: whence = SEEK_SET; break;
        case FILE_CURRENT: whence = SEEK_CUR; break;
        case FILE_END: whence = SEEK_END; break;
        default: last_error = ERROR_INVALID_PARAMETER; return INVALID_SET_FILE_POINTER;
    }
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh != nullptr)
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                        static_cast<uint32_t>(lDistanceToMove));
    const off_t old_position = lseek(fd, 0, SEEK_CUR);
    const off_t position = lseek(fd, static_cast<off_t>(distance), whence);
    if (position < 0) {
        last_error = errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the new position has to fit in 32 bits; Windows fails the call
    // otherwise, and the position stays where it was.
    if (lpDistanceToMoveHigh == nullptr && static_cast<uint64_t>(position) > 0xFFFFFFFFu) {
        lseek(fd, old_position, SEEK_SET);
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    last_error = ERROR_SUCCESS;
    return static_cast<DWORD>(position);
}

BOOL CloseHandle(HANDLE hObject) {
    const int fd = FdOrFail(hObject);
    if (fd < 0) return FALSE;
    if (close(fd) != 0 && errno != EINTR) {
        last_error = Win32ErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

namespace {

// A large block starts on a huge-page boundary and asks for huge pages: a mesh read into it then
// takes one page fault per 2 MB instead of one per 4 KB, and the read copies to aligned memory,
// so it loads at about the speed of the read. The advice may go unheeded; the block works as is.
constexpr size_t kHugePageBytes = 2u << 20;

void* HugePageBlock(size_t size) {
    void* block = nullptr;
    if (posix_memalign(&block, kHugePageBytes, size) != 0) return nullptr;
    madvise(block, size & ~(kHugePageBytes - 1), MADV_HUGEPAGE);
    return block;
}

// A 32-bit Windows process has the user address space 0x00010000 to 0x7FFEFFFF, 0x7FFE0000 bytes,
// part of it taken by its own image and the system's libraries: no single block of that size or
// more can exist there. Such a block is refused before any memory is taken.
constexpr SIZE_T kWin32UserAddressSpace = 0x7FFE0000;

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (dwBytes >= kWin32UserAddressSpace) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const size_t size = dwBytes == 0 ? 1 : dwBytes;
    void* block = nullptr;
    if ((uFlags & GMEM_ZEROINIT) != 0)
        block = std::calloc(1, size);
    else if (size >= 2 * kHugePageBytes)
        block = HugePageBlock(size);
    else
        block = std::malloc(size);
    if (block == nullptr) last_error = ERROR_NOT_ENOUGH_MEMORY;
    return block;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName != nullptr) {
        last_error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(__executable_start);
}

DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    LPTOP_LEVEL_EXCEPTION_FILTER previous = exception_filter;
    exception_filter = filter;
    if (filter == nullptr) {
        RestoreDefaultSignals();
        return previous;
    }
    stack_t alternate{};
    alternate.ss_sp = signal_stack;
    alternate.ss_size = sizeof signal_stack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kFaultSignals) sigaction(signal_number, &action, nullptr);
    return previous;
}

void ExitProcess(UINT uExitCode) {
    std::fflush(nullptr);
    _exit(static_cast<int>(uExitCode));
}

void WriteBoxToStderr(LPCSTR caption, LPCSTR text) {
    std::fprintf(stderr, "%s\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
}

}  // namespace posix_kernel
