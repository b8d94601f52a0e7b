// The Linux layer on a real X server: windows and their messages, pixel formats and contexts,
// keys from the keyboard, close requests, timers, message boxes, the refusal to run unseen, what
// only X11 allows (a window destroyed, or unmapped and mapped, by another client, a lost connection),
// and a window manager. The rules this layer shares with the fake (class names, handle checks,
// the pixel format a window takes once) are the table's in tests/platform/window_rules_test.cpp.
// GoogleTest comes before Xlib, whose macro None would clash with a GoogleTest type.
#include <gtest/gtest.h>

#include "platform/platform.h"

#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/window_system.h"
#include "tests/support/x11_harness.h"

namespace {

using namespace std::chrono_literals;

// Windows in these tests are made from this class. The fixture registers it for each test, while
// the functions that run in a child process register it themselves, since such a child has not
// been through the fixture's set-up.
constexpr char kClassName[] = "LayerTest";
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// One call of the window procedure. `text` holds a copy of a WM_SETTEXT string, because the
// pointer in `lParam` need not outlive the call.
struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string text;
};

// Filled by RecordingProc with messages sent straight to the window as well as those dispatched
// from the queue. The vectors PumpUntil returns hold only the queued ones, so a message such as
// WM_CREATE can be checked only here. Tests clear it just before the step they examine.
std::vector<Received> received;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only for WM_SETTEXT is `lParam` read as a string. For WM_SIZE, for example, it is two packed
    // numbers, and following it as a pointer would crash.
    const std::string text = message == WM_SETTEXT ? reinterpret_cast<LPCSTR>(lParam) : "";
    // Recorded before the default handling, so messages that handling sends in turn come later in
    // the list: WM_CLOSE stands before the WM_DESTROY it leads to.
    received.push_back({hwnd, message, wParam, lParam, text});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Lets a test compare the whole sequence at once, so an extra or misplaced message fails it as
// surely as a lost one.
std::vector<UINT> ReceivedNumbers() {
    std::vector<UINT> numbers;
    for (const Received& message : received) numbers.push_back(message.message);
    return numbers;
}

// The descriptor the program asks for: double-buffered RGBA, 32 colour bits, 16 depth bits.
PIXELFORMATDESCRIPTOR ProgramPixelFormat() {
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 16;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    return descriptor;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool IsKeyMessage(const MSG& message) {
    // The system-key pair counts too, so a key that arrives as the wrong kind shows up in a test's
    // check of the message number instead of looking like no key at all. Character messages are
    // left out, which keeps one press and release at two entries.
    return message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_SYSKEYDOWN ||
           message.message == WM_SYSKEYUP;
}

std::vector<MSG> KeyMessages(const std::vector<MSG>& messages) {
    std::vector<MSG> keys;
    for (const MSG& message : messages)
        if (IsKeyMessage(message)) keys.push_back(message);
    return keys;
}

bool Contains(const std::vector<MSG>& messages, UINT number) {
    for (const MSG& message : messages)
        if (message.message == number) return true;
    return false;
}

// Takes every waiting message and dispatches it, as the program's loop does, until `done` holds
// for the messages taken so far or `timeout_ms` have passed.
std::vector<MSG> PumpUntil(const std::function<bool(const std::vector<MSG>&)>& done, int timeout_ms) {
    std::vector<MSG> taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // `done` is asked before each message is taken, so the loop stops straight after the message
    // that satisfied it. Tests rely on this when they read that message as `taken.back()`. A
    // timeout returns whatever came, so callers must still check what they got.
    while (!done(taken) && std::chrono::steady_clock::now() < deadline) {
        MSG message{};
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Kept before it is dispatched, so a WM_CLOSE stays in the result even though its
            // handling destroys the window. `done` sees it only after the dispatch has finished.
            taken.push_back(message);
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            // An empty queue is polled every 5 ms, which leaves the processor to the X server and
            // the layer.
            SleepMs(5);
        }
    }
    return taken;
}

// The condition never holds, so this pumps for the whole time. It serves to let a new window
// settle, and to collect messages where the test must also notice one that should not come.
std::vector<MSG> PumpFor(int ms) {
    return PumpUntil([](const std::vector<MSG>&) { return false; }, ms);
}

class RealWindow : public testing::Test {
  protected:
    static void SetUpTestSuite() { test_support::EnsureXServer(); }

