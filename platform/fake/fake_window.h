// The window half of the recording fake: its test API. The fake keeps real state, as Windows
// does where the program can tell: window classes, windows with their caption and client size,
// device contexts with their pixel format, rendering contexts and the current one, one message
// queue with its quit flag and timers, and a scripted millisecond clock.
//
// Each call is recorded when it returns, with its arguments and result; so a call's line comes
// after the lines of whatever it caused. A message that the fake sends to a window procedure by
// itself (WM_CREATE, WM_SIZE, WM_SETTEXT, WM_DESTROY) is recorded as it is sent:
//   send(hwnd1, WM_SIZE, 0x0, 0x23D0318)
#pragma once

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Without a window manager (Wine on a bare X server) the frame and caption take this much of a
// window's outer size: an 800 x 600 window has a 792 x 573 client area.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

// The number ChoosePixelFormat gives for any request.
constexpr int kChosenPixelFormat = 7;

struct WindowState {
    std::string class_name;
    std::string caption;
    DWORD ex_style;
    DWORD style;
    int x;
    int y;
    int width;
    int height;
    int client_width;
    int client_height;
    bool visible;
    bool exists;       // false once destroyed; the record stays, with the last caption
    int pixel_format;  // 0 until SetPixelFormat
};

// The window a handle stands for, also after it has been destroyed; null for any other handle.
const WindowState* Window(HWND window);
// The class registered under this name now, with the record RegisterClassA was given.
const WNDCLASSA* RegisteredClass(std::string_view name);
// Windows and rendering contexts that exist now.
int WindowCount();
int ContextCount();
HGLRC CurrentContext();
HWND FocusWindow();

// Every pixel format descriptor passed to ChoosePixelFormat or SetPixelFormat, in call order.
std::vector<PIXELFORMATDESCRIPTOR> DescriptorsPassedTo(std::string_view function);

// Queues a message for the program's window: the last window made that still exists when
// PeekMessageA takes the message.
void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues a message for the thread, with no window, as PostThreadMessageA does.
void PostThread(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Messages waiting in the queue (posted ones; not the quit flag or due timers).
int QueuedMessageCount();

// The clock that GetTickCount reads and timers run on; it starts at 0 and moves only when told.
void SetClock(DWORD milliseconds);
void AdvanceClock(DWORD milliseconds);
// The next GetTickCount calls set the clock to these values, one per call, before reading it.
void QueueTicks(std::initializer_list<DWORD> ticks);

// Runs the action right after the n-th SwapBuffers call (counted from 1 since the last Reset).
void AtSwap(int nth, std::function<void()> action);

// PeekMessageA throws this once it has been called more often than the limit since the last
// Reset, so that a loop that never ends fails its test instead of hanging.
struct LoopLimitReached : std::runtime_error {
    using std::runtime_error::runtime_error;
};
constexpr int kDefaultLoopLimit = 10000;
void SetLoopLimit(int peeks);

}  // namespace fake
