// This file holds the window-system half of the recording fake: window classes, windows, the
// message queue, timers and the scripted clock that GetTickCount reads. Every call goes through
// fake::Call (fail on request, else act, then record); what it acts on is the shared model of the
// Win32 rules (platform/window_rules.h), so the fake behaves as the Linux layer does and as
// Windows does where the program can tell. What the fake adds is its own input and output:
// - messages scripted with fake::Post (for the newest window still alive when the message is
//   taken) and fake::PostThread, and a clock that moves only when a test says so;
// - the trace, with every message the fake sends by itself as a "send(...)" line;
// - the window's state for tests (fake::Window), kept after it is destroyed, with the client area
//   an 800 x 600 window has under Wine without a window manager (fake::kFrameWidth/kFrameHeight);
// - WM_CHAR: TranslateMessage puts the character of an unshifted key in front of the queue, as
//   Windows does with a US keyboard.
// Not modelled, besides what window_rules.h lists: keyboard focus beyond SetFocus's own record,
// and window positions and sizes after creation.
#include "platform/fake/window_system.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/window_rules.h"

namespace {

// The window that scripted window messages are for, resolved when the message is taken.
const HWND kProgramWindow = reinterpret_cast<HWND>(1);

// State that belongs to the fake alone; classes, live windows, the queue and timers stay in
// window_rules. A reset assigns a fresh value over it, so the initialisers here are what every
// reset returns to.
struct WindowSystem {
    // What tests read of each destroyed window; a live one keeps it in its record's backend part.
    std::vector<std::pair<HWND, fake::WindowState>> destroyed;
    // The handle last accepted by SetFocus. ReleaseWindow clears it when that window goes, so it
    // does not outlast the window.
    HWND focus = nullptr;
    // Scripted milliseconds. Posted messages are stamped with it, and SetTimer and PeekMessageA
    // hand it to the model as the current time.
    DWORD clock = 0;
    // Readings that GetTickCount uses up from the front; once they run out it repeats the clock.
    std::deque<DWORD> ticks;
    int loop_limit = fake::kDefaultLoopLimit;
    // Counts PeekMessageA calls since the last reset. Changing the limit does not restart it.
    int peeks = 0;
};

// Built on first use, so it does not depend on the order in which the program's files initialise
// their static objects.
WindowSystem& System() {
    static WindowSystem system;
    return system;
}

// ---- trace text ----

using fake_window_system::DeviceContextLabel;
using fake_window_system::WindowLabel;

std::string MessageName(UINT message) {
    switch (message) {
        case WM_NULL: return "WM_NULL";
        case WM_CREATE: return "WM_CREATE";
        case WM_DESTROY: return "WM_DESTROY";
        case WM_SIZE: return "WM_SIZE";
        case WM_SETTEXT: return "WM_SETTEXT";
        case WM_CLOSE: return "WM_CLOSE";
        case WM_QUIT: return "WM_QUIT";
        case WM_KEYDOWN: return "WM_KEYDOWN";
        case WM_KEYUP: return "WM_KEYUP";
        case WM_CHAR: return "WM_CHAR";
        case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
        case WM_SYSKEYUP: return "WM_SYSKEYUP";
        case WM_TIMER: return "WM_TIMER";
        default: return fake::Hex(message);
    }
}

std::string MessageText(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The lParam of WM_SETTEXT is a string pointer. Its text is written instead, because an
    // address could differ from run to run and would make traces impossible to compare.
    const std::string l_text = message == WM_SETTEXT ? fake::Quote(reinterpret_cast<LPCSTR>(lParam))
                                                     : fake::Hex(static_cast<UINT_PTR>(lParam));
    return WindowLabel(window) + ", " + MessageName(message) + ", " + fake::Hex(wParam) + ", " + l_text;
}

std::string MessageRecordText(const MSG* message) {
    if (message == nullptr) return "NULL";
    return "{" + MessageText(message->hwnd, message->message, message->wParam, message->lParam) + "}";
}

std::string ClassText(const WNDCLASSA* window_class) {
    if (window_class == nullptr) return "NULL";
    return "{" + fake::Hex(window_class->style) + ", " +
           fake::Label(reinterpret_cast<const void*>(window_class->lpfnWndProc), "wndproc") + ", " +
           std::to_string(window_class->cbClsExtra) + ", " + std::to_string(window_class->cbWndExtra) + ", " +
           fake::Label(window_class->hInstance, "module") + ", " + fake::Label(window_class->hIcon, "icon") + ", " +
           fake::Label(window_class->hCursor, "cursor") + ", " + fake::Label(window_class->hbrBackground, "brush") +
           ", " + fake::Quote(window_class->lpszMenuName) + ", " + fake::Quote(window_class->lpszClassName) + "}";
}

std::string ShowCommandName(int command) {
    switch (command) {
        case SW_HIDE: return "SW_HIDE";
        case SW_SHOWNORMAL: return "SW_SHOWNORMAL";
        case SW_SHOW: return "SW_SHOW";
        case SW_SHOWDEFAULT: return "SW_SHOWDEFAULT";
        default: return std::to_string(command);
    }
}

std::string CursorName(LPCSTR name) {
    // Win32 passes either a string or a small resource number in this pointer. Values up to 0xFFFF
    // are numbers and must not be read as text: IDC_ARROW is 32512, so it gets its name, while
    // 32513 is written as "32513".
    const UINT_PTR id = reinterpret_cast<UINT_PTR>(name);
    if (id > 0xFFFF) return fake::Quote(name);
    return name == IDC_ARROW ? "IDC_ARROW" : std::to_string(id);
}

// Compares the whole value, not single bits, so PM_REMOVE combined with another flag is written in
// hex.
std::string RemoveFlagName(UINT flags) {
    switch (flags) {
        case PM_NOREMOVE: return "PM_NOREMOVE";
        case PM_REMOVE: return "PM_REMOVE";
        default: return fake::Hex(flags);
    }
}

// A send happens while the call that causes it is still acting, so its line stands before that
// call's own line in the trace.
void RecordSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    fake::Record("send(" + MessageText(hwnd, message, wParam, lParam) + ")");
}

