// The fake's user-interface, GDI and WGL calls and GetTickCount: recorded, failed on request through
// fake::TakeFault, and otherwise carried out on the fake's own classes, windows, device contexts,
// rendering contexts, message queue, timers and clock, with the results and error codes Windows gives.
// A faulted call does nothing, sets the scripted error code and returns its failure value; calls
// that cannot fail (DefWindowProcA, PostQuitMessage, GetTickCount) only count a scripted fault.
#include "platform/fake/fake_window.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/fake/fake_platform.h"
#include "platform/posix/kernel.h"

namespace {

constexpr DWORD kErrorCannotFindWndClass = 1407;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorResourceNameNotFound = 1814;
constexpr ATOM kFirstClassAtom = 0xC000;

// Kept behind a unique_ptr and not moved once filled: a short std::string may hold its characters
// inside itself, so moving the record could leave the pointers in window_class dangling.
struct ClassRecord {
    WNDCLASSA window_class;  // its strings point into the two copies below
    std::string name;
    std::string menu_name;
};

// The address of a record is its window handle, and the address of its device_context member is
// its device context handle. A record must therefore stay in place as long as the program may hold
// either, which is why the list holds pointers and not records.
struct WindowRecord {
    fake::WindowState state;
    WNDPROC procedure;
    HINSTANCE instance;
    // Set at the first show, the one that sends WM_SIZE.
    bool shown_before;
    char device_context;  // its address is the window's own device context (CS_OWNDC)
};

struct ContextRecord {
    // Copied at creation. wglMakeCurrent compares it with the format of the window it is to draw
    // on.
    int pixel_format;  // of the window whose device context made it
    bool exists;
};

// Window and id together identify a timer; SetTimer keeps the pair unique by removing the old
// record first.
struct TimerRecord {
    HWND window;
    UINT_PTR id;
    UINT period;
    DWORD started;  // when the timer was set or last delivered a tick
};

struct QueuedMessage {
    // When true, the message is stored with a null window, and TakeMessage fills in the program's
    // window at the time it looks.
    bool for_program_window;
    MSG message;
};

struct SwapAction {
    // Counted from 1 since the last Reset, with failed swaps included.
    int nth;
    std::function<void()> action;
};

// All state of the fake's user interface. ResetWindowSystem assigns a default-constructed object,
// so the initial values here are also the state after every Reset, and a new member of plain type
// needs one.
struct WindowSystem {
    std::vector<std::unique_ptr<ClassRecord>> classes;
    ATOM next_atom = kFirstClassAtom;
    // Records are kept after destruction, so that no new window takes an old one's handle.
    std::vector<std::unique_ptr<WindowRecord>> windows;
    std::vector<std::unique_ptr<ContextRecord>> contexts;
    // Points into contexts and owns nothing. wglDeleteContext clears it before it marks the record
    // as gone.
    ContextRecord* current_context = nullptr;
    HWND focus = nullptr;
    // The name of the function that was called and a copy of the descriptor it was given, in call
    // order.
    std::vector<std::pair<std::string, PIXELFORMATDESCRIPTOR>> descriptors;
    std::deque<QueuedMessage> queue;
    bool quit_posted = false;
    int quit_code = 0;
    std::vector<TimerRecord> timers;
    // Milliseconds. It stands still until SetClock, AdvanceClock or a queued tick moves it, so
    // timers do not depend on real time.
    DWORD clock = 0;
    std::deque<DWORD> ticks;
    std::vector<SwapAction> swap_actions;
    int loop_limit = fake::kDefaultLoopLimit;
    int peeks = 0;
};

WindowSystem& System() {
    // Built at first use, so calls from another file's static initializers find it ready.
    static WindowSystem system;
    return system;
}

// Frees every record, so handles from before a Reset must not be used after it. The object itself
// stays where it is, and references to it remain good.
void ResetWindowSystem() { System() = WindowSystem{}; }

// Registers the reset before main starts; the value itself carries no meaning.
const bool registered = (fake::OnReset(ResetWindowSystem), true);

void SetError(DWORD error) { posix_kernel::SetLastError(error); }

HWND HandleOf(WindowRecord& window) { return reinterpret_cast<HWND>(&window); }

HDC DeviceContextOf(WindowRecord& window) { return reinterpret_cast<HDC>(&window.device_context); }

HGLRC HandleOf(ContextRecord& context) { return reinterpret_cast<HGLRC>(&context); }

// Finds destroyed windows too. The handle is compared with record addresses and not dereferenced,
// so a null or made-up handle simply finds nothing.
WindowRecord* AnyWindow(HWND handle) {
    for (auto& window : System().windows)
        if (HandleOf(*window) == handle) return window.get();
    return nullptr;
}

// The lookup for calls that act on a window: null, unknown and destroyed handles all give a null
// pointer.
WindowRecord* LiveWindow(HWND handle) {
    WindowRecord* window = AnyWindow(handle);
    return window != nullptr && window->state.exists ? window : nullptr;
}

// A device context ends with its window: once the window is destroyed, its context is no longer
// found.
WindowRecord* WindowOfDeviceContext(HDC device_context) {
    for (auto& window : System().windows)
        if (window->state.exists && DeviceContextOf(*window) == device_context) return window.get();
    return nullptr;
}

ContextRecord* LiveContext(HGLRC handle) {
    for (auto& context : System().contexts)
        if (context->exists && HandleOf(*context) == handle) return context.get();
    return nullptr;
}

// The newest window that still exists, or null. With A and then B created, this is B, and A again
// once B is destroyed.
HWND ProgramWindow() {
    auto& windows = System().windows;
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        if ((*window)->state.exists) return HandleOf(**window);
    return nullptr;
}

// A class is identified by name and instance together, and names are compared exactly, letter case
// included. The name must be a real string, so callers rule out null first.
ClassRecord* FindClass(LPCSTR name, HINSTANCE instance) {
    for (auto& record : System().classes)
        if (record->name == name && record->window_class.hInstance == instance) return record.get();
    return nullptr;
}

// Uses the same pair of name and instance as FindClass, since a window keeps no pointer to its
// class. Destroyed windows do not count.
bool ClassHasWindows(const ClassRecord& record) {
    for (auto& window : System().windows)
        if (window->state.exists && window->state.class_name == record.name &&
            window->instance == record.window_class.hInstance)
            return true;
    return false;
}

// ---- trace text ----

std::string WindowLabel(HWND window) { return fake::Label(window, "hwnd"); }

std::string DeviceContextLabel(HDC device_context) { return fake::Label(device_context, "hdc"); }

std::string ContextLabel(HGLRC context) { return fake::Label(context, "hglrc"); }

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
    // For WM_SETTEXT lParam is a pointer to the text, so the text is shown in place of an address.
    // For other messages it is shown as an unsigned bit pattern, so -1 appears as all F digits.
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
    // Pointers are written as numbered labels to keep the trace the same from run to run. Both
    // names are read as strings, so a resource number in lpszMenuName must not be passed here.
    return "{" + fake::Hex(window_class->style) + ", " +
           fake::Label(reinterpret_cast<const void*>(window_class->lpfnWndProc), "wndproc") + ", " +
           std::to_string(window_class->cbClsExtra) + ", " + std::to_string(window_class->cbWndExtra) + ", " +
           fake::Label(window_class->hInstance, "module") + ", " + fake::Label(window_class->hIcon, "icon") + ", " +
           fake::Label(window_class->hCursor, "cursor") + ", " + fake::Label(window_class->hbrBackground, "brush") +
           ", " + fake::Quote(window_class->lpszMenuName) + ", " + fake::Quote(window_class->lpszClassName) + "}";
}

