// This file holds the window-system half of the Linux layer: windows over SDL2, the events that
// become messages, and the default window procedure. The rules they follow (classes, handles,
// the queue and its order, timers) are the shared model, platform/window_rules.h; this file adds
// SDL's input and output and the real clock (GetTickCount):
// - CreateWindowExA takes the outer rectangle. When a window manager runs, the window is first
//   shown with the client area that its frame (_NET_FRAME_EXTENTS) leaves of that rectangle, and
//   the frame is placed where the rectangle asks; with no window manager there is no frame and
//   the client area is the whole rectangle. WM_SIZE on the first show reports that client area.
// - PeekMessageA never waits. It turns SDL's events into messages (close request → WM_CLOSE, size
//   changes and minimising → WM_SIZE, keys → WM_KEYDOWN/WM_KEYUP or their WM_SYS forms) before
//   the model hands one out. A window that another client destroys, or one whose X connection is
//   lost, gets WM_CLOSE as for a close request; X errors never end the process. One that another
//   client unmaps (as a window manager minimises it) lives on, with WM_SIZE SIZE_MINIMIZED, and
//   SIZE_RESTORED once it is mapped again.
// - Windows exist only on a display a person can see. With no display, or when SDL would fall back
//   to a driver that shows nothing (offscreen, dummy, ...), CreateWindowExA returns null.
// Not modelled, besides what window_rules.h lists, because the program cannot tell:
// - WM_CHAR: TranslateMessage makes no character messages; the program acts on key messages
//   only, and a character needs the keyboard layout;
// - WS_VISIBLE at creation, and window frames on Wayland (the client area is the whole rectangle
//   there);
// - system cursors: every window shows SDL's arrow;
// - the Windows ANSI code page in captions: the program's captions are plain ASCII, so any other
//   byte shows as '?'.
#include "platform/linux/window_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/keys.h"
#include "platform/linux/x11_display.h"
#include "platform/posix/kernel.h"
#include "platform/window_rules.h"

namespace linux_layer {

namespace {

using window_rules::Window;

enum class VideoState { kUntried, kReady, kRefused };

VideoState video_state = VideoState::kUntried;

bool StartVideo() {
    const char* x11_display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const bool have_display =
        (x11_display != nullptr && *x11_display != '\0') || (wayland_display != nullptr && *wayland_display != '\0');
    if (!have_display) return false;
    // The program ends on WM_CLOSE or Escape; Ctrl-C and SIGTERM keep their default effect.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A Win32 window neither keeps the screen saver away nor turns off the compositor.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (std::strcmp(driver, "x11") == 0) {
        IgnoreXErrors();
        // The X events themselves, so that a window destroyed by another client is seen.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    SDL_StopTextInput();
    return true;
}

Window* WindowOfSdlId(Uint32 window_id) {
    for (const std::unique_ptr<Window>& window : window_rules::Windows())
        if (SDL_GetWindowID(window->backend.sdl_window) == window_id) return window.get();
    return nullptr;
}

POINT CursorPosition() {
    POINT point{0, 0};
    if (video_state != VideoState::kReady || XConnectionLost()) return point;
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point.x = x;
    point.y = y;
    return point;
}

void QueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    window_rules::Post(MSG{hwnd, message, wParam, lParam, posix_kernel::GetTickCount(), CursorPosition()});
}

void QueueSize(Window& window, WPARAM kind, int width, int height) {
    if (window_rules::SizeChanged(window, kind, width, height))
        QueueMessage(window.handle, WM_SIZE, kind, MAKELPARAM(width, height));
}

void QueueCurrentSize(Window& window, WPARAM kind) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.backend.sdl_window, &width, &height);
    QueueSize(window, kind, width, height);
}

// A window that is gone for good asks to be closed, once.
void Lose(Window& window) {
    if (window.backend.lost) return;
    window.backend.lost = true;
    QueueMessage(window.handle, WM_CLOSE, 0, 0);
}

// Before the first show: the client area becomes what the window manager's frame leaves of the
// outer rectangle. The position stays the outer one: the manager puts the frame's corner there.
void FitClientToOuterRect(LayerWindow& window) {
    const std::optional<FrameExtents> frame = FrameExtentsOf(window.sdl_window);
    if (!frame) return;
    const int width = std::max(1, window.outer_width - frame->left - frame->right);
    const int height = std::max(1, window.outer_height - frame->top - frame->bottom);
    SDL_SetWindowSize(window.sdl_window, width, height);
}