// Also empties the list of destroyed windows, so pointers into it that fake::Window returned
// earlier are no longer valid.
void ResetWindowSystem() { System() = WindowSystem{}; }

// The comma expression exists for its side effects: both hooks are installed during static
// initialisation, before main runs. The value itself is just true.
const bool registered = (fake::OnReset(ResetWindowSystem), window_rules::ObserveSends(RecordSend), true);

// The callback that DestroyWindow gives to the model. It looks the handle up without a null check,
// so the model must still hold the record when it calls this.
void ReleaseWindow(HWND hwnd) {
    fake::WindowState state = window_rules::FindWindow(hwnd)->backend;
    state.exists = false;
    state.visible = false;
    // Growing the vector may move its elements, so a state pointer for an earlier destroyed window
    // should not be kept across another destruction.
    System().destroyed.emplace_back(hwnd, std::move(state));
    if (System().focus == hwnd) System().focus = nullptr;
}

// The character that a key-down message of this virtual key translates to, with no shift key down.
WPARAM CharacterOfKey(WPARAM key) {
    // For these keys the virtual-key code equals the character code, for example VK_RETURN and
    // carriage return are both 13, so the key is returned unchanged.
    if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB ||
        key == VK_ESCAPE)
        return key;
    // Letter keys have the codes of capitals; without shift they give small letters. 'Q' is 0x51,
    // and 0x51 - 0x41 + 0x61 = 0x71, which is 'q'.
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    // Zero means that the key has no character here, and TranslateMessage then posts nothing.
    return 0;
}

// The time is fixed when the message is posted; moving the clock afterwards does not change it.
// The pointer position is left at zero.
void QueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    window_rules::Post(MSG{hwnd, message, wParam, lParam, System().clock, {}});
}

}  // namespace

namespace fake_window_system {

// Looks among live windows first, then among the saved states, so tests can still read a window
// after DestroyWindow. The pointer refers to the stored state itself, not to a copy.
fake::WindowState* StateOf(HWND hwnd) {
    window_rules::Window* window = window_rules::FindWindow(hwnd);
    if (window != nullptr) return &window->backend;
    for (auto& [handle, state] : System().destroyed)
        if (handle == hwnd) return &state;
    return nullptr;
}

fake::WindowState* LiveStateOfDc(HDC hdc) {
    window_rules::Window* window = window_rules::WindowOfDc(hdc);
    return window != nullptr ? &window->backend : nullptr;
}

std::string WindowLabel(HWND hwnd) { return fake::Label(hwnd, "hwnd"); }

std::string DeviceContextLabel(HDC hdc) { return fake::Label(hdc, "hdc"); }

}  // namespace fake_window_system

