// The window-system rules of Win32 that the program relies on, written once for both builds that
// stand in for Windows: the Linux layer (platform/linux) and the recording fake (platform/fake).
// Each of them adds only its own input and output (SDL events, a real clock and real windows; a
// scripted queue and clock and the trace) and keeps the rest here:
// - window classes, looked up by name without regard to case and by module, a null module
//   standing for the program's own; atoms count up from 0xC000;
// - one record per window, which holds the build's own part of the window too: handles that are
//   never reused, one device context per window (CS_OWNDC), the handle checks and their error
//   codes, WM_CREATE and WM_DESTROY sent synchronously, the first WM_SIZE sent when the window is
//   first shown, later ones queued when the size changes; a pixel format set once per window;
// - the thread's message queue, handed out in this order: posted messages, then WM_QUIT, then
//   WM_TIMER for a timer that is due, so quit and timer messages come only when nothing else waits;
// - window timers: periods clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM; a timer falls due
//   one period after SetTimer and then every period on that schedule; taking its tick moves it to
//   the first point of the schedule after now, so periods that passed unseen give one tick;
// - what DefWindowProcA does with WM_CLOSE (destroys the window) and Alt+F4 (sends WM_CLOSE).
// Not modelled, because the program never asks for them; a call that asks fails, so a new use
// shows at once:
// - message filters: PeekMessageA takes a null window and the range 0, 0 only (ERROR_NOT_SUPPORTED);
// - timer procedures (ERROR_NOT_SUPPORTED) and thread timers (ERROR_INVALID_WINDOW_HANDLE);
// - class names given as atoms (ERROR_INVALID_PARAMETER, ERROR_CANNOT_FIND_WND_CLASS), and system
//   cursors other than IDC_ARROW (ERROR_RESOURCE_NAME_NOT_FOUND).
// Nor, because the program cannot tell, are case folding beyond ASCII letters in class names (the
// program's class name is ASCII) and WM_CREATE's creation record (lParam is 0; the program
// ignores WM_CREATE).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32_api.h"

// Each build keeps its own part of a window inside the window's record (Window::backend): the
// recording fake what its tests read of the window, the Linux layer its SDL window.
#if defined(CELL_SHADING_RECORDING_FAKE)
#include "platform/fake/fake_window.h"
namespace window_rules {
using BackendWindow = fake::WindowState;
}
#else
#include "platform/linux/window_system.h"
namespace window_rules {
using BackendWindow = linux_layer::LayerWindow;
}
#endif

namespace window_rules {

// ---- classes ----

ATOM RegisterClass(const WNDCLASSA* window_class);
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance);
// The class registered under this name (any case) for this module; null if there is none.
const WNDCLASSA* FindClass(LPCSTR name, HINSTANCE instance);
// The class registered under this name for any module; null if there is none.
const WNDCLASSA* ClassNamed(LPCSTR name);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);

// ---- windows ----

struct Window {
    HWND handle;
    HDC dc;
    std::string class_name;  // as registered
    ATOM class_atom;
    WNDPROC procedure;
    int pixel_format;  // 0 until SetPixelFormat
    bool visible;
    bool destroying;
    // The last WM_SIZE sent or queued, so that one change of size gives one message.
    bool size_reported;
    WPARAM size_kind;
    int width;
    int height;
    BackendWindow backend;
};

// Adds a window of the class (found with FindClass) and gives it its handle and device context.
// The caller fills in its own part of the window, then sends WM_CREATE with SendCreate.
Window& AddWindow(const WNDCLASSA& window_class);
// Sends WM_CREATE, with no creation record (lParam 0). If the procedure answers -1, or destroys
// the window, the window is destroyed and false returned, with ERROR_INVALID_WINDOW_HANDLE set:
// CreateWindowExA then returns null.
bool SendCreate(HWND hwnd);

// The live window with this handle or device context; null for anything else.
Window* FindWindow(HWND hwnd);
Window* WindowOfDc(HDC hdc);
// FindWindow, setting ERROR_INVALID_WINDOW_HANDLE when there is no such window.
Window* CheckedWindow(HWND hwnd);
// The most recently made window that still exists; null when there is none.
HWND NewestWindow();
int WindowCount();
// Every live window, oldest first.
const std::vector<std::unique_ptr<Window>>& Windows();

// Destroys the window: sends WM_DESTROY, drops its timers and queued messages, lets the caller
// release its own part (`release`), then forgets the handle. FALSE with ERROR_INVALID_WINDOW_HANDLE
// for a handle that is not a live window; TRUE at once for one already being destroyed.
BOOL Destroy(HWND hwnd, void (*release)(HWND));

// Sends a message straight to the window's procedure, as the system does inside its own calls;
// 0 for a handle that is not a live window.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Called with every message Send delivers, before it is delivered (the fake's trace).
void ObserveSends(void (*observer)(HWND, UINT, WPARAM, LPARAM));

// ShowWindow's visibility rule: sets the window shown or hidden and returns whether it was shown.
BOOL SetVisible(Window& window, int command);
// Sends WM_SIZE (SIZE_RESTORED, the client size) the first time a window is shown.
void SendFirstSize(Window& window, int client_width, int client_height);
// Records a size change; false when it repeats the last one reported, which gives no message.
bool SizeChanged(Window& window, WPARAM kind, int width, int height);

// SetPixelFormat's rule: a window takes one pixel format, and asking again for the one it has
// succeeds. False, with ERROR_INVALID_PIXEL_FORMAT, for a number below 1 or a different format.
bool CanTakePixelFormat(const Window& window, int format);

// ---- the message queue and timers ----

void Post(const MSG& message);
// Puts a message in front of all others, as TranslateMessage does with the character it makes.
void PostFront(const MSG& message);
void PostQuit(int exit_code);
int QueuedCount();
// The message to deliver now: posted messages first, in order, then WM_QUIT, then a due timer's
// WM_TIMER (time and cursor position are those given). With PM_REMOVE it is taken off the queue.
BOOL Peek(MSG* message, HWND hwnd, UINT first, UINT last, UINT remove, DWORD now, POINT cursor);
// Replaces the timer of the same window and number.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure, DWORD now);
// TranslateMessage's result: TRUE for key messages.
BOOL IsKeyMessage(const MSG* message);
// DispatchMessageA: the message to its window's procedure; thread messages go nowhere.
LRESULT Dispatch(const MSG* message);
// DefWindowProcA for everything but WM_SETTEXT, which each build shows in its own way.
LRESULT DefaultProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Forgets every class, window, queued message and timer (for the fake's Reset).
void Reset();

}  // namespace window_rules