    // XOpenDisplay rather than test_support::OpenDisplay: the layer itself has to make X errors harmless.
    void SetUp() override {
        // A second connection, apart from the layer's own. Through it the test acts as another X
        // client: it types, resizes, unmaps and looks at what the server really has.
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        // The list is global and would otherwise carry the previous test's messages into this one.
        received.clear();
        WNDCLASSA window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
        window_class.lpfnWndProc = RecordingProc;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        window_class.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassA(&window_class), 0);
    }

    void TearDown() override {
        // Teardown runs from the inside out: the context is released before it is deleted, and the
        // windows go before their class, which Windows will not unregister while a window of it
        // exists. Results are ignored because a test may have destroyed its window already.
        wglMakeCurrent(nullptr, nullptr);
        for (HGLRC context : contexts_) wglDeleteContext(context);
        for (HWND window : windows_) DestroyWindow(window);
        UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
        XCloseDisplay(display_);
    }

    // The window as the program creates it: outer 800 x 600 at the top-left corner, hidden.
    HWND MakeWindow(const char* title) {
        const HWND hwnd = CreateWindowExA(kExStyle, kClassName, title, kStyle, 0, 0, 800, 600, nullptr, nullptr,
                                          GetModuleHandleA(nullptr), nullptr);
        // Only a window that was made is kept for TearDown; the caller gets the null handle and
        // has to check it.
        if (hwnd != nullptr) windows_.push_back(hwnd);
        return hwnd;
    }

    // A window made ready to draw in, as the program does it: pixel format, current context,
    // shown, in front and focused.
    HWND MakeRenderWindow(const char* title) {
        const HWND hwnd = MakeWindow(title);
        const HDC dc = GetDC(hwnd);
        const PIXELFORMATDESCRIPTOR descriptor = ProgramPixelFormat();
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot
        // stand in a function that returns a handle. The format has to be set before
        // wglCreateContext, which builds the context for the format of the device context.
        EXPECT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor));
        const HGLRC context = wglCreateContext(dc);
        contexts_.push_back(context);
        EXPECT_TRUE(wglMakeCurrent(dc, context));
        ShowWindow(hwnd, SW_SHOW);
        // Typed keys go to the window with the input focus, so the keyboard tests depend on this
        // and the next call.
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        return hwnd;
    }

    // The window named `name`, shown or not, waiting up to 2 s for it; None if there is none.
    Window XWindowNamed(const char* name) {
        return test_support::WaitForWindow(display_, name, 2000ms, test_support::MapState::any).value_or(None);
    }

    Display* display_ = nullptr;
    std::vector<HWND> windows_;
    std::vector<HGLRC> contexts_;
};