void QueueWindowEvent(const SDL_WindowEvent& event) {
    Window* window = WindowOfSdlId(event.windowID);
    if (window == nullptr) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            QueueMessage(window->handle, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            QueueSize(*window, SIZE_MINIMIZED, 0, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            QueueCurrentSize(*window, SIZE_MAXIMIZED);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            QueueCurrentSize(*window, SIZE_RESTORED);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A minimised window reports its size again when it is restored.
            if (window->size_reported && window->size_kind == SIZE_MINIMIZED) break;
            QueueSize(*window,
                      (SDL_GetWindowFlags(window->backend.sdl_window) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED
                                                                                              : SIZE_RESTORED,
                      event.data1, event.data2);
            break;
        default:
            break;
    }
}

// Under focus-follows-pointer SDL never sees a window take the keyboard focus and reports keys
// without a window; the X server delivers them only to the window under the pointer.
Uint32 KeyWindowId(const SDL_KeyboardEvent& event) {
    if (event.windowID != 0) return event.windowID;
    SDL_Window* under_pointer = SDL_GetMouseFocus();
    return under_pointer != nullptr ? SDL_GetWindowID(under_pointer) : 0;
}

void QueueKeyEvent(const SDL_KeyboardEvent& event) {
    const Window* window = WindowOfSdlId(KeyWindowId(event));
    if (window == nullptr) return;
    const WindowsKey key = WindowsKeyForSdlKey(event.keysym.scancode, event.keysym.sym, event.keysym.mod);
    if (key.virtual_key == 0) return;
    const bool key_up = event.type == SDL_KEYUP;
    QueueMessage(window->handle, KeyMessageFor(key, key_up, event.keysym.mod), key.virtual_key,
                 KeyMessageLParam(key, key_up, event.repeat != 0, event.keysym.mod));
}

void QueueDestroyedWindow(const SDL_Event& event) {
    const unsigned long destroyed = DestroyedXWindow(event);
    if (destroyed == 0) return;
    for (const std::unique_ptr<Window>& window : window_rules::Windows())
        if (window->backend.x_window == destroyed) Lose(*window);
}

void PumpSdlEvents() {
    if (video_state != VideoState::kReady) return;
    if (!XConnectionLost()) SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (event.type == SDL_WINDOWEVENT) QueueWindowEvent(event.window);
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) QueueKeyEvent(event.key);
        if (event.type == SDL_SYSWMEVENT) QueueDestroyedWindow(event);
    }
    if (XConnectionLost())
        for (const std::unique_ptr<Window>& window : window_rules::Windows()) Lose(*window);
}

void ReleaseWindow(HWND hwnd) {
    // SDL would wait for the server to confirm that the window is unmapped, which a server that
    // is gone never does; the process is ending then, and the SDL window goes with it.
    if (!XConnectionLost()) SDL_DestroyWindow(LayerWindowOf(hwnd)->sdl_window);
}

}  // namespace

std::string TextForSdl(LPCSTR text) {
    std::string ascii = text != nullptr ? text : "";
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return ascii;
}

bool VideoReady() {
    if (video_state == VideoState::kUntried) video_state = StartVideo() ? VideoState::kReady : VideoState::kRefused;
    return video_state == VideoState::kReady;
}

LayerWindow* LayerWindowOf(HWND hwnd) {
    Window* window = window_rules::FindWindow(hwnd);
    return window != nullptr ? &window->backend : nullptr;
}

bool RecreateSdlWindow(Window& window) {
    LayerWindow& layer = window.backend;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(layer.sdl_window, &x, &y);
    SDL_GetWindowSize(layer.sdl_window, &width, &height);
    SDL_Window* fresh = SDL_CreateWindow(TextForSdl(layer.title.c_str()).c_str(), x, y, width, height, layer.sdl_flags);
    if (fresh == nullptr) return false;
    SDL_DestroyWindow(layer.sdl_window);
    layer.sdl_window = fresh;
    layer.x_window = XWindowOf(fresh);
    if (window.visible) SDL_ShowWindow(fresh);
    return true;
}

}  // namespace linux_layer