std::string DescriptorText(const PIXELFORMATDESCRIPTOR* pfd) {
    if (pfd == nullptr) return "NULL";
    const BYTE bytes[] = {pfd->iPixelType,      pfd->cColorBits,      pfd->cRedBits,        pfd->cRedShift,
                          pfd->cGreenBits,      pfd->cGreenShift,     pfd->cBlueBits,       pfd->cBlueShift,
                          pfd->cAlphaBits,      pfd->cAlphaShift,     pfd->cAccumBits,      pfd->cAccumRedBits,
                          pfd->cAccumGreenBits, pfd->cAccumBlueBits,  pfd->cAccumAlphaBits, pfd->cDepthBits,
                          pfd->cStencilBits,    pfd->cAuxBuffers,     pfd->iLayerType,      pfd->bReserved};
    std::string text = "{" + std::to_string(pfd->nSize) + ", " + std::to_string(pfd->nVersion) + ", " +
                       fake::Hex(pfd->dwFlags);
    // The conversion is needed because a BYTE appended to a string directly would go in as a
    // character: 24 colour bits must give the text 24 and not the character with code 24.
    for (BYTE field : bytes) text += ", " + std::to_string(field);
    return text + ", " + fake::Hex(pfd->dwLayerMask) + ", " + fake::Hex(pfd->dwVisibleMask) + ", " +
           fake::Hex(pfd->dwDamageMask) + "}";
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
    const UINT_PTR id = reinterpret_cast<UINT_PTR>(name);
    // By Windows convention a value up to 0xFFFF is a resource number and not an address, so it
    // must not be read as a string. Null falls on this side too and is shown as 0.
    if (id > 0xFFFF) return fake::Quote(name);
    return name == IDC_ARROW ? "IDC_ARROW" : std::to_string(id);
}

std::string RemoveFlagName(UINT flags) {
    switch (flags) {
        case PM_NOREMOVE: return "PM_NOREMOVE";
        case PM_REMOVE: return "PM_REMOVE";
        default: return fake::Hex(flags);
    }
}

