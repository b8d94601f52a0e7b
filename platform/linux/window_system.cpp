// This file holds the window-system half of the Linux layer: window classes, windows over SDL2,
// the thread's message queue, window timers and the default window procedure. A program written
// for Win32 runs its real paths on it:
// - CreateWindowExA takes the outer rectangle; the SDL window gets what the window manager's frame
//   leaves of it as client area (all of it when there is no window manager). WM_CREATE is sent
//   before it returns, WM_SIZE when the window is first shown, WM_SETTEXT inside SetWindowTextA and
//   WM_DESTROY inside DestroyWindow, each straight to the window procedure.
// - PeekMessageA never waits. It turns SDL's events into messages (close request → WM_CLOSE, size
//   changes and minimising → WM_SIZE, keys → WM_KEYDOWN/WM_KEYUP or their WM_SYS forms), then
//   hands out, in this order: those messages, WM_QUIT, and WM_TIMER for a timer that is due.
// - Windows exist only on a display a person can see. With no display, or when SDL would fall back
//   to a driver that shows nothing (offscreen, dummy, ...), CreateWindowExA returns null.
#include "platform/linux/window_system.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/linux/keys.h"
#include "platform/posix/kernel.h"

namespace linux_layer {

namespace {

// Error codes and styles that the declarations do not name because the program never uses them.
constexpr DWORD kErrorCannotFindWndClass = 1407;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorResourceNameNotFound = 1814;
constexpr DWORD kWsVisible = 0x10000000;
constexpr UINT kUserTimerMinimum = 0x0000000A;
constexpr UINT kUserTimerMaximum = 0x7FFFFFFF;
constexpr ATOM kFirstClassAtom = 0xC000;
constexpr LPARAM kAltContextBit = LPARAM{1} << 29;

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

struct WindowClass {
    ATOM atom;
    std::string name;
    WNDPROC window_proc;
    int live_windows;
};

struct WindowTimer {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    TIMERPROC proc;
    DWORD due;
};

enum class VideoState { kUntried, kReady, kRefused };

std::vector<WindowClass> window_classes;
std::vector<std::unique_ptr<LayerWindow>> live_windows;
std::deque<MSG> message_queue;
std::vector<WindowTimer> window_timers;
bool quit_posted = false;
int quit_exit_code = 0;
uintptr_t windows_made = 0;
VideoState video_state = VideoState::kUntried;

bool IsAtomName(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

WindowClass* FindClass(LPCSTR name) {
    if (name == nullptr) return nullptr;
    for (WindowClass& window_class : window_classes) {
        const bool same = IsAtomName(name) ? window_class.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                           : strcasecmp(window_class.name.c_str(), name) == 0;
        if (same) return &window_class;
    }
    return nullptr;
}

WindowClass* FindClassByAtom(ATOM atom) {
    for (WindowClass& window_class : window_classes)
        if (window_class.atom == atom) return &window_class;
    return nullptr;
}

// The lowest class atom not in use; 0 when all 16384 are taken.
ATOM FreeClassAtom() {
    for (unsigned atom = kFirstClassAtom; atom <= 0xFFFF; ++atom)
        if (FindClassByAtom(static_cast<ATOM>(atom)) == nullptr) return static_cast<ATOM>(atom);
    return 0;
}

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
    SDL_StopTextInput();
    return true;
}

LayerWindow* WindowOfSdlId(Uint32 window_id) {
    for (const std::unique_ptr<LayerWindow>& window : live_windows)
        if (SDL_GetWindowID(window->sdl_window) == window_id) return window.get();
    return nullptr;
}

LRESULT SendToWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LayerWindow* window = LayerWindowOf(hwnd);
    if (window == nullptr) return 0;
    return window->window_proc(hwnd, message, wParam, lParam);
}

POINT CursorPosition() {
    POINT point{0, 0};
    if (video_state != VideoState::kReady) return point;
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point.x = x;
    point.y = y;
    return point;
}

void QueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    message_queue.push_back(MSG{hwnd, message, wParam, lParam, posix_kernel::GetTickCount(), CursorPosition()});
}

// Sends (on the first show) or queues WM_SIZE, unless it would repeat the last one.
void ReportSize(LayerWindow& window, WPARAM kind, int width, int height, bool send_now) {
    if (window.size_reported && window.reported_kind == kind && window.reported_width == width &&
        window.reported_height == height)
        return;
    window.size_reported = true;
    window.reported_kind = kind;
    window.reported_width = width;
    window.reported_height = height;
    const LPARAM size = MAKELPARAM(width, height);
    if (send_now) {
        SendToWindowProc(window.handle, WM_SIZE, kind, size);
    } else {
        QueueMessage(window.handle, WM_SIZE, kind, size);
    }
}

void ReportCurrentSize(LayerWindow& window, WPARAM kind) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdl_window, &width, &height);
    ReportSize(window, kind, width, height, false);
}

