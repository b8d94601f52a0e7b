// What meshtool adds to the Win32 calls that the program's own loaders make, when meshtool runs
// those loaders on a user's file on Windows. There the program's code calls the real kernel32, as
// the program does: files, error codes and the 32-bit address space are the system's own. Its
// calls go through the executable's import pointers; the pointers of CreateFileA, GlobalAlloc and
// MessageBoxExA are defined here, so that every call of them in meshtool.exe reaches the function
// below, which records whether a file opened and the largest block asked for, and passes the call
// on. A message box is written to standard error only: the child that runs the code has no one to
// show a window to.
#include "tools/meshtool/program/platform.h"

#include <windows.h>

#include <cstdio>

namespace {

using CreateFileAFunction = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using GlobalAllocFunction = HGLOBAL(WINAPI*)(UINT, SIZE_T);

// The kernel's own function of that name.
template <typename Function>
Function KernelFunction(const char* name) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

HANDLE WINAPI RecordedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
    static const auto create = KernelFunction<CreateFileAFunction>("CreateFileA");
    const HANDLE file = create(name, access, share, security, disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE) meshtool::RecordedLoaderCalls().file_opened = true;
    return file;
}

// The program's address space is 2 GiB (it is not large-address-aware), part of it taken by its
// image and the system's libraries: a block of that size or more never exists there, and is
// refused as the kernel refuses it. meshtool.exe is large-address-aware, so that a smaller block,
// which a fresh start of the program finds room for, is not refused for want of room in
// meshtool's own address space. The Linux layer of the program draws the same line.
constexpr SIZE_T kProgramAddressSpace = 0x7FFE0000;

HGLOBAL WINAPI RecordedGlobalAlloc(UINT flags, SIZE_T bytes) {
    static const auto allocate = KernelFunction<GlobalAllocFunction>("GlobalAlloc");
    meshtool::LoaderCalls& calls = meshtool::RecordedLoaderCalls();
    if (bytes > calls.largest_allocation) calls.largest_allocation = bytes;
    if (bytes >= kProgramAddressSpace) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return allocate(flags, bytes);
}

// As the program's Linux layer writes its boxes: the caption, then the text, each on a line.
int WINAPI BoxToStandardError(HWND, LPCSTR text, LPCSTR caption, UINT, WORD) {
    std::fprintf(stderr, "%s\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return IDOK;
}

}  // namespace

namespace meshtool {

LoaderCalls& RecordedLoaderCalls() {
    static LoaderCalls calls;
    return calls;
}

}  // namespace meshtool

// The import pointers, by the names the compiler gives the calls of functions it declares
// imported (stdcall, decorated with their arguments' bytes).
extern "C" {
extern const void* const meshtool_create_file_a __asm__("__imp__CreateFileA@28");
const void* const meshtool_create_file_a = reinterpret_cast<const void*>(&RecordedCreateFileA);
extern const void* const meshtool_global_alloc __asm__("__imp__GlobalAlloc@8");
const void* const meshtool_global_alloc = reinterpret_cast<const void*>(&RecordedGlobalAlloc);
extern const void* const meshtool_message_box_ex_a __asm__("__imp__MessageBoxExA@20");
const void* const meshtool_message_box_ex_a = reinterpret_cast<const void*>(&BoxToStandardError);
}