// ---- messages ----

// Sends a message to the window's procedure, as the system does inside its own calls.
LRESULT Send(WindowRecord& window, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND handle = HandleOf(window);
    // Recorded before the procedure runs, so calls the procedure makes follow this line, while the
    // line of the call that sent the message comes after them all. For DestroyWindow the order is
    // send, the procedure's calls, then DestroyWindow. The procedure may create windows meanwhile:
    // the list may grow, but this record does not move.
    fake::Record("send(" + MessageText(handle, message, wParam, lParam) + ")");
    return window.procedure(handle, message, wParam, lParam);
}

bool Matches(const MSG& message, HWND window, UINT first, UINT last) {
    // A null window accepts every message, those of the thread included. A given window leaves out
    // messages whose window is null.
    if (window != nullptr && message.hwnd != window) return false;
    // Both ends belong to the range, and 0 with 0 means no range. A filter from WM_KEYDOWN (0x100)
    // to WM_KEYUP (0x101) passes those two and holds back WM_TIMER (0x113).
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

// Posted messages first, in order; then the quit message; then the tick of a timer whose period
// has passed, as Windows generates quit and timer messages only for an otherwise empty queue.
bool TakeMessage(MSG& taken, HWND window, UINT first, UINT last, bool remove) {
    WindowSystem& system = System();
    for (auto queued = system.queue.begin(); queued != system.queue.end(); ++queued) {
        MSG message = queued->message;
        // Resolved at each look and not when queued, so a test can post a message before the
        // program has created its window. While no window exists, the message has a null window.
        if (queued->for_program_window) message.hwnd = ProgramWindow();
        if (!Matches(message, window, first, last)) continue;
        taken = message;
        // The erase invalidates the iterator, which is harmless because the function returns at
        // once. Without removal the message keeps its place, and the next look finds it again.
        if (remove) system.queue.erase(queued);
        return true;
    }
    // WM_QUIT has no window, so a look restricted to one window does not see it. It also comes
    // ahead of queued messages that the filter holds back.
    const MSG quit{nullptr, WM_QUIT, static_cast<WPARAM>(system.quit_code), 0, system.clock, {}};
    if (system.quit_posted && Matches(quit, window, first, last)) {
        taken = quit;
        if (remove) system.quit_posted = false;
        return true;
    }
    for (TimerRecord& timer : system.timers) {
        const MSG tick{timer.window, WM_TIMER, timer.id, 0, system.clock, {}};
        // Unsigned subtraction gives the right time across a wrap of the clock: started at
        // 0xFFFFFFFB with the clock now at 5, 10 milliseconds have passed. Of several timers that
        // are due, the one earliest in the list is taken.
        if (system.clock - timer.started < timer.period || !Matches(tick, window, first, last)) continue;
        taken = tick;
        // Counted from the delivery and not from the due time, so missed ticks do not pile up. A
        // timer with period 10, started at 0 and first looked at when the clock is 35, gives one
        // tick, and its next is due at 45.
        if (remove) timer.started = system.clock;
        return true;
    }
    return false;
}

// The character that a key-down message of this virtual key translates to, with no shift key down.
WPARAM CharacterOfKey(WPARAM key) {
    // The virtual key codes of digits, letters and these five keys equal their ASCII codes, so
    // they can be returned as they are.
    if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB ||
        key == VK_ESCAPE)
        return key;
    // Letter keys carry the upper-case code, and with no shift the character is lower case: key
    // 0x41 gives 0x61.
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    // Zero tells TranslateMessage to queue nothing.
    return 0;
}

void QueueMessage(bool for_program_window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window and the time stay empty here: TakeMessage fills in the first when the message is
    // for the program's window, and PeekMessageA the second.
    System().queue.push_back({for_program_window, {nullptr, message, wParam, lParam, 0, {}}});
}

}  // namespace