using namespace linux_layer;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) { return window_rules::RegisterClass(lpWndClass); }

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    return window_rules::UnregisterClass(lpClassName, hInstance);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return window_rules::LoadCursor(hInstance, lpCursorName);
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                            int nHeight, HWND, HMENU, HINSTANCE hInstance, LPVOID) {
    const WNDCLASSA* window_class = window_rules::FindClass(lpClassName, hInstance);
    if (window_class == nullptr) {
        posix_kernel::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!VideoReady()) {
        posix_kernel::SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Until the first show has asked the window manager for its frame (FitClientToOuterRect), the
    // client area is the whole outer rectangle.
    const std::string title = lpWindowName != nullptr ? lpWindowName : "";
    const Uint32 sdl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | ((dwStyle & WS_THICKFRAME) ? SDL_WINDOW_RESIZABLE : 0);
    SDL_Window* sdl_window = SDL_CreateWindow(TextForSdl(title.c_str()).c_str(), X, Y, std::max(1, nWidth),
                                              std::max(1, nHeight), sdl_flags);
    if (sdl_window == nullptr) {
        posix_kernel::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    WatchConnection(sdl_window);
    Window& window = window_rules::AddWindow(*window_class);
    window.backend = LayerWindow{sdl_window, sdl_flags, XWindowOf(sdl_window), title, nWidth, nHeight, false};
    const HWND hwnd = window.handle;
    return window_rules::SendCreate(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) { return window_rules::Destroy(hWnd, ReleaseWindow); }

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Window* window = window_rules::CheckedWindow(hWnd);
    if (window == nullptr) return FALSE;
    LayerWindow& layer = window->backend;
    const BOOL was_visible = window_rules::SetVisible(*window, nCmdShow);
    if (!window->visible) {
        SDL_HideWindow(layer.sdl_window);
        return was_visible;
    }
    if (!window->size_reported) FitClientToOuterRect(layer);
    if (!was_visible) SDL_ShowWindow(layer.sdl_window);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(layer.sdl_window, &width, &height);
    window_rules::SendFirstSize(*window, width, height);
    return was_visible;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    const LayerWindow* window = LayerWindowOf(hWnd);
    if (window == nullptr) return FALSE;
    SDL_RaiseWindow(window->sdl_window);
    return TRUE;
}

HWND WINAPI SetFocus(HWND hWnd) {
    SDL_Window* focused = video_state == VideoState::kReady ? SDL_GetKeyboardFocus() : nullptr;
    const Window* previous = focused != nullptr ? WindowOfSdlId(SDL_GetWindowID(focused)) : nullptr;
    const HWND previous_handle = previous != nullptr ? previous->handle : nullptr;
    if (hWnd == nullptr) return previous_handle;
    if (window_rules::CheckedWindow(hWnd) == nullptr) return nullptr;
    SDL_RaiseWindow(LayerWindowOf(hWnd)->sdl_window);
    return previous_handle;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (window_rules::CheckedWindow(hWnd) == nullptr) return FALSE;
    return window_rules::Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    return window_rules::SetTimer(hWnd, nIDEvent, uElapse, lpTimerFunc, posix_kernel::GetTickCount());
}

// The clock that message times and timers run on.
DWORD WINAPI GetTickCount(void) { return posix_kernel::GetTickCount(); }

void WINAPI PostQuitMessage(int nExitCode) { window_rules::PostQuit(nExitCode); }

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    PumpSdlEvents();
    return window_rules::Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, posix_kernel::GetTickCount(),
                              CursorPosition());
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) { return window_rules::IsKeyMessage(lpMsg); }

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) { return window_rules::Dispatch(lpMsg); }

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg != WM_SETTEXT) return window_rules::DefaultProcedure(hWnd, Msg, wParam, lParam);
    LayerWindow* window = LayerWindowOf(hWnd);
    if (window == nullptr) return FALSE;
    window->title = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
    SDL_SetWindowTitle(window->sdl_window, TextForSdl(window->title.c_str()).c_str());
    return TRUE;
}

}  // extern "C"
