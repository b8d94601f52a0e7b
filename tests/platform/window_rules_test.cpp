// One table of window-system behaviours, run against each build that stands in for Windows: the
// recording fake and the Linux layer on a real X server (window_rules_backend.h says how each
// lets time pass and asks for a close). Class names, the queue's order, the timer's due rule,
// handle checks, the messages sent synchronously and the pixel-format rule come out the same on both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/window_rules_backend.h"

namespace {

// Each check function sets up one window-system rule through the platform calls and compares what
// comes back. Messages sent straight to the window procedure collect in one shared list, while
// posted ones stay queued until a case takes them. A table pairs every check with a name, and one
// parameterized test runs each row between a fixture that prepares the backend and one that clears
// up. The cases register the same class name and share the lists, so each depends on the previous
// cleanup.
constexpr char kClassName[] = "RulesTest";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

std::vector<UINT> received;
// Holds each result of MakeWindow, also a null from a failed creation and handles the case has
// since destroyed; TearDown can pass them all to DestroyWindow, which merely fails on those.
std::vector<HWND> made;

// Records before forwarding, so a message that DefWindowProcA sends in turn is listed after the
// one that caused it.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(message);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

ATOM Register(LPCSTR name, HINSTANCE instance) {
    WNDCLASSA window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = RecordingProc;
    window_class.hInstance = instance;
    window_class.lpszClassName = name;
    return RegisterClassA(&window_class);
}

HWND MakeWindow(LPCSTR class_name, HINSTANCE instance) {
    const HWND hwnd =
        CreateWindowExA(0, class_name, "Rules", kStyle, 0, 0, 320, 240, nullptr, nullptr, instance, nullptr);
    made.push_back(hwnd);
    return hwnd;
}

// The last error a failing call left, with the call's own result checked first.
DWORD ErrorAfter(bool failed) {
    // The argument is evaluated before this body runs, so the tested call has already left its
    // error. Callers set the error to 0 first, so an old code cannot pass for a new one.
    EXPECT_TRUE(failed);
    return GetLastError();
}

// Every message that is waiting now, taken as the program's loop takes them.
std::vector<MSG> TakeAll() {
    // Messages are taken but not dispatched, so a WM_CLOSE found here does not destroy its window.
    // The limit of 20 ends the loop even if messages keep coming, as from a timer that is due at
    // once every time.
    std::vector<MSG> taken;
    MSG message{};
    while (taken.size() < 20 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) taken.push_back(message);
    return taken;
}

std::vector<UINT> Numbers(const std::vector<MSG>& messages) {
    std::vector<UINT> numbers;
    for (const MSG& message : messages) numbers.push_back(message.message);
    return numbers;
}

void ClassNamesIgnoreCase() {
    const HINSTANCE program = GetModuleHandleA(nullptr);
    ASSERT_NE(Register(kClassName, program), 0);
    SetLastError(0);
    EXPECT_EQ(ErrorAfter(Register("RULESTEST", program) == 0), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    const HWND hwnd = MakeWindow("rulestest", program);
    ASSERT_NE(hwnd, nullptr) << "a class is found by its name in any case";
    SetLastError(0);
    // The refusal depends on the window still being alive; the same call succeeds below once it is
    // destroyed.
    EXPECT_EQ(ErrorAfter(!UnregisterClassA("rulesTEST", program)), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassA("Rulestest", nullptr)) << "a null module is the program's own";

    SetLastError(0);
    EXPECT_EQ(ErrorAfter(MakeWindow(kClassName, program) == nullptr), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    SetLastError(0);
    EXPECT_EQ(ErrorAfter(!UnregisterClassA(kClassName, program)), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

void SynchronousMessages() {
    ASSERT_NE(Register(kClassName, nullptr), 0);
    const HWND hwnd = MakeWindow(kClassName, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(received, std::vector<UINT>{WM_CREATE}) << "WM_CREATE comes before CreateWindowExA returns";

    received.clear();
    // The result is the earlier visibility, not success: kStyle has no WS_VISIBLE, so the first
    // call returns false and the second true.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW)) << "it was hidden";
    EXPECT_EQ(received, std::vector<UINT>{WM_SIZE}) << "the first show sends the client size";
    received.clear();
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(received.empty()) << "later shows send nothing";

    EXPECT_TRUE(SetWindowTextA(hwnd, "Renamed"));
    EXPECT_EQ(received, std::vector<UINT>{WM_SETTEXT});

    received.clear();
    // Called directly rather than through RecordingProc, so WM_CLOSE itself is not recorded, only
    // the WM_DESTROY it leads to.
    EXPECT_EQ(DefWindowProcA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(received, std::vector<UINT>{WM_DESTROY}) << "DefWindowProcA destroys a window asked to close";
    EXPECT_EQ(GetDC(hwnd), nullptr);
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

void QueueOrder() {
    ASSERT_NE(Register(kClassName, nullptr), 0);
    const HWND hwnd = MakeWindow(kClassName, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Drops whatever creating the window queued, so the exact list expected below holds only what
    // this case causes.
    TakeAll();
    // Timer, quit and close are arranged in the reverse of the order expected, so a queue that
    // kept to order of arrival would fail. The 50 ms cover several 10 ms periods, yet one WM_TIMER
    // is expected.
    ASSERT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
    PostQuitMessage(7);
    LetTimePass(50);
    RequestClose(hwnd);

    const std::vector<MSG> taken = TakeAll();
    ASSERT_EQ(Numbers(taken), (std::vector<UINT>{WM_CLOSE, WM_QUIT, WM_TIMER}))
        << "posted messages, then the quit message, then a due timer";
    EXPECT_EQ(taken[0].hwnd, hwnd);
    // WM_QUIT belongs to the thread, not to a window, and carries the exit code in wParam.
    EXPECT_EQ(taken[1].hwnd, nullptr);
    EXPECT_EQ(taken[1].wParam, 7u);
    EXPECT_EQ(taken[2].hwnd, hwnd);
    EXPECT_EQ(taken[2].wParam, 1u);

    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, hwnd, 0, 0, PM_REMOVE)) << "message filters are not modelled";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

void TimerDueRule() {
    ASSERT_NE(Register(kClassName, nullptr), 0);
    const HWND hwnd = MakeWindow(kClassName, nullptr);
    ASSERT_NE(hwnd, nullptr);
    TakeAll();
    MSG message{};
    ASSERT_EQ(SetTimer(hwnd, 2, 400, nullptr), 2u);
    LetTimePass(100);
    EXPECT_TRUE(TakeAll().empty()) << "not due before its period";
    // Now about 1100 ms after SetTimer: the ticks due at 400 and 800 have both passed, and one
    // message stands for them.
    LetTimePass(1000);
    EXPECT_EQ(Numbers(TakeAll()), std::vector<UINT>{WM_TIMER}) << "periods that passed unseen tick once";
    // About 1250 ms: the tick due at 1200 has passed. Counted from the taking at 1100, the next
    // would be due only at 1500 and nothing would come.
    LetTimePass(150);
    EXPECT_EQ(Numbers(TakeAll()), std::vector<UINT>{WM_TIMER})
        << "the ticks keep to the schedule that SetTimer set (due at 1200 ms), not to when one was taken";
    ASSERT_TRUE(DestroyWindow(hwnd));
    // About 1750 ms, past the tick that would have been due at 1600 had the timer outlived its
    // window.
    LetTimePass(500);
    EXPECT_TRUE(TakeAll().empty()) << "a timer ends with its window";

    const HWND second = MakeWindow(kClassName, nullptr);
    ASSERT_NE(second, nullptr);
    TakeAll();
    // Unclamped, a period of 0 or of 2^32 - 1 would be due at once.
    ASSERT_EQ(SetTimer(second, 3, 0, nullptr), 3u);
    ASSERT_EQ(SetTimer(second, 4, 0xFFFFFFFFu, nullptr), 4u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "periods are clamped to 10 ms .. 2^31 - 1 ms";
    // Longer than the 10 ms that a period of 0 is raised to, so timer 3 is due while timer 4 is
    // still weeks away.
    LetTimePass(20);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
    SetLastError(0);
    EXPECT_EQ(ErrorAfter(SetTimer(second, 5, 100, [](HWND, UINT, UINT_PTR, DWORD) {}) == 0),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED))
        << "timer procedures are not modelled";
    ASSERT_TRUE(DestroyWindow(second));
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

void HandleChecks() {
    ASSERT_NE(Register(kClassName, nullptr), 0);
    const HWND hwnd = MakeWindow(kClassName, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(DestroyWindow(hwnd));
    const HWND next = MakeWindow(kClassName, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, hwnd) << "handles are not reused";

    const DWORD invalid_window = ERROR_INVALID_WINDOW_HANDLE;
    // A destroyed handle, a null one and a value that no call here returned must all be refused
    // alike.
    for (const HWND stale : {hwnd, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(0x1234)}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(stale));
        SetLastError(0);
        EXPECT_EQ(ErrorAfter(!DestroyWindow(stale)), invalid_window);
        SetLastError(0);
        EXPECT_EQ(ErrorAfter(GetDC(stale) == nullptr), invalid_window);
        SetLastError(0);
        EXPECT_EQ(ErrorAfter(!ShowWindow(stale, SW_SHOW)), invalid_window);
        SetLastError(0);
        EXPECT_EQ(ErrorAfter(!SetWindowTextA(stale, "x")), invalid_window);
        SetLastError(0);
        EXPECT_EQ(ErrorAfter(SetTimer(stale, 1, 100, nullptr) == 0), invalid_window);
    }
    const MSG for_destroyed{hwnd, WM_KEYDOWN, VK_SPACE, 1, 0, {}};
    // Creating and destroying the windows above left messages here; without this the check that
    // dispatching reaches no window procedure would fail.
    received.clear();
    SetLastError(0);
    EXPECT_EQ(DispatchMessageA(&for_destroyed), 0);
    EXPECT_EQ(GetLastError(), invalid_window);
    EXPECT_TRUE(received.empty());

    SetLastError(0);
    EXPECT_EQ(ErrorAfter(!wglDeleteContext(nullptr)), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    // The device context is a valid one, so the error can only come from releasing a context when
    // none is current.
    EXPECT_EQ(ErrorAfter(!wglMakeCurrent(GetDC(next), nullptr)), static_cast<DWORD>(ERROR_INVALID_HANDLE))
        << "nothing is current to release";
    SetLastError(0);
    EXPECT_EQ(ErrorAfter(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)) == nullptr),
              static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND))
        << "the one system cursor modelled is the arrow";
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    ASSERT_TRUE(DestroyWindow(next));
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

void PixelFormatSetOnce() {
    ASSERT_NE(Register(kClassName, nullptr), 0);
    const HWND hwnd = MakeWindow(kClassName, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 16;
    const int format = ChoosePixelFormat(dc, &descriptor);
    ASSERT_GT(format, 0);
    SetLastError(0);
    EXPECT_EQ(ErrorAfter(wglCreateContext(dc) == nullptr), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT))
        << "a context needs the window's pixel format";
    ASSERT_TRUE(SetPixelFormat(dc, format, &descriptor));
    EXPECT_TRUE(SetPixelFormat(dc, format, &descriptor)) << "the same format again changes nothing";
    SetLastError(0);
    // Any number other than the one already set will do; the refusal comes from the window having
    // its format.
    EXPECT_EQ(ErrorAfter(!SetPixelFormat(dc, format + 1, &descriptor)), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT))
        << "a window takes one pixel format";
    EXPECT_EQ(GetDC(hwnd), dc) << "one device context for the window's life";
    const HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(wglMakeCurrent(dc, context));
    // Deleted while still current on purpose; the failing release below shows that deletion also
    // ended its being current.
    EXPECT_TRUE(wglDeleteContext(context)) << "a current context is released, then deleted";
    SetLastError(0);
    EXPECT_EQ(ErrorAfter(!wglMakeCurrent(dc, nullptr)), static_cast<DWORD>(ERROR_INVALID_HANDLE))
        << "nothing is current any more";
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

struct Behaviour {
    const char* name;
    // Returns void because the ASSERT macros leave a function by a plain return; a failed one ends
    // only that check.
    void (*check)();
};

void PrintTo(const Behaviour& behaviour, std::ostream* out) { *out << behaviour.name; }

class WindowRules : public testing::TestWithParam<Behaviour> {
protected:
    void SetUp() override {
        PrepareBackend();
        // Destroying windows in the previous TearDown records WM_DESTROY, so the list has to be
        // emptied before a case compares it whole.
        received.clear();
    }

    // What a failed case left behind, so the next one starts without it.
    void TearDown() override {
        // Windows go before the class, since a class that still has windows cannot be
        // unregistered.
        for (HWND hwnd : made) DestroyWindow(hwnd);
        made.clear();
        UnregisterClassA(kClassName, nullptr);
        // Removes leftovers such as a quit message that a case posted but failed to take.
        TakeAll();
    }
};

TEST_P(WindowRules, HoldAsOnWindows) { GetParam().check(); }

const Behaviour kBehaviours[] = {
    {"class_names_ignore_case", ClassNamesIgnoreCase},
    {"synchronous_messages", SynchronousMessages},
    {"queue_order", QueueOrder},
    {"timer_due_rule", TimerDueRule},
    {"handle_checks", HandleChecks},
    {"pixel_format_set_once", PixelFormatSetOnce},
};

// The row's name ends the test's name, as in Table/WindowRules.HoldAsOnWindows/queue_order, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WindowRules, testing::ValuesIn(kBehaviours),
                         [](const testing::TestParamInfo<Behaviour>& info) { return std::string(info.param.name); });

}  // namespace