namespace fake {

const WindowState* Window(HWND window) {
    // Looks among destroyed windows too, so a test can read the last state of a window that is
    // gone. The pointer is good until the next Reset.
    const WindowRecord* record = AnyWindow(window);
    return record != nullptr ? &record->state : nullptr;
}

const WNDCLASSA* RegisteredClass(std::string_view name) {
    // Goes by name alone: if two instances registered the same name, the one registered first is
    // returned. The pointer is good until that class is unregistered or the fake is reset.
    for (auto& record : System().classes)
        if (record->name == name) return &record->window_class;
    return nullptr;
}

int WindowCount() {
    auto& windows = System().windows;
    return static_cast<int>(std::count_if(windows.begin(), windows.end(), [](auto& w) { return w->state.exists; }));
}

int ContextCount() {
    auto& contexts = System().contexts;
    return static_cast<int>(std::count_if(contexts.begin(), contexts.end(), [](auto& c) { return c->exists; }));
}

HGLRC CurrentContext() {
    ContextRecord* context = System().current_context;
    return context != nullptr ? HandleOf(*context) : nullptr;
}

HWND FocusWindow() { return System().focus; }

std::vector<PIXELFORMATDESCRIPTOR> DescriptorsPassedTo(std::string_view function) {
    // Copies, in call order. Calls that failed are included, because the descriptor is stored
    // before the outcome is known.
    std::vector<PIXELFORMATDESCRIPTOR> passed;
    for (const auto& [name, descriptor] : System().descriptors)
        if (name == function) passed.push_back(descriptor);
    return passed;
}

void Post(UINT message, WPARAM wParam, LPARAM lParam) { QueueMessage(true, message, wParam, lParam); }

void PostThread(UINT message, WPARAM wParam, LPARAM lParam) { QueueMessage(false, message, wParam, lParam); }

int QueuedMessageCount() { return static_cast<int>(System().queue.size()); }

// Setting the clock back makes timers due at once: started at 100 with the clock now at 50, the
// unsigned difference is close to 2^32.
void SetClock(DWORD milliseconds) { System().clock = milliseconds; }

void AdvanceClock(DWORD milliseconds) { System().clock += milliseconds; }

void QueueTicks(std::initializer_list<DWORD> ticks) {
    // Added behind ticks still waiting. Each GetTickCount call uses up one value.
    System().ticks.insert(System().ticks.end(), ticks.begin(), ticks.end());
}

// An action given for a swap that has already happened does not run, since the numbers go up only
// until the next Reset.
void AtSwap(int nth, std::function<void()> action) { System().swap_actions.push_back({nth, std::move(action)}); }

// Changes the limit and not the count, so looks made earlier since the last Reset still count
// against it.
void SetLoopLimit(int peeks) { System().loop_limit = peeks; }

}  // namespace fake

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    WindowSystem& system = System();
    DWORD error = 0;
    ATOM atom = 0;
    if (fake::TakeFault("RegisterClassA", error)) {
        SetError(error);
    } else if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
    } else if (FindClass(lpWndClass->lpszClassName, lpWndClass->hInstance) != nullptr) {
        SetError(ERROR_CLASS_ALREADY_EXISTS);
    } else {
        auto record = std::make_unique<ClassRecord>();
        // The copy still holds the caller's string pointers. Both are turned to the record's own
        // strings below, so the caller may free or reuse its buffers; a null menu name stays null.
        record->window_class = *lpWndClass;
        record->name = lpWndClass->lpszClassName;
        record->window_class.lpszClassName = record->name.c_str();
        if (lpWndClass->lpszMenuName != nullptr) {
            record->menu_name = lpWndClass->lpszMenuName;
            record->window_class.lpszMenuName = record->menu_name.c_str();
        }
        system.classes.push_back(std::move(record));
        // Atoms are not reused when a class is unregistered: the first class after a Reset gets
        // 0xC000 and the next 0xC001, even if the first is gone by then.
        atom = system.next_atom++;
    }
    fake::Record("RegisterClassA(" + ClassText(lpWndClass) + ") -> " + fake::Hex(atom));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    DWORD error = 0;
    BOOL result = FALSE;
    ClassRecord* record = nullptr;
    if (fake::TakeFault("UnregisterClassA", error)) {
        SetError(error);
    } else if (lpClassName == nullptr || (record = FindClass(lpClassName, hInstance)) == nullptr) {
        SetError(ERROR_CLASS_DOES_NOT_EXIST);
    } else if (ClassHasWindows(*record)) {
        SetError(kErrorClassHasWindows);
    } else {
        // Frees the record with its strings, so a pointer from RegisteredClass ends here.
        // Destroyed windows are unaffected, as they hold their own copies of the class name and
        // the procedure.
        auto& classes = System().classes;
        classes.erase(std::find_if(classes.begin(), classes.end(), [&](auto& c) { return c.get() == record; }));
        result = TRUE;
    }
    fake::Record("UnregisterClassA(" + fake::Quote(lpClassName) + ", " + fake::Label(hInstance, "module") + ") -> " +
                 fake::Bool(result));
    return result;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // The fake knows one system cursor, the arrow.
    static char arrow_cursor;
    DWORD error = 0;
    HCURSOR cursor = nullptr;
    // The address of a static variable serves as the handle, so every successful call returns the
    // same cursor.
    if (fake::TakeFault("LoadCursorA", error))
        SetError(error);
    else if (hInstance == nullptr && lpCursorName == IDC_ARROW)
        cursor = reinterpret_cast<HCURSOR>(&arrow_cursor);
    else
        SetError(kErrorResourceNameNotFound);
    fake::Record("LoadCursorA(" + fake::Label(hInstance, "module") + ", " + CursorName(lpCursorName) + ") -> " +
                 fake::Label(cursor, "cursor"));
    return cursor;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    DWORD error = 0;
    HWND handle = nullptr;
    const ClassRecord* window_class = nullptr;
    if (fake::TakeFault("CreateWindowExA", error)) {
        SetError(error);
    } else if (lpClassName == nullptr || (window_class = FindClass(lpClassName, hInstance)) == nullptr) {
        SetError(kErrorCannotFindWndClass);
    } else {
        auto record = std::make_unique<WindowRecord>();
        // The values go by position, so they must follow the order in which WindowState declares
        // its members. The client area is the outer size less the frame, held at 0 for a window
        // smaller than its frame.
        record->state = {window_class->name,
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
        // Copied from the class, so that messages reach the window without another class lookup.
        record->procedure = window_class->window_class.lpfnWndProc;
        record->instance = hInstance;
        // Taken before the move below, which leaves record empty.
        WindowRecord& window = *record;
        // The window must be in the list before WM_CREATE is sent: the procedure may call GetDC or
        // SetTimer with its handle, and these look it up there.
        System().windows.push_back(std::move(record));
        handle = HandleOf(window);
        // The creation record that Windows passes in lParam is left out: nothing here reads it.
        Send(window, WM_CREATE, 0, 0);
    }
    fake::Record("CreateWindowExA(" + fake::Hex(dwExStyle) + ", " + fake::Quote(lpClassName) + ", " +
                 fake::Quote(lpWindowName) + ", " + fake::Hex(dwStyle) + ", " + std::to_string(X) + ", " +
                 std::to_string(Y) + ", " + std::to_string(nWidth) + ", " + std::to_string(nHeight) + ", " +
                 WindowLabel(hWndParent) + ", " + fake::Label(hMenu, "menu") + ", " + fake::Label(hInstance, "module") +
                 ", " + fake::Label(lpParam, "param") + ") -> " + WindowLabel(handle));
    return handle;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    WindowSystem& system = System();
    DWORD error = 0;
    BOOL result = FALSE;
    WindowRecord* window = nullptr;
    if (fake::TakeFault("DestroyWindow", error)) {
        SetError(error);
    } else if ((window = LiveWindow(hWnd)) == nullptr) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    } else {
        // Sent while the window still counts as live, so that the procedure can release its device
        // context and stop using the window in good order.
        Send(*window, WM_DESTROY, 0, 0);
        window->state.exists = false;
        window->state.visible = false;
        // The clean-up comes after WM_DESTROY, so a timer that the procedure sets while handling
        // that message goes as well.
        std::erase_if(system.timers, [&](const TimerRecord& timer) { return timer.window == hWnd; });
        // Drops messages already bound to this window, such as a translated WM_CHAR. Those from
        // Post are stored with a null window and stay for the next one. Rendering contexts stay
        // too, and a current one remains current until it is released or deleted.
        std::erase_if(system.queue, [&](const QueuedMessage& queued) { return queued.message.hwnd == hWnd; });
        if (system.focus == hWnd) system.focus = nullptr;
        result = TRUE;
    }
    fake::Record("DestroyWindow(" + WindowLabel(hWnd) + ") -> " + fake::Bool(result));
    return result;
}

