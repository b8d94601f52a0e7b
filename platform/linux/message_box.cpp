// This file holds the message boxes of the Linux layer. Every box is written to standard error
// (caption, then text, with its line ends as LF), so that runs without a display, and tests, can
// read it. Where a display exists it is also shown as a real modal box, which waits until the
// user dismisses it. Boxes have the one button OK, so the answer is always IDOK.
#include <string>

#include "platform/linux/window_system.h"
#include "platform/posix/kernel.h"

namespace {

constexpr UINT kIconMask = 0x000000F0;

// Windows ends lines with CR LF or CR; SDL's box and a terminal break lines at LF only.
std::string LinesForBox(const std::string& text) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            lines += '\n';
        }
    }
    return lines;
}

}  // namespace

extern "C" {

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    // A box without a caption is captioned "Error", as on Windows.
    const LPCSTR caption = lpCaption != nullptr ? lpCaption : "Error";
    const std::string lines = LinesForBox(lpText != nullptr ? lpText : "");
    posix_kernel::WriteBoxToStderr(caption, lines.c_str());
    if (linux_layer::VideoReady()) {
        const linux_layer::LayerWindow* owner = linux_layer::LayerWindowOf(hWnd);
        const Uint32 icon = (uType & kIconMask) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        SDL_ShowSimpleMessageBox(icon, linux_layer::Utf8FromAnsi(caption).c_str(),
                                 linux_layer::Utf8FromAnsi(lines.c_str()).c_str(),
                                 owner != nullptr ? owner->sdl_window : nullptr);
    }
    return IDOK;
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD) {
    return MessageBoxA(hWnd, lpText, lpCaption, uType);
}

}  // extern "C"
