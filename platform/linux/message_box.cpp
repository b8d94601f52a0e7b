// This file holds the message boxes of the Linux layer. Every box is written to standard error
// (caption, then text, with its line ends as LF), so that runs without a display, and tests, can
// read it. Where a display exists it is also shown as a real modal box, which waits until the
// user dismisses it. Boxes have the one button OK, so the answer is always IDOK.
// SDL shows an X11 box from a child process that it forks for the box. That child ends when the
// program ends, however it ends (a signal, even SIGKILL), so no box outlives the program.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

#include "platform/linux/window_system.h"
#include "platform/posix/kernel.h"

namespace {

constexpr UINT kIconMask = 0x000000F0;

// The process showing a box, while it shows one; 0 otherwise.
pid_t box_owner = 0;

// Runs in every child forked while a box shows, that is in the box's own process: it is killed
// when its parent ends, and ends at once if the parent ended before it could ask for that.
void EndWithBoxOwner() {
    if (box_owner == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != box_owner) _exit(1);
}

void ShowSdlBox(Uint32 icon, const char* caption, const char* text, SDL_Window* owner) {
    static const bool watching_forks = pthread_atfork(nullptr, nullptr, EndWithBoxOwner) == 0;
    static_cast<void>(watching_forks);
    box_owner = getpid();
    SDL_ShowSimpleMessageBox(icon, caption, text, owner);
    box_owner = 0;
}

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
        ShowSdlBox(icon, linux_layer::TextForSdl(caption).c_str(), linux_layer::TextForSdl(lines.c_str()).c_str(),
                   owner != nullptr ? owner->sdl_window : nullptr);
    }
    return IDOK;
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD) {
    return MessageBoxA(hWnd, lpText, lpCaption, uType);
}

}  // extern "C"