HDC WINAPI GetDC(HWND hWnd) {
    DWORD error = 0;
    HDC device_context = nullptr;
    WindowRecord* window = nullptr;
    // Each call for the same window gives the same device context, which belongs to the window. A
    // null handle, which on Windows asks for the whole screen, fails here.
    if (fake::TakeFault("GetDC", error))
        SetError(error);
    else if ((window = LiveWindow(hWnd)) == nullptr)
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    else
        device_context = DeviceContextOf(*window);
    fake::Record("GetDC(" + WindowLabel(hWnd) + ") -> " + DeviceContextLabel(device_context));
    return device_context;
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    DWORD error = 0;
    int result = 0;
    WindowRecord* window = LiveWindow(hWnd);
    // Nothing is freed, as the device context is part of the window record. A pair that does not
    // belong together returns 0 and sets no error code.
    if (fake::TakeFault("ReleaseDC", error))
        SetError(error);
    else if (window != nullptr && DeviceContextOf(*window) == hDC)
        result = 1;
    fake::Record("ReleaseDC(" + WindowLabel(hWnd) + ", " + DeviceContextLabel(hDC) + ") -> " + std::to_string(result));
    return result;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    DWORD error = 0;
    BOOL was_visible = FALSE;
    WindowRecord* window = nullptr;
    if (fake::TakeFault("ShowWindow", error)) {
        SetError(error);
    } else if ((window = LiveWindow(hWnd)) == nullptr) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    } else {
        // The result is the earlier visibility and not success: the first show of a window returns
        // FALSE, the same value as a failure.
        was_visible = window->state.visible;
        // Any command other than SW_HIDE makes the window visible.
        window->state.visible = nCmdShow != SW_HIDE;
        if (window->state.visible && !window->shown_before) {
            // Set before the message goes out, so a procedure that calls ShowWindow again from
            // WM_SIZE does not get a second one. The client size is packed with the width in the
            // low word: 640 by 480 gives 0x01E00280.
            window->shown_before = true;
            Send(*window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(window->state.client_width, window->state.client_height));
        }
    }
    fake::Record("ShowWindow(" + WindowLabel(hWnd) + ", " + ShowCommandName(nCmdShow) + ") -> " +
                 fake::Bool(was_visible));
    return was_visible;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    DWORD error = 0;
    BOOL result = FALSE;
    // A window that does not exist gives FALSE without an error code, and the focus is left alone
    // either way.
    if (fake::TakeFault("SetForegroundWindow", error))
        SetError(error);
    else
        result = LiveWindow(hWnd) != nullptr;
    fake::Record("SetForegroundWindow(" + WindowLabel(hWnd) + ") -> " + fake::Bool(result));
    return result;
}

