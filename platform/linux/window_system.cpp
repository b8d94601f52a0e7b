// This file holds the window-system half of the Linux layer: windows over SDL2, the events that
// become messages, and the default window procedure. The rules they follow (classes, handles,
// the queue and its order, timers) are the shared model, platform/window_rules.h; this file adds
// SDL's input and output and the real clock:
// - CreateWindowExA takes the outer rectangle. When a window manager runs, the window is first
//   shown with the client area that its frame (_NET_FRAME_EXTENTS) leaves of that rectangle, and
//   the frame is placed where the rectangle asks; with no window manager there is no frame and
//   the client area is the whole rectangle. WM_SIZE on the first show reports that client area.
// - PeekMessageA never waits. It turns SDL's events into messages (close request → WM_CLOSE, size
//   changes and minimising → WM_SIZE, keys → WM_KEYDOWN/WM_KEYUP or their WM_SYS forms) before
//   the model hands one out. A window that another client destroys, or one whose X connection is
//   lost, gets WM_CLOSE as for a close request; X errors never end the process.
// - Windows exist only on a display a person can see. With no display, or when SDL would fall back
//   to a driver that shows nothing (offscreen, dummy, ...), CreateWindowExA returns null.
// Not modelled, besides what window_rules.h lists: WM_CHAR (TranslateMessage makes no character
// messages; the program acts on key messages only, and a character needs the keyboard layout),
// WS_VISIBLE at creation, window frames on Wayland (the client area is the whole rectangle there),
// and system cursors: every window shows SDL's arrow.
#include "platform/linux/window_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/keys.h"
#include "platform/linux/x11_display.h"
#include "platform/posix/kernel.h"
#include "platform/window_rules.h"

namespace linux_layer {

namespace {

// CREATESTRUCTA as published: what WM_CREATE's lParam points to.
struct CreateStruct {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

enum class VideoState { kUntried, kReady, kRefused };

std::vector<std::unique_ptr<LayerWindow>> live_windows;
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

LayerWindow* WindowOfSdlId(Uint32 window_id) {
    for (const std::unique_ptr<LayerWindow>& window : live_windows)
        if (SDL_GetWindowID(window->sdl_window) == window_id) return window.get();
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

void QueueSize(LayerWindow& window, WPARAM kind, int width, int height) {
    window_rules::Window* model = window_rules::FindWindow(window.handle);
    if (model != nullptr && window_rules::SizeChanged(*model, kind, width, height))
        QueueMessage(window.handle, WM_SIZE, kind, MAKELPARAM(width, height));
}

void QueueCurrentSize(LayerWindow& window, WPARAM kind) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdl_window, &width, &height);
    QueueSize(window, kind, width, height);
}

// A window that is gone for good asks to be closed, once.
void Lose(LayerWindow& window) {
    if (window.lost) return;
    window.lost = true;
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
    LayerWindow* window = WindowOfSdlId(event.windowID);
    if (window == nullptr) return;
    const window_rules::Window* model = window_rules::FindWindow(window->handle);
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
            if (model != nullptr && model->size_reported && model->size_kind == SIZE_MINIMIZED) break;
            QueueSize(*window,
                      (SDL_GetWindowFlags(window->sdl_window) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED,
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
    const LayerWindow* window = WindowOfSdlId(KeyWindowId(event));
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
    for (const std::unique_ptr<LayerWindow>& window : live_windows)
        if (window->x_window == destroyed) Lose(*window);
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
        for (const std::unique_ptr<LayerWindow>& window : live_windows) Lose(*window);
}

void ReleaseWindow(HWND hwnd) {
    LayerWindow* window = LayerWindowOf(hwnd);
    // SDL would wait for the server to confirm that the window is unmapped, which a server that
    // is gone never does; the process is ending then, and the SDL window goes with it.
    if (!XConnectionLost()) SDL_DestroyWindow(window->sdl_window);
    std::erase_if(live_windows, [&](const std::unique_ptr<LayerWindow>& other) { return other->handle == hwnd; });
}

}  // namespace

std::string Utf8FromAnsi(LPCSTR text) {
    // Code page 1252 from 0x80 to 0x9F; its other characters are the same code points in Unicode.
    static constexpr char16_t kHighControls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string utf8;
    if (text == nullptr) return utf8;
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned byte = static_cast<unsigned char>(*c);
        const unsigned code = byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : byte;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

bool VideoReady() {
    if (video_state == VideoState::kUntried) video_state = StartVideo() ? VideoState::kReady : VideoState::kRefused;
    return video_state == VideoState::kReady;
}

LayerWindow* LayerWindowOf(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    for (const std::unique_ptr<LayerWindow>& window : live_windows)
        if (window->handle == hwnd) return window.get();
    return nullptr;
}

LayerWindow* LayerWindowOfDc(HDC hdc) {
    const window_rules::Window* window = window_rules::WindowOfDc(hdc);
    return window != nullptr ? LayerWindowOf(window->handle) : nullptr;
}

bool RecreateSdlWindow(LayerWindow& window) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window.sdl_window, &x, &y);
    SDL_GetWindowSize(window.sdl_window, &width, &height);
    SDL_Window* fresh = SDL_CreateWindow(Utf8FromAnsi(window.title.c_str()).c_str(), x, y, width, height, window.sdl_flags);
    if (fresh == nullptr) return false;
    SDL_DestroyWindow(window.sdl_window);
    window.sdl_window = fresh;
    window.x_window = XWindowOf(fresh);
    const window_rules::Window* model = window_rules::FindWindow(window.handle);
    if (model != nullptr && model->visible) SDL_ShowWindow(fresh);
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

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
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
    SDL_Window* sdl_window = SDL_CreateWindow(Utf8FromAnsi(title.c_str()).c_str(), X, Y, std::max(1, nWidth),
                                              std::max(1, nHeight), sdl_flags);
    if (sdl_window == nullptr) {
        posix_kernel::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    WatchConnection(sdl_window);
    const HWND hwnd = window_rules::AddWindow(*window_class);
    auto window = std::make_unique<LayerWindow>();
    window->handle = hwnd;
    window->dc = window_rules::FindWindow(hwnd)->dc;
    window->sdl_window = sdl_window;
    window->sdl_flags = sdl_flags;
    window->x_window = XWindowOf(sdl_window);
    window->title = title;
    window->outer_x = X;
    window->outer_y = Y;
    window->outer_width = nWidth;
    window->outer_height = nHeight;
    live_windows.push_back(std::move(window));

    CreateStruct create{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                        lpWindowName, lpClassName, dwExStyle};
    return window_rules::SendCreate(hwnd, reinterpret_cast<LPARAM>(&create)) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) { return window_rules::Destroy(hWnd, ReleaseWindow); }

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    window_rules::Window* model = window_rules::CheckedWindow(hWnd);
    if (model == nullptr) return FALSE;
    LayerWindow& window = *LayerWindowOf(hWnd);
    const BOOL was_visible = window_rules::SetVisible(*model, nCmdShow);
    if (!model->visible) {
        SDL_HideWindow(window.sdl_window);
        return was_visible;
    }
    if (!model->size_reported) FitClientToOuterRect(window);
    if (!was_visible) SDL_ShowWindow(window.sdl_window);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdl_window, &width, &height);
    window_rules::SendFirstSize(*model, width, height);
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
    const LayerWindow* previous = focused != nullptr ? WindowOfSdlId(SDL_GetWindowID(focused)) : nullptr;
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
    SDL_SetWindowTitle(window->sdl_window, Utf8FromAnsi(window->title.c_str()).c_str());
    return TRUE;
}

}  // extern "C"