// Once the window is mapped the window manager has told the size of its frame: the client area
// becomes what the frame leaves of the outer rectangle, placed inside it.
void FitClientToOuterRect(LayerWindow& window) {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (SDL_GetWindowBordersSize(window.sdl_window, &top, &left, &bottom, &right) != 0) return;
    const int width = std::max(1, window.outer_width - left - right);
    const int height = std::max(1, window.outer_height - top - bottom);
    int current_width = 0;
    int current_height = 0;
    SDL_GetWindowSize(window.sdl_window, &current_width, &current_height);
    if (current_width != width || current_height != height) SDL_SetWindowSize(window.sdl_window, width, height);
    int current_x = 0;
    int current_y = 0;
    SDL_GetWindowPosition(window.sdl_window, &current_x, &current_y);
    if (current_x != window.outer_x + left || current_y != window.outer_y + top)
        SDL_SetWindowPosition(window.sdl_window, window.outer_x + left, window.outer_y + top);
}

void QueueWindowEvent(const SDL_WindowEvent& event) {
    LayerWindow* window = WindowOfSdlId(event.windowID);
    if (window == nullptr) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            QueueMessage(window->handle, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            ReportSize(*window, SIZE_MINIMIZED, 0, 0, false);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            ReportCurrentSize(*window, SIZE_MAXIMIZED);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            ReportCurrentSize(*window, SIZE_RESTORED);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A minimised window reports its size again when it is restored.
            if (window->size_reported && window->reported_kind == SIZE_MINIMIZED) break;
            ReportSize(*window, (SDL_GetWindowFlags(window->sdl_window) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                       event.data1, event.data2, false);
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

void PumpSdlEvents() {
    if (video_state != VideoState::kReady) return;
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (event.type == SDL_WINDOWEVENT) QueueWindowEvent(event.window);
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) QueueKeyEvent(event.key);
    }
}

bool InFilterRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool Due(const WindowTimer& timer, DWORD now) { return static_cast<int32_t>(now - timer.due) >= 0; }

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
    if (hdc == nullptr) return nullptr;
    for (const std::unique_ptr<LayerWindow>& window : live_windows)
        if (window->dc == hdc) return window.get();
    return nullptr;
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
    if (window.shown) SDL_ShowWindow(fresh);
    return true;
}

}  // namespace linux_layer