HWND WINAPI SetFocus(HWND hWnd) {
    WindowSystem& system = System();
    DWORD error = 0;
    HWND previous = nullptr;
    if (fake::TakeFault("SetFocus", error)) {
        SetError(error);
    } else if (hWnd != nullptr && LiveWindow(hWnd) == nullptr) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    } else {
        // Null is a valid argument and clears the focus. A null result can mean a failure or that
        // no window had the focus before.
        previous = system.focus;
        system.focus = hWnd;
    }
    fake::Record("SetFocus(" + WindowLabel(hWnd) + ") -> " + WindowLabel(previous));
    return previous;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    WindowSystem& system = System();
    DWORD error = 0;
    UINT_PTR result = 0;
    if (fake::TakeFault("SetTimer", error)) {
        SetError(error);
    } else if (LiveWindow(hWnd) == nullptr) {
        // Timers of the thread, with no window, are not part of the fake.
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    } else {
        // Setting a timer with an id already in use replaces it and starts its period again. With
        // the clock at 100 and uElapse 50, the first tick is due at 150.
        std::erase_if(system.timers, [&](const TimerRecord& t) { return t.window == hWnd && t.id == nIDEvent; });
        system.timers.push_back({hWnd, nIDEvent, uElapse, system.clock});
        // With id 0 a success returns 0, the same value as a failure. The callback appears in the
        // trace but is not called: ticks arrive as WM_TIMER messages.
        result = nIDEvent;
    }
    fake::Record("SetTimer(" + WindowLabel(hWnd) + ", " + std::to_string(nIDEvent) + ", " + std::to_string(uElapse) +
                 ", " + fake::Label(reinterpret_cast<const void*>(lpTimerFunc), "timerproc") + ") -> " +
                 std::to_string(result));
    return result;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    WindowSystem& system = System();
    // Counted before anything else, so failed looks count too. An endless message loop thus ends
    // in an exception instead of hanging the test: with a limit of 3, the fourth call throws and
    // leaves no trace line.
    if (++system.peeks > system.loop_limit)
        throw fake::LoopLimitReached("PeekMessageA was called more than " + std::to_string(system.loop_limit) +
                                     " times: the message loop does not end");
    DWORD error = 0;
    BOOL found = FALSE;
    if (fake::TakeFault("PeekMessageA", error)) {
        SetError(error);
    } else if (lpMsg != nullptr) {
        // Tests the PM_REMOVE bit alone, so other flags may be combined with it. When nothing is
        // found, the caller's message is left as it was.
        found = TakeMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
        // Stamped at delivery, so a message shows the clock at which it was taken and not when it
        // was posted.
        if (found) lpMsg->time = system.clock;
    }
    fake::Record("PeekMessageA(" + fake::Label(lpMsg, "msg") + ", " + WindowLabel(hWnd) + ", " +
                 std::to_string(wMsgFilterMin) + ", " + std::to_string(wMsgFilterMax) + ", " +
                 RemoveFlagName(wRemoveMsg) + ") -> " + (found ? "TRUE " + MessageRecordText(lpMsg) : "FALSE"));
    return found;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    DWORD error = 0;
    BOOL result = FALSE;
    if (fake::TakeFault("TranslateMessage", error)) {
        SetError(error);
    } else if (lpMsg != nullptr) {
        const UINT message = lpMsg->message;
        // TRUE means that this was a key message, not that a character came of it: an arrow key
        // gives TRUE and queues nothing.
        result = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
        // The character goes in front of the queue, so that it is the next message taken.
        const WPARAM character = message == WM_KEYDOWN ? CharacterOfKey(lpMsg->wParam) : 0;
        // The character goes to the window of the key message, so it is stored with that window
        // and is not redirected to the program's newest one.
        if (character != 0)
            System().queue.push_front({false, {lpMsg->hwnd, WM_CHAR, character, lpMsg->lParam, 0, {}}});
    }
    fake::Record("TranslateMessage(" + MessageRecordText(lpMsg) + ") -> " + fake::Bool(result));
    return result;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    DWORD error = 0;
    LRESULT result = 0;
    WindowRecord* window = nullptr;
    // Calls the procedure directly and not through Send, so no send line is made, and the line for
    // this call follows those of the calls the procedure makes. A message without a window goes
    // nowhere and returns 0 with no error code.
    if (fake::TakeFault("DispatchMessageA", error))
        SetError(error);
    else if (lpMsg != nullptr && lpMsg->hwnd != nullptr && (window = LiveWindow(lpMsg->hwnd)) == nullptr)
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    else if (window != nullptr)
        result = window->procedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    fake::Record("DispatchMessageA(" + MessageRecordText(lpMsg) + ") -> " + std::to_string(result));
    return result;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD error = 0;
    // The answer is ignored on purpose: the call is counted, but the scripted failure has no
    // effect.
    fake::TakeFault("DefWindowProcA", error);
    LRESULT result = 0;
    WindowRecord* window = LiveWindow(hWnd);
    if (Msg == WM_SETTEXT && window != nullptr) {
        const LPCSTR text = reinterpret_cast<LPCSTR>(lParam);
        // This is where SetWindowTextA takes effect: it sends WM_SETTEXT to the procedure, and the
        // caption changes if the procedure passes the message on to here. Other messages change
        // nothing, WM_CLOSE included, so a program that wants its window closed must destroy it
        // itself.
        window->state.caption = text != nullptr ? text : "";
        result = TRUE;
    }
    fake::Record("DefWindowProcA(" + MessageText(hWnd, Msg, wParam, lParam) + ") -> " + std::to_string(result));
    return result;
}