namespace fake {

const WindowState* Window(HWND window) { return fake_window_system::StateOf(window); }

// A string_view need not end in a zero byte, so the name is copied into a string first. That
// temporary lives until the lookup has returned.
const WNDCLASSA* RegisteredClass(std::string_view name) { return window_rules::ClassNamed(std::string(name).c_str()); }

int WindowCount() { return window_rules::WindowCount(); }

HWND FocusWindow() { return System().focus; }

// Stores the placeholder handle, so a test can script messages before the program has created its
// window; PeekMessageA puts the real handle in.
void Post(UINT message, WPARAM wParam, LPARAM lParam) { QueueMessage(kProgramWindow, message, wParam, lParam); }

// A null window marks a thread message, which PeekMessageA leaves as it is.
void PostThread(UINT message, WPARAM wParam, LPARAM lParam) { QueueMessage(nullptr, message, wParam, lParam); }

int QueuedMessageCount() { return window_rules::QueuedCount(); }

// Leaves queued ticks in place: if there are some, the next GetTickCount overwrites the value set
// here.
void SetClock(DWORD milliseconds) { System().clock = milliseconds; }

// DWORD arithmetic wraps as the Windows tick count does: 0xFFFFFFF0 advanced by 0x20 gives 0x10.
// Tests can use this to exercise wraparound.
void AdvanceClock(DWORD milliseconds) { System().clock += milliseconds; }

// Appends to what is already queued. After QueueTicks({100, 250}) on an empty queue, GetTickCount
// returns 100, then 250, and then 250 again until the clock is moved.
void QueueTicks(std::initializer_list<DWORD> ticks) {
    System().ticks.insert(System().ticks.end(), ticks.begin(), ticks.end());
}

// A limit of n lets n calls through, counted from the last reset, and the next one throws.
void SetLoopLimit(int peeks) { System().loop_limit = peeks; }

}  // namespace fake