TEST_F(RealWindow, CreationSendsWmCreateAndTheFirstShowSendsTheClientSize) {
    const HWND hwnd = MakeWindow("Creation");
    ASSERT_NE(hwnd, nullptr);
    // No message loop has run yet, so WM_CREATE must have been sent from inside CreateWindowExA
    // rather than queued.
    ASSERT_EQ(ReceivedNumbers(), std::vector<UINT>{WM_CREATE});
    EXPECT_EQ(received[0].hwnd, hwnd);

    received.clear();
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_EQ(ReceivedNumbers(), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(received[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // With no window manager there is no frame: the client area is the whole outer size.
    EXPECT_EQ(received[0].lParam, MAKELPARAM(800, 600));

    // Showing a window that is already shown changes nothing, so no second WM_SIZE may come.
    received.clear();
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(received.empty());

    const Window x_window = XWindowNamed("Creation");
    ASSERT_NE(x_window, static_cast<Window>(None));
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, x_window, &attributes), 0);
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // Both start at -1 so that a translation that writes nothing cannot pass for the expected
    // corner 0, 0. Translating to the root window gives the place on the screen, whereas the x and
    // y among the attributes are relative to the parent.
    int root_x = -1;
    int root_y = -1;
    Window child = 0;
    XTranslateCoordinates(display_, x_window, DefaultRootWindow(display_), 0, 0, &root_x, &root_y, &child);
    EXPECT_EQ(root_x, 0);
    EXPECT_EQ(root_y, 0);
}

TEST_F(RealWindow, PixelFormatIsWhatTheContextGets) {
    const HWND hwnd = MakeWindow("Pixel format");
    const HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    // The handle is used further on although it is released here. The class has CS_OWNDC, so the
    // device context belongs to the window and lasts as long as it does.
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);

    PIXELFORMATDESCRIPTOR without_opengl = ProgramPixelFormat();
    // The same request without PFD_SUPPORT_OPENGL. The layer has no format for it and answers 0,
    // the failure value of ChoosePixelFormat.
    without_opengl.dwFlags = PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
    EXPECT_EQ(ChoosePixelFormat(dc, &without_opengl), 0);

    const PIXELFORMATDESCRIPTOR descriptor = ProgramPixelFormat();
    const int format = ChoosePixelFormat(dc, &descriptor);
    EXPECT_EQ(format, 1);
    ASSERT_TRUE(SetPixelFormat(dc, format, &descriptor));

    const HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    // Handed to the fixture at once, so the context is deleted even if a later ASSERT leaves the
    // test.
    contexts_.push_back(context);
    EXPECT_EQ(glXGetCurrentContext(), nullptr) << "only wglMakeCurrent makes a context current";
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_NE(glXGetCurrentContext(), nullptr);

    GLint red = 0;
    GLint green = 0;
    GLint blue = 0;
    GLint depth = 0;
    GLboolean double_buffered = GL_FALSE;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
    EXPECT_EQ(red, 8);
    EXPECT_EQ(green, 8);
    EXPECT_EQ(blue, 8);
    // The depth asked for is a minimum, so a deeper buffer such as 24 bits is accepted, while each
    // colour channel must be exactly 8 bits.
    EXPECT_GE(depth, 16);
    EXPECT_EQ(double_buffered, GL_TRUE);

    // A frame drawn and swapped is what the X window shows.
    ShowWindow(hwnd, SW_SHOW);
    const Window x_window = XWindowNamed("Pixel format");
    ASSERT_NE(x_window, static_cast<Window>(None));
    unsigned long pixel = 0;
    // A swapped frame may reach the screen a little later, so red is drawn and read back up to 50
    // times with 20 ms between tries, about a second of waiting in all.
    for (int attempt = 0; attempt < 50 && (pixel & 0xFFFFFF) != 0xFF0000; ++attempt) {
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(SwapBuffers(dc));
        // The pixel is read over another connection, which knows nothing of GL work still pending
        // on this one, so drawing is finished first.
        glFinish();
        XImage* image = XGetImage(display_, x_window, 400, 300, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if ((pixel & 0xFFFFFF) != 0xFF0000) SleepMs(20);
    }
    // The mask keeps the 24 colour bits. The top byte of a 32-bit pixel may hold anything and must
    // not decide the test.
    EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
}

// A context released or deleted already; a null one, and nothing current at all, are the table's.
TEST_F(RealWindow, ReleasingOrDeletingNoContextFailsWithInvalidHandle) {
    const HWND hwnd = MakeWindow("Contexts");
    const HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR descriptor = ProgramPixelFormat();
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor));

    const HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglMakeCurrent(dc, nullptr));
    // Cleared before each call that should fail, so the code read afterwards comes from that call
    // and is not left over from an earlier one.
    SetLastError(0);
    EXPECT_FALSE(wglMakeCurrent(dc, nullptr)) << "released already";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_TRUE(wglDeleteContext(context));
    SetLastError(0);
    EXPECT_FALSE(wglDeleteContext(context)) << "deleted already";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    // A deleted handle must be refused here as well, not only by a second wglDeleteContext.
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RealWindow, TitleIsTheXWindowNameAndSetWindowTextGoesThroughWmSetText) {
    const HWND hwnd = MakeWindow("Cell Shading");
    const Window x_window = XWindowNamed("Cell Shading");
    ASSERT_NE(x_window, static_cast<Window>(None));

    received.clear();
    EXPECT_TRUE(SetWindowTextA(hwnd, "Cell Shading   [60 FPS]"));
    ASSERT_EQ(ReceivedNumbers(), std::vector<UINT>{WM_SETTEXT});
    EXPECT_EQ(received[0].text, "Cell Shading   [60 FPS]");
    // Finding the same X window under the new title shows that it was renamed in place and not
    // made anew.
    EXPECT_EQ(XWindowNamed("Cell Shading   [60 FPS]"), x_window);
    EXPECT_EQ(test_support::WindowName(display_, x_window), "Cell Shading   [60 FPS]");
}

// One key and the messages it must give. `key_down_lparam` packs the repeat count in bits 0 to 15,
// the scan code in bits 16 to 23 and the extended-key flag in bit 24. For the up arrow, 0x01480001
// is count 1, scan code 0x48, extended.
struct XKeyCase {
    const char* name;
    unsigned long keysym;
    UINT virtual_key;
    DWORD key_down_lparam;
};