void WINAPI PostQuitMessage(int nExitCode) {
    DWORD error = 0;
    fake::TakeFault("PostQuitMessage", error);
    // A flag and not a queued message, so a second call before the first is taken replaces the
    // exit code: codes 1 and then 2 give one WM_QUIT carrying 2.
    System().quit_posted = true;
    System().quit_code = nExitCode;
    fake::Record("PostQuitMessage(" + std::to_string(nExitCode) + ")");
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    DWORD error = 0;
    BOOL result = FALSE;
    WindowRecord* window = nullptr;
    // The result is the procedure's answer to WM_SETTEXT, so a procedure that handles the message
    // itself decides whether the call succeeds.
    if (fake::TakeFault("SetWindowTextA", error))
        SetError(error);
    else if ((window = LiveWindow(hWnd)) == nullptr)
        SetError(ERROR_INVALID_WINDOW_HANDLE);
    else
        result = Send(*window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
    fake::Record("SetWindowTextA(" + WindowLabel(hWnd) + ", " + fake::Quote(lpString) + ") -> " + fake::Bool(result));
    return result;
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    // Stored before the fault is asked for, so a test can check the descriptor of a failed call as
    // well.
    if (ppfd != nullptr) System().descriptors.emplace_back("ChoosePixelFormat", *ppfd);
    DWORD error = 0;
    int format = 0;
    // A success gives the same format number whatever the descriptor asks for, while 0 marks a
    // failure.
    if (fake::TakeFault("ChoosePixelFormat", error))
        SetError(error);
    else if (WindowOfDeviceContext(hdc) == nullptr)
        SetError(ERROR_INVALID_HANDLE);
    else if (ppfd == nullptr)
        SetError(ERROR_INVALID_PARAMETER);
    else
        format = fake::kChosenPixelFormat;
    fake::Record("ChoosePixelFormat(" + DeviceContextLabel(hdc) + ", " + DescriptorText(ppfd) + ") -> " +
                 std::to_string(format));
    return format;
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (ppfd != nullptr) System().descriptors.emplace_back("SetPixelFormat", *ppfd);
    DWORD error = 0;
    BOOL result = FALSE;
    WindowRecord* window = nullptr;
    if (fake::TakeFault("SetPixelFormat", error)) {
        SetError(error);
    } else if ((window = WindowOfDeviceContext(hdc)) == nullptr) {
        SetError(ERROR_INVALID_HANDLE);
    } else if (format < 1 || (window->state.pixel_format != 0 && window->state.pixel_format != format)) {
        // A window's pixel format can be set once.
        SetError(ERROR_INVALID_PIXEL_FORMAT);
    } else {
        // Setting the same format again also ends up here and succeeds. The descriptor is not
        // needed for this, so null is accepted.
        window->state.pixel_format = format;
        result = TRUE;
    }
    fake::Record("SetPixelFormat(" + DeviceContextLabel(hdc) + ", " + std::to_string(format) + ", " +
                 DescriptorText(ppfd) + ") -> " + fake::Bool(result));
    return result;
}

BOOL WINAPI SwapBuffers(HDC hdc) {
    WindowSystem& system = System();
    DWORD error = 0;
    BOOL result = FALSE;
    WindowRecord* window = nullptr;
    if (fake::TakeFault("SwapBuffers", error))
        SetError(error);
    else if ((window = WindowOfDeviceContext(hdc)) == nullptr)
        SetError(ERROR_INVALID_HANDLE);
    else if (window->state.pixel_format == 0)
        SetError(ERROR_INVALID_PIXEL_FORMAT);
    else
        result = TRUE;
    fake::Record("SwapBuffers(" + DeviceContextLabel(hdc) + ") -> " + fake::Bool(result));
    // The actions may add actions of their own, so the ones due are taken out first.
    const int swap = fake::CallCount("SwapBuffers");
    std::vector<std::function<void()>> due;
    for (SwapAction& scheduled : system.swap_actions)
        if (scheduled.nth == swap) due.push_back(std::move(scheduled.action));
    // Erased before the actions run, since an action may itself swap or schedule and so change
    // this list.
    std::erase_if(system.swap_actions, [&](const SwapAction& scheduled) { return scheduled.nth == swap; });
    for (auto& action : due) action();
    return result;
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
    DWORD error = 0;
    HGLRC handle = nullptr;
    WindowRecord* window = nullptr;
    if (fake::TakeFault("wglCreateContext", error)) {
        SetError(error);
    } else if ((window = WindowOfDeviceContext(hdc)) == nullptr) {
        SetError(ERROR_INVALID_HANDLE);
    } else if (window->state.pixel_format == 0) {
        SetError(ERROR_INVALID_PIXEL_FORMAT);
    } else {
        auto& contexts = System().contexts;
        // The format is copied, so the context does not depend on the window afterwards. Creating
        // a context does not make it current.
        contexts.push_back(std::make_unique<ContextRecord>(ContextRecord{window->state.pixel_format, true}));
        handle = HandleOf(*contexts.back());
    }
    fake::Record("wglCreateContext(" + DeviceContextLabel(hdc) + ") -> " + ContextLabel(handle));
    return handle;
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    WindowSystem& system = System();
    DWORD error = 0;
    BOOL result = FALSE;
    ContextRecord* context = nullptr;
    const WindowRecord* window = nullptr;
    if (fake::TakeFault("wglMakeCurrent", error)) {
        SetError(error);
    } else if (hglrc == nullptr) {
        // Releasing fails when no context is current, as on Windows and under Wine.
        if (system.current_context == nullptr) {
            SetError(ERROR_INVALID_HANDLE);
        } else {
            // Releasing looks at the current context alone; the device context passed with a null
            // hglrc is not checked.
            system.current_context = nullptr;
            result = TRUE;
        }
    } else if ((context = LiveContext(hglrc)) == nullptr || (window = WindowOfDeviceContext(hdc)) == nullptr) {
        SetError(ERROR_INVALID_HANDLE);
    } else if (window->state.pixel_format != context->pixel_format) {
        SetError(ERROR_INVALID_PIXEL_FORMAT);
    } else {
        // A context is not tied to the window it was made for: any live window with the same pixel
        // format will do. Each failing path leaves the context that was current before in place.
        system.current_context = context;
        result = TRUE;
    }
    fake::Record("wglMakeCurrent(" + DeviceContextLabel(hdc) + ", " + ContextLabel(hglrc) + ") -> " +
                 fake::Bool(result));
    return result;
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
    WindowSystem& system = System();
    DWORD error = 0;
    BOOL result = FALSE;
    ContextRecord* context = nullptr;
    if (fake::TakeFault("wglDeleteContext", error)) {
        SetError(error);
    } else if ((context = LiveContext(hglrc)) == nullptr) {
        SetError(ERROR_INVALID_HANDLE);
    } else {
        // A context current on the calling thread is released before it is deleted.
        if (system.current_context == context) system.current_context = nullptr;
        // Marked and not erased, so the address cannot pass to a later context. A second delete of
        // the same handle fails with ERROR_INVALID_HANDLE.
        context->exists = false;
        result = TRUE;
    }
    fake::Record("wglDeleteContext(" + ContextLabel(hglrc) + ") -> " + fake::Bool(result));
    return result;
}

DWORD WINAPI GetTickCount(void) {
    WindowSystem& system = System();
    DWORD error = 0;
    fake::TakeFault("GetTickCount", error);
    if (!system.ticks.empty()) {
        // A queued tick moves the shared clock, so timers and message times follow it. After
        // QueueTicks({100, 116}) two calls return 100 and 116, and later ones stay at 116 until
        // something else moves the clock.
        system.clock = system.ticks.front();
        system.ticks.pop_front();
    }
    fake::Record("GetTickCount() -> " + std::to_string(system.clock));
    return system.clock;
}

}  // extern "C"