using fake::CallText;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    // The pattern used below: the value returned for a requested failure, the action, then a
    // function that turns the result into trace text. The text is built after the action, so
    // pointer arguments must still be valid then.
    return fake::Call(
        "RegisterClassA", ATOM{0}, [&] { return window_rules::RegisterClass(lpWndClass); },
        [&](ATOM atom) { return CallText{{ClassText(lpWndClass)}, fake::Hex(atom)}; });
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    return fake::Call(
        "UnregisterClassA", FALSE, [&] { return window_rules::UnregisterClass(lpClassName, hInstance); },
        [&](BOOL result) {
            return CallText{{fake::Quote(lpClassName), fake::Label(hInstance, "module")}, fake::Bool(result)};
        });
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return fake::Call(
        "LoadCursorA", HCURSOR{}, [&] { return window_rules::LoadCursor(hInstance, lpCursorName); },
        [&](HCURSOR cursor) {
            return CallText{{fake::Label(hInstance, "module"), CursorName(lpCursorName)}, fake::Label(cursor, "cursor")};
        });
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    const auto create = [&]() -> HWND {
        // The class is looked up before anything is added, so an unknown class leaves no window
        // record behind.
        const WNDCLASSA* window_class = window_rules::FindClass(lpClassName, hInstance);
        if (window_class == nullptr) {
            fake::SetError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // The record exists before WM_CREATE is sent, so the window procedure can already use the
        // handle while it handles that message.
        window_rules::Window& window = window_rules::AddWindow(*window_class);
        // The values are matched to the fields of fake::WindowState by position, so a change in
        // their order there must be repeated here. The client area is the outer size less the
        // frame, held at 0 when the window is smaller than its frame.
        window.backend = {window_class->lpszClassName,
                          lpWindowName != nullptr ? lpWindowName : "",
                          dwExStyle,
                          dwStyle,
                          X,
                          Y,
                          nWidth,
                          nHeight,
                          std::max(0, nWidth - fake::kFrameWidth),
                          std::max(0, nHeight - fake::kFrameHeight),
                          false,
                          true,
                          0};
        // Copied out first because SendCreate runs program code, after which the reference to the
        // record should not be relied on.
        const HWND hwnd = window.handle;
        return window_rules::SendCreate(hwnd) ? hwnd : nullptr;
    };
    return fake::Call("CreateWindowExA", HWND{}, create, [&](HWND hwnd) {
        return CallText{{fake::Hex(dwExStyle), fake::Quote(lpClassName), fake::Quote(lpWindowName), fake::Hex(dwStyle),
                         std::to_string(X), std::to_string(Y), std::to_string(nWidth), std::to_string(nHeight),
                         WindowLabel(hWndParent), fake::Label(hMenu, "menu"), fake::Label(hInstance, "module"),
                         fake::Label(lpParam, "param")},
                        WindowLabel(hwnd)};
    });
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    return fake::Call(
        "DestroyWindow", FALSE, [&] { return window_rules::Destroy(hWnd, ReleaseWindow); },
        [&](BOOL result) { return CallText{{WindowLabel(hWnd)}, fake::Bool(result)}; });
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    const auto show = [&] {
        // An unknown handle ends the call here, before any state changes or any message is sent.
        window_rules::Window* window = window_rules::CheckedWindow(hWnd);
        if (window == nullptr) return FALSE;
        const BOOL was_visible = window_rules::SetVisible(*window, nCmdShow);
        // The model owns visibility; this copy is what tests read, so it must follow each change.
        window->backend.visible = window->visible;
        // Sent last: the window procedure runs inside this call and could destroy the window, so
        // the record is not touched afterwards.
        window_rules::SendFirstSize(*window, window->backend.client_width, window->backend.client_height);
        // The answer is the earlier visibility, not success: showing a hidden window returns
        // FALSE.
        return was_visible;
    };
    return fake::Call("ShowWindow", FALSE, show, [&](BOOL was_visible) {
        return CallText{{WindowLabel(hWnd), ShowCommandName(nCmdShow)}, fake::Bool(was_visible)};
    });
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    // Only checks that the window is alive. It neither moves the recorded focus nor changes the
    // window's state.
    return fake::Call(
        "SetForegroundWindow", FALSE, [&] { return window_rules::FindWindow(hWnd) != nullptr ? TRUE : FALSE; },
        [&](BOOL result) { return CallText{{WindowLabel(hWnd)}, fake::Bool(result)}; });
}