TEST_F(RealWindow, KeysFromTheKeyboardArriveAsKeyDownAndKeyUp) {
    const XKeyCase cases[] = {
        {"space", XK_space, VK_SPACE, 0x00390001},  {"1", XK_1, '1', 0x00020001},
        {"2", XK_2, '2', 0x00030001},               {"up", XK_Up, VK_UP, 0x01480001},
        {"down", XK_Down, VK_DOWN, 0x01500001},     {"escape", XK_Escape, VK_ESCAPE, 0x00010001},
        {"letter", XK_a, 'A', 0x001E0001},
    };
    const HWND hwnd = MakeRenderWindow("Keys");
    // Events from showing and focusing the window are handled first, so the keys are not typed
    // before the window can receive them.
    PumpFor(300);
    for (const XKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::PressKey(display_, c.keysym);
        test_support::ReleaseKey(display_, c.keysym);
        const std::vector<MSG> keys = KeyMessages(
            PumpUntil([](const std::vector<MSG>& taken) { return KeyMessages(taken).size() >= 2; }, 2000));
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].hwnd, hwnd);
        EXPECT_EQ(keys[0].message, WM_KEYDOWN);
        EXPECT_EQ(keys[0].wParam, c.virtual_key);
        // LPARAM can be wider than 32 bits; the cast compares only the 32 that carry key data,
        // whether or not the upper half was sign-extended.
        EXPECT_EQ(static_cast<DWORD>(keys[0].lParam), c.key_down_lparam);
        EXPECT_EQ(keys[1].message, WM_KEYUP);
        EXPECT_EQ(keys[1].wParam, c.virtual_key);
        // A release also sets bit 30, the key was down before, and bit 31, the key is going up.
        // For space, 0x00390001 becomes 0xC0390001.
        EXPECT_EQ(static_cast<DWORD>(keys[1].lParam), c.key_down_lparam | 0xC0000000u);
    }
}

// With the focus following the pointer (no window manager, PointerRoot), SDL never sees its window
// take the keyboard focus; keys typed over the window must still reach it.
TEST_F(RealWindow, KeysReachTheWindowUnderThePointerWhenFocusFollowsThePointer) {
    const HWND hwnd = MakeRenderWindow("Pointer focus");
    PumpFor(300);
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    // The pointer is first sent towards a point outside the 800 x 600 window and then into its
    // middle, so it really enters the window even if it was resting there. The -1 means the screen
    // the pointer is on.
    XTestFakeMotionEvent(display_, -1, 1000, 700, CurrentTime);
    XTestFakeMotionEvent(display_, -1, 400, 300, CurrentTime);
    XSync(display_, False);
    PumpFor(300);
    test_support::PressKey(display_, XK_space);
    test_support::ReleaseKey(display_, XK_space);
    const std::vector<MSG> keys =
        KeyMessages(PumpUntil([](const std::vector<MSG>& taken) { return KeyMessages(taken).size() >= 2; }, 2000));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].hwnd, hwnd);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_SPACE));
    EXPECT_EQ(keys[1].message, WM_KEYUP);
}

TEST_F(RealWindow, HeldKeyRepeatsKeyDownWithThePreviousStateSet) {
    MakeRenderWindow("Held key");
    PumpFor(300);
    test_support::PressKey(display_, XK_Up);
    // The key stays down for 1.5 s, long enough for the X server's own auto-repeat to start.
    // Nothing in the test produces the repeats itself.
    std::vector<MSG> keys = KeyMessages(PumpFor(1500));
    test_support::ReleaseKey(display_, XK_Up);
    const std::vector<MSG> release = KeyMessages(
        PumpUntil([](const std::vector<MSG>& taken) { return Contains(taken, WM_KEYUP); }, 2000));
    // Repeats still queued when the key was let go come in with `release`, so joining the two
    // lists keeps the full order from first press to WM_KEYUP.
    keys.insert(keys.end(), release.begin(), release.end());

    ASSERT_GE(keys.size(), 3u) << "a first press, at least one repeat, a release";
    EXPECT_EQ(keys.front().message, WM_KEYDOWN);
    // Bit 30 tells whether the key was already down: clear on the first press, set on every
    // repeat.
    EXPECT_EQ(keys.front().lParam & (LPARAM{1} << 30), 0);
    // Runs over the repeats alone, leaving out the first press and the final release. With three
    // messages only index 1 is checked.
    for (size_t i = 1; i + 1 < keys.size(); ++i) {
        EXPECT_EQ(keys[i].message, WM_KEYDOWN);
        EXPECT_EQ(keys[i].wParam, static_cast<WPARAM>(VK_UP));
        EXPECT_NE(keys[i].lParam & (LPARAM{1} << 30), 0);
    }
    EXPECT_EQ(keys.back().message, WM_KEYUP);
}

