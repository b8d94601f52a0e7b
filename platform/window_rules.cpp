// The window-system rules shared by the Linux layer and the recording fake (see window_rules.h).
#include "platform/window_rules.h"

#include <strings.h>

#include <algorithm>
#include <deque>

#include "platform/posix/kernel.h"

namespace window_rules {

namespace {

// Class atoms run from here to 0xFFFF, which allows 16384 registrations. The 16-bit counter then
// wraps to 0, which RegisterClass takes as exhausted. Atoms of unregistered classes are not
// reused.
constexpr ATOM kFirstClassAtom = 0xC000;
// Bit 29 of a key message's lParam, set while Alt is held down.
constexpr LPARAM kAltContextBit = LPARAM{1} << 29;
constexpr WPARAM kVkF4 = VK_F1 + 3;

// Kept behind a unique_ptr so that its address never changes. A short std::string stores its text
// inside itself, so moving or copying this struct would leave the pointers in record aimed at the
// old object.
struct ClassRecord {
    WNDCLASSA record;  // its strings point into the two copies below
    std::string name;
    std::string menu_name;
    ATOM atom;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    // The tick count at which the timer next fires. It may have wrapped, so compare it through
    // Due.
    DWORD due;
};

// The whole window system's state, shared by every function here without a lock. Windows are held
// by unique_ptr, so a Window reference stays valid while the vector grows, until that window is
// destroyed.
struct State {
    std::vector<std::unique_ptr<ClassRecord>> classes;
    ATOM next_atom = kFirstClassAtom;
    std::vector<std::unique_ptr<Window>> windows;
    // Only ever counts up until Reset, so a destroyed window's handle is not given to a later
    // window.
    uintptr_t windows_made = 0;
    std::deque<MSG> queue;
    // A flag and not a queue entry, which is how Peek can hold WM_QUIT back until the queue is
    // empty.
    bool quit_posted = false;
    int quit_code = 0;
    std::vector<Timer> timers;
    void (*send_observer)(HWND, UINT, WPARAM, LPARAM) = nullptr;
};

State& Rules() {
    static State state;
    return state;
}

void Fail(DWORD error) { posix_kernel::SetLastError(error); }

// Must be asked before a name is read as text, since a packed integer is no valid address. Null
// counts as an atom name too.
bool IsAtomName(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// A null module stands for the program's own, as it does for every module handle Win32 takes.
HINSTANCE ModuleOf(HINSTANCE instance) {
    return instance != nullptr ? instance : posix_kernel::GetModuleHandleA(nullptr);
}

// Class names match without regard to case, so "Main" finds "MAIN". Atoms never match. With
// any_instance set, the module is ignored and the earliest registration wins.
ClassRecord* FindRecord(LPCSTR name, HINSTANCE instance, bool any_instance) {
    if (name == nullptr || IsAtomName(name)) return nullptr;
    for (const std::unique_ptr<ClassRecord>& window_class : Rules().classes)
        if (strcasecmp(window_class->name.c_str(), name) == 0 &&
            (any_instance || ModuleOf(window_class->record.hInstance) == ModuleOf(instance)))
            return window_class.get();
    return nullptr;
}

// The signed difference keeps working when the tick count wraps: due 0xFFFFFFF0 and now 0x10
// differ by 32, so the timer is due. It holds while the two lie less than 2^31 ms apart, which the
// cap on periods ensures for a new timer.
bool Due(const Timer& timer, DWORD now) { return static_cast<int32_t>(now - timer.due) >= 0; }

}  // namespace

ATOM RegisterClass(const WNDCLASSA* window_class) {
    State& rules = Rules();
    if (window_class == nullptr || window_class->lpszClassName == nullptr || IsAtomName(window_class->lpszClassName) ||
        window_class->lpfnWndProc == nullptr) {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindRecord(window_class->lpszClassName, window_class->hInstance, false) != nullptr) {
        Fail(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Reached once atom 0xFFFF has been handed out. Going on would give out 0, the value that
    // reports failure.
    if (rules.next_atom == 0) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto record = std::make_unique<ClassRecord>();
    record->record = *window_class;
    record->name = window_class->lpszClassName;
    // The struct copy still holds the caller's pointer, which may not outlive the call, so it is
    // turned to our own copy.
    record->record.lpszClassName = record->name.c_str();
    // A null or integer menu name is left as the struct copy brought it, because there is no text
    // to duplicate.
    if (window_class->lpszMenuName != nullptr && !IsAtomName(window_class->lpszMenuName)) {
        record->menu_name = window_class->lpszMenuName;
        record->record.lpszMenuName = record->menu_name.c_str();
    }
    record->atom = rules.next_atom++;
    rules.classes.push_back(std::move(record));
    return rules.classes.back()->atom;
}

BOOL UnregisterClass(LPCSTR name, HINSTANCE instance) {
    const ClassRecord* window_class = FindRecord(name, instance, false);
    if (window_class == nullptr) {
        Fail(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class stays while any of its windows exists, one that is in the middle of being destroyed
    // included.
    for (const std::unique_ptr<Window>& window : Rules().windows) {
        if (window->class_atom == window_class->atom) {
            Fail(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    // Removes by address and not by name, since another module may have registered the same name.
    std::erase_if(Rules().classes, [&](const std::unique_ptr<ClassRecord>& other) { return other.get() == window_class; });
    return TRUE;
}

const WNDCLASSA* FindClass(LPCSTR name, HINSTANCE instance) {
    const ClassRecord* window_class = FindRecord(name, instance, false);
    return window_class != nullptr ? &window_class->record : nullptr;
}

const WNDCLASSA* ClassNamed(LPCSTR name) {
    const ClassRecord* window_class = FindRecord(name, nullptr, true);
    return window_class != nullptr ? &window_class->record : nullptr;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (instance != nullptr || name != IDC_ARROW) {
        Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The made-up handle is 0x10000 + 32512 = 0x17F00. It only has to be non-null and stable.
    return reinterpret_cast<HCURSOR>(0x00010000 + reinterpret_cast<uintptr_t>(IDC_ARROW));
}

Window& AddWindow(const WNDCLASSA& window_class) {
    State& rules = Rules();
    const uintptr_t number = ++rules.windows_made;
    auto window = std::make_unique<Window>();
    // The first window gets 0x10004 and the device context 0x01010004. The two ranges start
    // 0x01000000 apart, so a window handle and a device context are easy to tell apart.
    window->handle = reinterpret_cast<HWND>(0x00010000 + number * 4);
    window->dc = reinterpret_cast<HDC>(0x01010000 + number * 4);
    window->class_name = window_class.lpszClassName;
    const ClassRecord* record = FindRecord(window_class.lpszClassName, window_class.hInstance, false);
    // Zero, when the class is not registered, matches no atom, so such a window never blocks
    // UnregisterClass.
    window->class_atom = record != nullptr ? record->atom : 0;
    window->procedure = window_class.lpfnWndProc;
    rules.windows.push_back(std::move(window));
    return *rules.windows.back();
}

bool SendCreate(HWND hwnd) {
    const LRESULT created = Send(hwnd, WM_CREATE, 0, 0);
    // A procedure refuses creation by returning -1, but it may also destroy its own window and
    // return something else, so the window is looked up again.
    if (created != -1 && FindWindow(hwnd) != nullptr) return true;
    // Goes through the exported call because Destroy needs a release function, which is not known
    // here. The error is set afterwards, so nothing run during the destruction can overwrite it.
    DestroyWindow(hwnd);
    Fail(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

Window* FindWindow(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    for (const std::unique_ptr<Window>& window : Rules().windows)
        if (window->handle == hwnd) return window.get();
    return nullptr;
}

Window* WindowOfDc(HDC hdc) {
    if (hdc == nullptr) return nullptr;
    for (const std::unique_ptr<Window>& window : Rules().windows)
        if (window->dc == hdc) return window.get();
    return nullptr;
}

Window* CheckedWindow(HWND hwnd) {
    Window* window = FindWindow(hwnd);
    if (window == nullptr) Fail(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

HWND NewestWindow() {
    const std::vector<std::unique_ptr<Window>>& windows = Rules().windows;
    return windows.empty() ? nullptr : windows.back()->handle;
}

int WindowCount() { return static_cast<int>(Rules().windows.size()); }

const std::vector<std::unique_ptr<Window>>& Windows() { return Rules().windows; }

BOOL Destroy(HWND hwnd, void (*release)(HWND)) {
    State& rules = Rules();
    Window* window = CheckedWindow(hwnd);
    if (window == nullptr) return FALSE;
    // A procedure that calls DestroyWindow from its WM_DESTROY handler comes back here; it gets
    // success without a second WM_DESTROY or a second release.
    if (window->destroying) return TRUE;
    window->destroying = true;
    Send(hwnd, WM_DESTROY, 0, 0);
    // Timers and messages are dropped after WM_DESTROY, so those the handler itself added go as
    // well. A quit posted there survives, because it is not in the queue.
    std::erase_if(rules.timers, [&](const Timer& timer) { return timer.hwnd == hwnd; });
    std::erase_if(rules.queue, [&](const MSG& message) { return message.hwnd == hwnd; });
    // Runs while the window's record still exists, so the release function can look it up. The
    // erase below frees the record, after which the window pointer must not be used.
    release(hwnd);
    std::erase_if(rules.windows, [&](const std::unique_ptr<Window>& other) { return other->handle == hwnd; });
    return TRUE;
}

// Calls the procedure at once, bypassing the queue, and shows the message to the observer first.
// Dispatch does not notify the observer, so it sees sent messages only.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* window = FindWindow(hwnd);
    if (window == nullptr) return 0;
    if (Rules().send_observer != nullptr) Rules().send_observer(hwnd, message, wParam, lParam);
    return window->procedure(hwnd, message, wParam, lParam);
}

void ObserveSends(void (*observer)(HWND, UINT, WPARAM, LPARAM)) { Rules().send_observer = observer; }

BOOL SetVisible(Window& window, int command) {
    const BOOL was_visible = window.visible ? TRUE : FALSE;
    window.visible = command != SW_HIDE;
    return was_visible;
}

void SendFirstSize(Window& window, int client_width, int client_height) {
    if (!window.visible || window.size_reported) return;
    // The size is stored before the message goes out, so a nested call from the procedure finds
    // size_reported set and sends nothing more.
    SizeChanged(window, SIZE_RESTORED, client_width, client_height);
    Send(window.handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_width, client_height));
}

// Only stores the size and tells whether it is news; sending WM_SIZE is up to the caller. The
// first report always counts as a change, and so does a new kind at the same size.
bool SizeChanged(Window& window, WPARAM kind, int width, int height) {
    if (window.size_reported && window.size_kind == kind && window.width == width && window.height == height)
        return false;
    window.size_reported = true;
    window.size_kind = kind;
    window.width = width;
    window.height = height;
    return true;
}

bool CanTakePixelFormat(const Window& window, int format) {
    // Formats are numbered from 1, and 0 marks a window that has none yet. Once set, a format can
    // be given again but not changed.
    if (format >= 1 && (window.pixel_format == 0 || window.pixel_format == format)) return true;
    Fail(ERROR_INVALID_PIXEL_FORMAT);
    return false;
}

void Post(const MSG& message) { Rules().queue.push_back(message); }

void PostFront(const MSG& message) { Rules().queue.push_front(message); }

void PostQuit(int exit_code) {
    // Posting again before the quit is taken yields one WM_QUIT, with the latest code.
    Rules().quit_posted = true;
    Rules().quit_code = exit_code;
}

int QueuedCount() { return static_cast<int>(Rules().queue.size()); }

BOOL Peek(MSG* message, HWND hwnd, UINT first, UINT last, UINT remove, DWORD now, POINT cursor) {
    State& rules = Rules();
    if (message == nullptr) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Filters are refused outright; otherwise a caller could be handed a message it had asked not
    // to see.
    if (hwnd != nullptr || first != 0 || last != 0) {
        Fail(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const bool take = (remove & PM_REMOVE) != 0;
    // Queued messages come first, then the quit, then timers, so a due timer waits until the queue
    // has been drained.
    if (!rules.queue.empty()) {
        *message = rules.queue.front();
        if (take) rules.queue.pop_front();
        return TRUE;
    }
    if (rules.quit_posted) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(rules.quit_code), 0, now, cursor};
        if (take) rules.quit_posted = false;
        return TRUE;
    }
    for (Timer& timer : rules.timers) {
        if (!Due(timer, now)) continue;
        *message = MSG{timer.hwnd, WM_TIMER, timer.id, 0, now, cursor};
        // Steps to the first due time after now, so missed ticks merge into one message: due 1000,
        // period 100 and now 1250 give 1000 + 100 * (2 + 1) = 1300. SetTimer's lower bound keeps
        // the divisor from being zero.
        if (take) timer.due += timer.period * ((now - timer.due) / timer.period + 1);
        return TRUE;
    }
    return FALSE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure, DWORD now) {
    if (CheckedWindow(hwnd) == nullptr) return 0;
    if (procedure != nullptr) {
        Fail(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // An elapse of 0 becomes 10 ms.
    const UINT period = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::vector<Timer>& timers = Rules().timers;
    // Setting an id again for the same window replaces the old timer and starts its period afresh.
    // The new one joins the end of the list, behind other timers that are due at the same time.
    std::erase_if(timers, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
    timers.push_back({hwnd, id, period, now + period});
    return id;
}

BOOL IsKeyMessage(const MSG* message) {
    if (message == nullptr) return FALSE;
    const UINT number = message->message;
    return number == WM_KEYDOWN || number == WM_KEYUP || number == WM_SYSKEYDOWN || number == WM_SYSKEYUP;
}

LRESULT Dispatch(const MSG* message) {
    // A message without a window, such as WM_QUIT, is ignored and leaves the last error alone; one
    // for a window that is gone sets it through CheckedWindow.
    if (message == nullptr || message->hwnd == nullptr) return 0;
    const Window* window = CheckedWindow(message->hwnd);
    if (window == nullptr) return 0;
    return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefaultProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // This is what makes an unhandled close end the window. A procedure that wants to keep
            // it open must answer WM_CLOSE itself.
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 asks the window to close, as the system menu's Close does.
            if (wParam == kVkF4 && (lParam & kAltContextBit) != 0) Send(hwnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;
    }
}

void Reset() {
    void (*observer)(HWND, UINT, WPARAM, LPARAM) = Rules().send_observer;
    // Windows vanish without WM_DESTROY or a release call. Atoms and handles start over, so the
    // next window is 0x10004 again. The observer is carried across because the fresh State would
    // clear it.
    Rules() = State{};
    Rules().send_observer = observer;
}

}  // namespace window_rules