HWND WINAPI SetFocus(HWND hWnd) {
    const auto focus = [&]() -> HWND {
        // Null is a valid argument and clears the focus. An unknown handle returns null and leaves
        // the focus where it was.
        if (hWnd != nullptr && window_rules::CheckedWindow(hWnd) == nullptr) return nullptr;
        return std::exchange(System().focus, hWnd);
    };
    return fake::Call("SetFocus", HWND{}, focus,
                      [&](HWND previous) { return CallText{{WindowLabel(hWnd)}, WindowLabel(previous)}; });
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    // The timer starts from the scripted clock, so real time passing in a test does not bring it
    // any closer to being due.
    return fake::Call(
        "SetTimer", UINT_PTR{0},
        [&] { return window_rules::SetTimer(hWnd, nIDEvent, uElapse, lpTimerFunc, System().clock); },
        [&](UINT_PTR result) {
            return CallText{{WindowLabel(hWnd), std::to_string(nIDEvent), std::to_string(uElapse),
                             fake::Label(reinterpret_cast<const void*>(lpTimerFunc), "timerproc")},
                            std::to_string(result)};
        });
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    WindowSystem& system = System();
    // Checked outside fake::Call, so the call that exceeds the limit throws without taking a
    // message or adding its own trace line. It stops a test whose program never leaves its loop.
    if (++system.peeks > system.loop_limit)
        throw fake::LoopLimitReached("PeekMessageA was called more than " + std::to_string(system.loop_limit) +
                                     " times: the message loop does not end");
    const auto peek = [&] {
        const BOOL found =
            window_rules::Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, system.clock, POINT{0, 0});
        // Only the caller's copy is changed. A message peeked with PM_NOREMOVE keeps the
        // placeholder in the queue and is resolved again next time, perhaps to a newer window. The
        // trace text is built later and so shows the real handle.
        if (found && lpMsg->hwnd == kProgramWindow) lpMsg->hwnd = window_rules::NewestWindow();
        return found;
    };
    return fake::Call("PeekMessageA", FALSE, peek, [&](BOOL found) {
        return CallText{{fake::Label(lpMsg, "msg"), WindowLabel(hWnd), std::to_string(wMsgFilterMin),
                         std::to_string(wMsgFilterMax), RemoveFlagName(wRemoveMsg)},
                        found ? "TRUE " + MessageRecordText(lpMsg) : "FALSE"};
    });
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    const auto translate = [&] {
        const BOOL translated = window_rules::IsKeyMessage(lpMsg);
        // The check of translated comes first, so lpMsg is read only once the model has accepted
        // it as a key message. Key-up and WM_SYSKEYDOWN messages give no character, though the
        // call can still return TRUE for them.
        const WPARAM character = translated && lpMsg->message == WM_KEYDOWN ? CharacterOfKey(lpMsg->wParam) : 0;
        // Going to the front makes WM_CHAR the next posted message, ahead of keys already waiting.
        // It keeps the window, time and position of its key press.
        if (character != 0)
            window_rules::PostFront(MSG{lpMsg->hwnd, WM_CHAR, character, lpMsg->lParam, lpMsg->time, lpMsg->pt});
        return translated;
    };
    return fake::Call("TranslateMessage", FALSE, translate,
                      [&](BOOL result) { return CallText{{MessageRecordText(lpMsg)}, fake::Bool(result)}; });
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    // The window procedure runs inside the action, so the calls it makes are recorded before this
    // line.
    return fake::Call(
        "DispatchMessageA", LRESULT{0}, [&] { return window_rules::Dispatch(lpMsg); },
        [&](LRESULT result) { return CallText{{MessageRecordText(lpMsg)}, std::to_string(result)}; });
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    const auto default_procedure = [&]() -> LRESULT {
        // WM_SETTEXT is handled here because the caption is kept in the fake's part of the window;
        // the shared rules handle everything else.
        if (Msg != WM_SETTEXT) return window_rules::DefaultProcedure(hWnd, Msg, wParam, lParam);
        window_rules::Window* window = window_rules::FindWindow(hWnd);
        if (window == nullptr) return FALSE;
        const LPCSTR text = reinterpret_cast<LPCSTR>(lParam);
        // A null text gives an empty caption.
        window->backend.caption = text != nullptr ? text : "";
        return TRUE;
    };
    // No failure value is passed, unlike in most calls here; PostQuitMessage and GetTickCount do
    // the same.
    return fake::Call("DefWindowProcA", default_procedure, [&](LRESULT result) {
        return CallText{{MessageText(hWnd, Msg, wParam, lParam)}, std::to_string(result)};
    });
}

void WINAPI PostQuitMessage(int nExitCode) {
    fake::Call(
        "PostQuitMessage", [&] { window_rules::PostQuit(nExitCode); },
        [&] { return CallText{{std::to_string(nExitCode)}, ""}; });
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    const auto set_text = [&] {
        if (window_rules::CheckedWindow(hWnd) == nullptr) return FALSE;
        // The text travels through the window procedure, so the caption changes only if the
        // program passes WM_SETTEXT on to DefWindowProcA. The comparison turns whatever non-zero
        // answer the procedure gives into TRUE.
        return window_rules::Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
    };
    return fake::Call("SetWindowTextA", FALSE, set_text, [&](BOOL result) {
        return CallText{{WindowLabel(hWnd), fake::Quote(lpString)}, fake::Bool(result)};
    });
}

DWORD WINAPI GetTickCount(void) {
    const auto read_clock = [] {
        WindowSystem& system = System();
        if (!system.ticks.empty()) {
            // A scripted tick also becomes the clock, so later message times and timers agree with
            // what the program has just read. The value is taken as given, even if it is lower
            // than the one before.
            system.clock = system.ticks.front();
            system.ticks.pop_front();
        }
        return system.clock;
    };
    return fake::Call("GetTickCount", read_clock,
                      [](DWORD now) { return CallText{{}, std::to_string(now)}; });
}

}  // extern "C"
