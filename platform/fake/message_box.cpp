// This file holds the message boxes of the recording fake: each is recorded, written to standard
// error as the Linux layer writes it (caption, then text), and answered IDOK at once, the only
// button the program's boxes have. A scripted fault is counted and has no effect.
#include "platform/fake/fake_platform.h"
#include "platform/posix/kernel.h"

namespace {

using fake::CallText;

int ShowBox(LPCSTR text, LPCSTR caption) {
    posix_kernel::WriteBoxToStderr(caption, text);
    return IDOK;
}

}  // namespace

extern "C" {

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return fake::Call(
        "MessageBoxA", [&] { return ShowBox(lpText, lpCaption); },
        [&](int) {
            return CallText{{fake::Label(hWnd, "hwnd"), fake::Quote(lpText), fake::Quote(lpCaption), fake::Hex(uType)},
                            ""};
        });
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD wLanguageId) {
    return fake::Call(
        "MessageBoxExA", [&] { return ShowBox(lpText, lpCaption); },
        [&](int) {
            return CallText{{fake::Label(hWnd, "hwnd"), fake::Quote(lpText), fake::Quote(lpCaption), fake::Hex(uType),
                             std::to_string(wLanguageId)},
                            ""};
        });
}

}  // extern "C"