TEST_F(RealWindow, CloseRequestBecomesWmCloseWhichDefWindowProcTurnsIntoDestruction) {
    const HWND hwnd = MakeWindow("Close");
    ShowWindow(hwnd, SW_SHOW);
    const Window x_window = XWindowNamed("Close");
    ASSERT_NE(x_window, static_cast<Window>(None));
    received.clear();

    test_support::SendCloseRequest(display_, x_window);
    const std::vector<MSG> taken =
        PumpUntil([](const std::vector<MSG>& so_far) { return Contains(so_far, WM_CLOSE); }, 2000);
    ASSERT_TRUE(Contains(taken, WM_CLOSE));
    EXPECT_EQ(taken.back().hwnd, hwnd);
    // The WM_DESTROY follows from DefWindowProcA, which RecordingProc calls for WM_CLOSE. An exact
    // match also shows that the window is destroyed only once.
    EXPECT_EQ(ReceivedNumbers(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(GetDC(hwnd), nullptr) << "the window is gone";
    EXPECT_EQ(test_support::WaitForWindow(display_, "Close", 0ms, test_support::MapState::any), std::nullopt);

    received.clear();
    // The old WM_CLOSE still carries the handle of the destroyed window. Dispatching it again must
    // not reach RecordingProc.
    DispatchMessageA(&taken.back());
    EXPECT_TRUE(received.empty()) << "messages for a destroyed window are dropped";
}

TEST_F(RealWindow, SizeChangesAndMinimisingBecomeWmSize) {
    const HWND hwnd = MakeWindow("Sizes");
    ShowWindow(hwnd, SW_SHOW);
    const Window x_window = XWindowNamed("Sizes");
    ASSERT_NE(x_window, static_cast<Window>(None));
    // Events from the first showing are taken now, so that `next_size` below reports the resize
    // and not something older.
    PumpFor(200);
    const auto next_size = [] {
        const std::vector<MSG> taken =
            PumpUntil([](const std::vector<MSG>& so_far) { return Contains(so_far, WM_SIZE); }, 2000);
        // On a timeout this is the last unrelated message, or a zeroed one if none came; the
        // callers' check of `message` catches both.
        return taken.empty() ? MSG{} : taken.back();
    };

    XResizeWindow(display_, x_window, 640, 480);
    // Xlib buffers requests. Nothing else uses this connection while the pump runs, so without the
    // flush the resize might never reach the server.
    XFlush(display_);
    MSG size = next_size();
    EXPECT_EQ(size.message, WM_SIZE);
    EXPECT_EQ(size.hwnd, hwnd);
    EXPECT_EQ(size.wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // The width is in the low word and the height in the high word: 640 and 480 pack to
    // 0x01E00280.
    EXPECT_EQ(size.lParam, MAKELPARAM(640, 480));

    // No window manager runs here to iconify the window, so the events it would cause are put in SDL's queue.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(linux_layer::LayerWindowOf(hwnd)->sdl_window);
    event.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&event);
    size = next_size();
    EXPECT_EQ(size.message, WM_SIZE);
    EXPECT_EQ(size.wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(size.lParam, 0);

    // The same event is sent again with only its kind changed. The restored window must report 640
    // x 480, the size it had before minimising, not the size it was created with.
    event.window.event = SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&event);
    size = next_size();
    EXPECT_EQ(size.message, WM_SIZE);
    EXPECT_EQ(size.wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(size.lParam, MAKELPARAM(640, 480));
}

TEST_F(RealWindow, TimerTicksOncePerPeriodAndOnlyWhenNothingElseWaits) {
    const HWND hwnd = MakeWindow("Timer");
    MSG message{};
    // Empties the queue, because any message still waiting would be returned ahead of the timer
    // and upset the checks below.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ASSERT_EQ(SetTimer(hwnd, 7, 100, nullptr), 7u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "not due yet";

    // Longer than the 100 ms period, so the timer is already due when the quit message is posted,
    // and yet it must come second.
    SleepMs(150);
    PostQuitMessage(5);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT) << "the due timer waits while another message does";
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(message.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.hwnd, hwnd);
    EXPECT_EQ(message.wParam, 7u);
    // The subtraction is unsigned, so it stays right even if the tick count wraps to zero between
    // the two readings.
    EXPECT_LE(GetTickCount() - message.time, 100u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    // At least three periods pass without a look at the queue, but they must give a single
    // WM_TIMER.
    SleepMs(350);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "periods that passed unseen tick once";

    ASSERT_TRUE(DestroyWindow(hwnd));
    // Long enough for another tick, so a timer that outlived its window would show up.
    SleepMs(150);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "the timer ends with its window";
}

TEST_F(RealWindow, MessageBoxGoesToStandardErrorAndWaitsUntilDismissed) {
    // Written by the user thread and read here only after `join`, which is what makes a plain bool
    // sufficient.
    bool box_seen = false;
    // The user's connection is opened before the box: SDL shows the box from a forked child, and a
    // fork while another thread is inside XOpenDisplay leaves the child blocked on Xlib's lock.
    Display* const display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::thread user([&] {
        const Window box = test_support::WaitForWindow(display, "Layer test box", 10s, test_support::MapState::any).value_or(None);
        box_seen = box != None;
        // Input focus can go only to a window that is on the screen.
        XWindowAttributes attributes{};
        for (int attempt = 0; box_seen && attempt < 200; ++attempt) {
            if (XGetWindowAttributes(display, box, &attributes) != 0 && attributes.map_state == IsViewable) break;
            SleepMs(20);
        }
        // The user presses Return on the box until it has gone.
        for (int attempt = 0;
             box_seen && attempt < 30 && test_support::WaitForWindow(display, "Layer test box", 0ms, test_support::MapState::any);
             ++attempt) {
            XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
            test_support::PressKey(display, XK_Return);
            test_support::ReleaseKey(display, XK_Return);
            SleepMs(300);
        }
    });
    testing::internal::CaptureStderr();
    // This blocks until the box is dismissed, so the thread that presses Return has to be running
    // already.
    const int answer = MessageBoxA(nullptr, "Unable to create window!", "Layer test box", MB_OK | MB_ICONERROR);
    const std::string written = testing::internal::GetCapturedStderr();
    user.join();
    XCloseDisplay(display);
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(box_seen);
    EXPECT_EQ(written, "Layer test box\nUnable to create window!\n");
}

// Another client destroys the window while the program draws into it: no X error ends the
// process, and the window is asked to close, as a close request would.
TEST_F(RealWindow, WindowDestroyedByAnotherClientIsAskedToClose) {
    const HWND hwnd = MakeRenderWindow("Destroyed");
    PumpFor(200);
    const Window x_window = XWindowNamed("Destroyed");
    ASSERT_NE(x_window, static_cast<Window>(None));
    received.clear();
    test_support::DestroyOthersWindow(display_, x_window);

    const HDC dc = GetDC(hwnd);
    std::vector<MSG> taken;
    // The layer may learn of the loss only after some frames. Up to 40 rounds of at most 50 ms
    // allow about 2 s, and until WM_CLOSE arrives, swapping and setting the title must go on
    // succeeding.
    for (int frame = 0; frame < 40 && !Contains(taken, WM_CLOSE); ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(SwapBuffers(dc));
        EXPECT_TRUE(SetWindowTextA(hwnd, "Destroyed   [60 FPS]"));
        const std::vector<MSG> more =
            PumpUntil([](const std::vector<MSG>& so_far) { return Contains(so_far, WM_CLOSE); }, 50);
        taken.insert(taken.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(Contains(taken, WM_CLOSE));
    EXPECT_EQ(taken.back().hwnd, hwnd);
    EXPECT_EQ(GetDC(hwnd), nullptr) << "DefWindowProcA destroyed the window on WM_CLOSE";
}

// Another client unmaps the window and maps it again, as a window manager does when it minimises
// and restores it: the window lives on, is told it was minimised and restored, and draws again.
TEST_F(RealWindow, WindowUnmappedAndMappedByAnotherClientLivesOn) {
    const HWND hwnd = MakeRenderWindow("Unmapped");
    PumpFor(200);
    const Window x_window = XWindowNamed("Unmapped");
    ASSERT_NE(x_window, static_cast<Window>(None));
    XUnmapWindow(display_, x_window);
    // Makes sure the server has carried out the unmapping before the messages it causes are
    // collected.
    XSync(display_, False);
    const std::vector<MSG> hidden = PumpFor(300);
    XMapWindow(display_, x_window);
    XSync(display_, False);

    const HDC dc = GetDC(hwnd);
    std::vector<MSG> shown;
    // All 20 frames are drawn with no early end, since a WM_CLOSE that came late would also be
    // wrong.
    for (int frame = 0; frame < 20; ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(SwapBuffers(dc));
        const std::vector<MSG> more = PumpFor(20);
        shown.insert(shown.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(Contains(hidden, WM_CLOSE) || Contains(shown, WM_CLOSE)) << "an unmapped window is not a closed one";
    // The same device context as before shows that the window was kept, not destroyed and
    // replaced.
    EXPECT_EQ(GetDC(hwnd), dc) << "the window lives";
    ASSERT_TRUE(Contains(hidden, WM_SIZE));
    EXPECT_EQ(hidden.back().wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    ASSERT_TRUE(Contains(shown, WM_SIZE));
    EXPECT_EQ(shown.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(shown.back().lParam, MAKELPARAM(800, 600));
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, x_window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
}

// Runs in a child process on an X server of its own, which goes away under the window: the window
// is asked to close, and the program's teardown runs to its end.
[[noreturn]] void LoseTheXServer() {
    // A server of its own, because stopping the shared one would take the display away from the
    // other tests.
    test_support::Xvfb server{test_support::XvfbOptions{}};
    // Set before the first window is made, so that the layer connects to this server and not to
    // the inherited display.
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = kClassName;
    RegisterClassA(&window_class);
    const HWND hwnd =
        CreateWindowExA(kExStyle, kClassName, "Lost", kStyle, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    const HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR descriptor = ProgramPixelFormat();
    SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor);
    const HGLRC context = wglCreateContext(dc);
    wglMakeCurrent(dc, context);
    ShowWindow(hwnd, SW_SHOW);
    PumpFor(200);
    server.Stop();
    bool closed = false;
    // Drawing goes on against the dead server for up to 100 frames of about 20 ms, as a program
    // would that has not yet noticed the loss.
    for (int frame = 0; frame < 100 && !closed; ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(dc);
        closed = Contains(PumpFor(20), WM_CLOSE);
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    DestroyWindow(hwnd);
    UnregisterClassA(kClassName, nullptr);
    // Written only after the teardown calls, so "closed" proves both that WM_CLOSE came and that
    // releasing the context and window did not end the process.
    std::fprintf(stderr, closed ? "closed\n" : "no WM_CLOSE\n");
    std::_Exit(0);
}

TEST(LostXServer, WindowIsAskedToCloseAndTheProcessLives) {
    // In this style the child starts the test program afresh instead of continuing from a fork, so
    // it inherits no X connection or threads from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so an Xlib error message on standard error fails the
    // test as well.
    EXPECT_EXIT(LoseTheXServer(), testing::ExitedWithCode(0), "^closed\n$");
}

// Runs in a child process on an X server of its own with a window manager: the window is
// 800 x 600 outside, its frame where CreateWindowExA asked, and WM_SIZE says what is inside.
[[noreturn]] void ShowUnderAWindowManager() {
    test_support::Xvfb server{test_support::XvfbOptions{}};
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char log_pattern[] = "/tmp/window-manager-XXXXXX";
    const std::string log_dir = mkdtemp(log_pattern);
    // Started before the window exists, so the manager is there to frame it when it is first
    // shown.
    test_support::Child manager = test_support::StartWindowManager(server.DisplayName(), log_dir);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = kClassName;
    RegisterClassA(&window_class);
    const HWND hwnd = CreateWindowExA(kExStyle, kClassName, "Framed", kStyle, 0, 0, 800, 600, nullptr, nullptr,
                                      nullptr, nullptr);
    received.clear();
    ShowWindow(hwnd, SW_SHOW);
    // Copied before PumpFor runs, because later messages would be added to `received`. Only what
    // ShowWindow itself sent is judged.
    const std::vector<UINT> sent = ReceivedNumbers();
    const LPARAM size = received.empty() ? 0 : received.front().lParam;
    PumpFor(300);

    Display* display = XOpenDisplay(nullptr);
    const Window x_window = linux_layer::LayerWindowOf(hwnd)->x_window;
    const test_support::FrameExtents frame = test_support::FrameExtentsOf(display, x_window).value_or(test_support::FrameExtents{});
    const test_support::Rect outer = test_support::OuterGeometry(display, x_window);
    const test_support::Rect inner = test_support::InnerGeometry(display, x_window);
    // The client area is what the frame leaves of the outer size. With, say, 5 pixels left, right
    // and below and 25 on top, it is 790 x 570.
    const int width = 800 - frame.left - frame.right;
    const int height = 600 - frame.top - frame.bottom;
    // Without this check a window that got no frame at all would pass, since 800 x 600 less
    // nothing matches every other comparison.
    const bool framed = frame.top > 0;
    const bool as_asked = sent == std::vector<UINT>{WM_SIZE} && size == MAKELPARAM(width, height) &&
                          outer == (test_support::Rect{0, 0, 800, 600}) && inner == (test_support::Rect{frame.left, frame.top, width, height});
    // The measured numbers are printed along with the verdict. The test matches only the start of
    // the line, so a failure shows what was really measured.
    std::fprintf(stderr, "%s: frame %d %d %d %d, WM_SIZE %d x %d, outer %s, client %s\n",
                 framed && as_asked ? "framed as asked" : "wrong", frame.left, frame.right, frame.top, frame.bottom,
                 LOWORD(size), HIWORD(size), test_support::ToString(outer).c_str(), test_support::ToString(inner).c_str());
    XCloseDisplay(display);
    DestroyWindow(hwnd);
    test_support::Stop(manager);
    std::filesystem::remove_all(log_dir);
    std::_Exit(0);
}

TEST(WindowManager, WindowIsItsOuterSizeAndTheClientAreaWhatTheFrameLeaves) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowUnderAWindowManager(), testing::ExitedWithCode(0), "^framed as asked: ");
}

// Runs in a child process: the window cannot be made, and the box reaches standard error only.
[[noreturn]] void CreateWindowAndReport(const char* display, const char* video_driver) {
    if (display != nullptr) {
        setenv("DISPLAY", display, 1);
    } else {
        unsetenv("DISPLAY");
    }
    // Otherwise SDL could find a Wayland session and show the window there, whatever DISPLAY says.
    unsetenv("WAYLAND_DISPLAY");
    if (video_driver != nullptr) setenv("SDL_VIDEODRIVER", video_driver, 1);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = kClassName;
    RegisterClassA(&window_class);
    const HWND hwnd = CreateWindowExA(kExStyle, kClassName, "Unseen", kStyle, 0, 0, 800, 600, nullptr, nullptr,
                                      nullptr, nullptr);
    // Exit code 1 tells the parent that a window was made where none could be seen. The expected
    // way out is code 0 after the box.
    if (hwnd != nullptr) std::_Exit(1);
    MessageBoxA(nullptr, "Unable to create window!", "Error", MB_OK | MB_ICONERROR);
    std::_Exit(0);
}

// How the child's surroundings are set up. `keep_display` takes precedence over `display`; when
// neither gives a display, DISPLAY is removed. A null `video_driver` leaves SDL's choice of driver
// alone.
struct UnseenCase {
    const char* name;
    bool keep_display;
    const char* display;
    const char* video_driver;
};

// GoogleTest finds this overload by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const UnseenCase& c, std::ostream* out) { *out << c.name; }

class NoVisibleDisplay : public testing::TestWithParam<UnseenCase> {};

TEST_P(NoVisibleDisplay, CreateWindowExAReturnsNullAtOnce) {
    const UnseenCase& c = GetParam();
    // Needed before DISPLAY is read below: the case that keeps the display must have a working
    // server, so that only the chosen driver can be the reason for the refusal.
    test_support::EnsureXServer();
    const std::string display = c.keep_display ? std::getenv("DISPLAY") : (c.display != nullptr ? c.display : "");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto start = std::chrono::steady_clock::now();
    // This pattern is not anchored, so other lines on standard error, such as a library's own
    // warnings, do not fail the test.
    EXPECT_EXIT(CreateWindowAndReport(display.empty() ? nullptr : display.c_str(), c.video_driver),
                testing::ExitedWithCode(0), "Error\nUnable to create window!\n");
    // The time includes starting the child, so the limit is generous. It catches a layer that
    // keeps waiting for a display instead of giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

const UnseenCase kUnseenCases[] = {
    {"no_display", false, nullptr, nullptr},
    {"display_nobody_serves", false, ":9999", nullptr},
    {"driver_that_shows_nothing", true, nullptr, "offscreen"},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Layer, NoVisibleDisplay, testing::ValuesIn(kUnseenCases),
                         [](const testing::TestParamInfo<UnseenCase>& info) { return std::string(info.param.name); });

}  // namespace