using namespace linux_layer;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr || IsAtomName(lpWndClass->lpszClassName) ||
        lpWndClass->lpfnWndProc == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(lpWndClass->lpszClassName) != nullptr) {
        posix_kernel::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = FreeClassAtom();
    if (atom == 0) {
        posix_kernel::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    window_classes.push_back({atom, lpWndClass->lpszClassName, lpWndClass->lpfnWndProc, 0});
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
    const WindowClass* window_class = FindClass(lpClassName);
    if (window_class == nullptr) {
        posix_kernel::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (window_class->live_windows > 0) {
        posix_kernel::SetLastError(kErrorClassHasWindows);
        return FALSE;
    }
    const ATOM atom = window_class->atom;
    std::erase_if(window_classes, [atom](const WindowClass& other) { return other.atom == atom; });
    return TRUE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // The system cursors (IDC_ARROW and its neighbours); windows show SDL's arrow whichever is asked.
    const uintptr_t id = reinterpret_cast<uintptr_t>(lpCursorName);
    if (hInstance != nullptr || id < 32512 || id > 32651) {
        posix_kernel::SetLastError(kErrorResourceNameNotFound);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(0x10000 + id);
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    WindowClass* window_class = FindClass(lpClassName);
    if (window_class == nullptr) {
        posix_kernel::SetLastError(kErrorCannotFindWndClass);
        return nullptr;
    }
    if (!VideoReady()) {
        posix_kernel::SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Until a window manager has told the size of its frame (FitClientToOuterRect, on the first
    // show), the client area is the whole outer rectangle.
    const std::string title = lpWindowName != nullptr ? lpWindowName : "";
    const Uint32 sdl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | ((dwStyle & WS_THICKFRAME) ? SDL_WINDOW_RESIZABLE : 0);
    SDL_Window* sdl_window = SDL_CreateWindow(Utf8FromAnsi(title.c_str()).c_str(), X, Y, std::max(1, nWidth),
                                              std::max(1, nHeight), sdl_flags);
    if (sdl_window == nullptr) {
        posix_kernel::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const uintptr_t number = ++windows_made;
    auto window = std::make_unique<LayerWindow>();
    window->handle = reinterpret_cast<HWND>(0x00010000 + number * 4);
    window->dc = reinterpret_cast<HDC>(0x01010000 + number * 4);
    window->class_atom = window_class->atom;
    window->window_proc = window_class->window_proc;
    window->sdl_window = sdl_window;
    window->sdl_flags = sdl_flags;
    window->title = title;
    window->outer_x = X;
    window->outer_y = Y;
    window->outer_width = nWidth;
    window->outer_height = nHeight;
    const HWND hwnd = window->handle;
    live_windows.push_back(std::move(window));
    ++window_class->live_windows;

    CreateStruct create{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                        lpWindowName, lpClassName, dwExStyle};
    const LRESULT created = SendToWindowProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    if (created == -1) {
        DestroyWindow(hwnd);
        posix_kernel::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (LayerWindowOf(hwnd) == nullptr) return nullptr;
    if (dwStyle & kWsVisible) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    LayerWindow* window = LayerWindowOf(hWnd);
    if (window == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->destroying) return TRUE;
    window->destroying = true;
    SendToWindowProc(hWnd, WM_DESTROY, 0, 0);
    std::erase_if(window_timers, [&](const WindowTimer& timer) { return timer.hwnd == hWnd; });
    std::erase_if(message_queue, [&](const MSG& message) { return message.hwnd == hWnd; });
    window = LayerWindowOf(hWnd);
    SDL_DestroyWindow(window->sdl_window);
    WindowClass* window_class = FindClassByAtom(window->class_atom);
    if (window_class != nullptr) --window_class->live_windows;
    std::erase_if(live_windows,
                  [&](const std::unique_ptr<LayerWindow>& other) { return other->handle == hWnd; });
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    LayerWindow* window = LayerWindowOf(hWnd);
    if (window == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const BOOL was_visible = window->shown ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) {
        SDL_HideWindow(window->sdl_window);
        window->shown = false;
        return was_visible;
    }
    if (!window->shown) {
        SDL_ShowWindow(window->sdl_window);
        window->shown = true;
    }
    if (!window->size_reported) {
        FitClientToOuterRect(*window);
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window->sdl_window, &width, &height);
        ReportSize(*window, SIZE_RESTORED, width, height, true);
    }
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
    const LayerWindow* window = LayerWindowOf(hWnd);
    if (window == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    SDL_RaiseWindow(window->sdl_window);
    return previous_handle;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (LayerWindowOf(hWnd) == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const LRESULT result = SendToWindowProc(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString != nullptr ? lpString : ""));
    return result != 0 ? TRUE : FALSE;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (LayerWindowOf(hWnd) == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const UINT period = std::clamp(uElapse, kUserTimerMinimum, kUserTimerMaximum);
    const DWORD due = posix_kernel::GetTickCount() + period;
    for (WindowTimer& timer : window_timers) {
        if (timer.hwnd == hWnd && timer.id == nIDEvent) {
            timer = {hWnd, nIDEvent, period, lpTimerFunc, due};
            return nIDEvent;
        }
    }
    window_timers.push_back({hWnd, nIDEvent, period, lpTimerFunc, due});
    return nIDEvent;
}

void WINAPI PostQuitMessage(int nExitCode) {
    quit_posted = true;
    quit_exit_code = nExitCode;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (lpMsg == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PumpSdlEvents();
    const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
    auto& queue = message_queue;
    for (auto message = queue.begin(); message != queue.end(); ++message) {
        if (hWnd != nullptr && message->hwnd != hWnd) continue;
        if (!InFilterRange(message->message, wMsgFilterMin, wMsgFilterMax)) continue;
        *lpMsg = *message;
        if (remove) queue.erase(message);
        return TRUE;
    }
    const DWORD now = posix_kernel::GetTickCount();
    if (quit_posted && hWnd == nullptr && InFilterRange(WM_QUIT, wMsgFilterMin, wMsgFilterMax)) {
        *lpMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quit_exit_code), 0, now, CursorPosition()};
        if (remove) quit_posted = false;
        return TRUE;
    }
    if (!InFilterRange(WM_TIMER, wMsgFilterMin, wMsgFilterMax)) return FALSE;
    for (WindowTimer& timer : window_timers) {
        if (hWnd != nullptr && timer.hwnd != hWnd) continue;
        if (!Due(timer, now)) continue;
        *lpMsg = MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), now, CursorPosition()};
        if (remove) {
            // Periods that passed unseen give no extra messages.
            timer.due += timer.period;
            if (Due(timer, now)) timer.due = now + timer.period;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    // Character messages are not made: the key messages themselves are all the program reads.
    if (lpMsg == nullptr) return FALSE;
    const UINT message = lpMsg->message;
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (lpMsg == nullptr || LayerWindowOf(lpMsg->hwnd) == nullptr) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        // Only a procedure that SetTimer was given for this timer is called.
        const TIMERPROC proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        for (const WindowTimer& timer : window_timers) {
            if (timer.hwnd == lpMsg->hwnd && timer.id == lpMsg->wParam && timer.proc == proc) {
                proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, posix_kernel::GetTickCount());
                return 0;
            }
        }
        return 0;
    }
    return SendToWindowProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_SETTEXT: {
            LayerWindow* window = LayerWindowOf(hWnd);
            if (window == nullptr) return FALSE;
            window->title = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
            SDL_SetWindowTitle(window->sdl_window, Utf8FromAnsi(window->title.c_str()).c_str());
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 asks the window to close, as the system menu's Close does.
            if (wParam == VK_F1 + 3 && (lParam & kAltContextBit) != 0)
                SendToWindowProc(hWnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;
    }
}

}  // extern "C"
