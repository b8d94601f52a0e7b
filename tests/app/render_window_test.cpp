// CreateRenderWindow and DestroyRenderWindow against the recording fake: what is made, in which
// order and with which records; for each failing step, the boxes in order and what was released.
#include <algorithm>
#include <cstring>

#include "app/render_window.h"
#include "app_test_support.h"
#include "platform/fake/fake_gl.h"

namespace {

// The text expected for the descriptor handed to both ChoosePixelFormat and SetPixelFormat. Its
// fifth field is the colour depth, so it matches only a window that was asked for with 32 colour
// bits.
const char kDescriptorText[] =
    "{40, 1, 0x25, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0x0, 0x0, 0x0}";

// The filter for everything teardown calls, plus the boxes. Creation calls wglMakeCurrent too, so
// a trace read from its start can hold that line as well; tests that want teardown alone pass a
// mark taken after creation.
const std::initializer_list<std::string_view> kTeardownAndBoxes = {
    "wglMakeCurrent", "wglDeleteContext", "ReleaseDC", "DestroyWindow", "UnregisterClassA", "MessageBoxA"};

class RenderWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        TakeModuleHandle();
    }
};

// Each line holds every field of the records its call is passed, so the window class and the pixel
// format descriptor are checked with it; that the class's procedure is WindowProc shows in the
// view that the size message sets (ViewIsForTheOuterSizeWhenCreationReturns).
TEST_F(RenderWindowTest, MakesClassWindowPixelFormatAndContextInOrder) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, 32));

    // Each result must travel on to the calls that need it: module1 into the class and the window,
    // hwnd1 into GetDC, format 7 into SetPixelFormat, and hglrc1 into wglMakeCurrent. Timer 1 with
    // its period of 1000 ms is the one whose ticks WindowProc turns into the frame-rate caption.
    const std::vector<std::string> expected = {
        "GetModuleHandleA(NULL) -> module1",
        "LoadCursorA(NULL, IDC_ARROW) -> cursor1",
        "RegisterClassA({0x23, wndproc1, 0, 0, module1, NULL, cursor1, NULL, NULL, \"OpenGL\"}) -> 0xC000",
        "CreateWindowExA(0x40100, \"OpenGL\", \"Cell Shading\", 0x6CF0000, 0, 0, 800, 600, NULL, NULL, module1, NULL)"
        " -> hwnd1",
        "GetDC(hwnd1) -> hdc1",
        std::string("ChoosePixelFormat(hdc1, ") + kDescriptorText + ") -> 7",
        std::string("SetPixelFormat(hdc1, 7, ") + kDescriptorText + ") -> TRUE",
        "wglCreateContext(hdc1) -> hglrc1",
        "wglMakeCurrent(hdc1, hglrc1) -> TRUE",
        "SetTimer(hwnd1, 1, 1000, NULL) -> 1",
        "ShowWindow(hwnd1, SW_SHOW) -> FALSE",
        "SetForegroundWindow(hwnd1) -> TRUE",
        "SetFocus(hwnd1) -> NULL",
    };
    EXPECT_EQ(CallsSince(1, {"GetModuleHandleA", "LoadCursorA", "RegisterClassA", "CreateWindowExA", "GetDC",
                             "ChoosePixelFormat", "SetPixelFormat", "wglCreateContext", "wglMakeCurrent", "SetTimer",
                             "ShowWindow", "SetForegroundWindow", "SetFocus"}),
              expected);
    EXPECT_TRUE(fake::CallsTo({"MessageBoxA"}).empty());
}

// The descriptor holds its colour depth in a single byte, so a request of 0x118 (280) arrives as
// 0x18 (24). The check reads the recorded descriptor itself, not its text in the trace.
TEST_F(RenderWindowTest, ColourDepthIsTheLowByteOfColourBits) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, 0x118));
    EXPECT_EQ(fake::DescriptorsPassedTo("ChoosePixelFormat").at(0).cColorBits, 0x18);
}

// Showing the window sends its client size; CreateRenderWindow then sets the view for the
// requested outer size, with the rendering context current for both. The order of the other
// creation steps is the test above's.
TEST_F(RenderWindowTest, ViewIsForTheOuterSizeWhenCreationReturns) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, 32));

    // The size message packs the client size into lParam: 0x23D0318 has the low half 0x318 = 792
    // for the width and the high half 0x23D = 573 for the height. The second view uses the
    // requested 800 by 600 instead, which gives the ratio 1.333. It must come after ShowWindow, or
    // the client size would be the one left in force.
    const std::vector<std::string> expected = {
        "wglMakeCurrent(hdc1, hglrc1) -> TRUE",
        "send(hwnd1, WM_SIZE, 0x0, 0x23D0318)",
        "glViewport(0, 0, 792, 573)",
        "gluPerspective(45, " + fake::Number(792.0 / 573.0) + ", 1, 100)",
        "ShowWindow(hwnd1, SW_SHOW) -> FALSE",
        "glViewport(0, 0, 800, 600)",
        "gluPerspective(45, 1.3333333333333333, 1, 100)",
    };
    // The filter on "send" also lets through the WM_CREATE message, which says nothing about the
    // view, so that line is dropped before the comparison.
    std::vector<std::string> view_calls;
    for (const std::string& line :
         CallsSince(0, {"send", "wglMakeCurrent", "glViewport", "gluPerspective", "ShowWindow"}))
        if (line.find("WM_CREATE") == std::string::npos) view_calls.push_back(line);
    EXPECT_EQ(view_calls, expected);
    // Setting the perspective works on the projection matrix. The modelview matrix must be
    // selected again on return, or later model transforms would be multiplied into the projection.
    EXPECT_EQ(fake::MatrixMode(), static_cast<GLenum>(GL_MODELVIEW));
}

// One creation step made to fail, with the filtered trace that must follow, line for line.
struct CreationFailure {
    // Also serves as the test name's suffix, so it must be unique within the table and hold only
    // characters that GoogleTest allows in names.
    const char* failing_call;
    std::vector<std::string> teardown_and_boxes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the call's name when a
// case fails, instead of the bytes of the struct.
void PrintTo(const CreationFailure& failure, std::ostream* out) { *out << failure.failing_call; }

class CreationFailureTest : public RenderWindowTest, public ::testing::WithParamInterface<CreationFailure> {};

// Before a rendering context exists, the teardown's release and delete of no context fail, as
// on Windows, and their boxes come first.
const CreationFailure kCreationFailures[] = {
    {"RegisterClassA", {Box("Failed to register the window class!")}},
    {"CreateWindowExA",
     {"wglMakeCurrent(NULL, NULL) -> FALSE", Box("Release of DC and RC failed!"), "wglDeleteContext(NULL) -> FALSE",
      Box("Release of rendering context failed!"), "UnregisterClassA(\"OpenGL\", module1) -> TRUE",
      Box("Unable to create window!")}},
    {"GetDC",
     {"wglMakeCurrent(NULL, NULL) -> FALSE", Box("Release of DC and RC failed!"), "wglDeleteContext(NULL) -> FALSE",
      Box("Release of rendering context failed!"), "DestroyWindow(hwnd1) -> TRUE",
      "UnregisterClassA(\"OpenGL\", module1) -> TRUE", Box("Unable to get a device context!")}},
    {"ChoosePixelFormat",
     {"wglMakeCurrent(hdc1, NULL) -> FALSE", Box("Release of DC and RC failed!"), "wglDeleteContext(NULL) -> FALSE",
      Box("Release of rendering context failed!"), "ReleaseDC(hwnd1, hdc1) -> 1", "DestroyWindow(hwnd1) -> TRUE",
      "UnregisterClassA(\"OpenGL\", module1) -> TRUE", Box("Unable to find a suitable pixel format")}},
    {"SetPixelFormat",
     {"wglMakeCurrent(hdc1, NULL) -> FALSE", Box("Release of DC and RC failed!"), "wglDeleteContext(NULL) -> FALSE",
      Box("Release of rendering context failed!"), "ReleaseDC(hwnd1, hdc1) -> 1", "DestroyWindow(hwnd1) -> TRUE",
      "UnregisterClassA(\"OpenGL\", module1) -> TRUE", Box("Unable to set the pixel format")}},
    {"wglCreateContext",
     {"wglMakeCurrent(hdc1, NULL) -> FALSE", Box("Release of DC and RC failed!"), "wglDeleteContext(NULL) -> FALSE",
      Box("Release of rendering context failed!"), "ReleaseDC(hwnd1, hdc1) -> 1", "DestroyWindow(hwnd1) -> TRUE",
      "UnregisterClassA(\"OpenGL\", module1) -> TRUE", Box("Unable to create an OpenGL rendering context")}},
    {"wglMakeCurrent",
     {"wglMakeCurrent(hdc1, hglrc1) -> FALSE", "wglMakeCurrent(hdc1, NULL) -> FALSE",
      Box("Release of DC and RC failed!"), "wglDeleteContext(hglrc1) -> TRUE", "ReleaseDC(hwnd1, hdc1) -> 1",
      "DestroyWindow(hwnd1) -> TRUE", "UnregisterClassA(\"OpenGL\", module1) -> TRUE",
      Box("Unable to activate OpenGL rendering context")}},
};

TEST_P(CreationFailureTest, TearsDownWhatWasMadeThenShowsTheBoxAndFails) {
    // The fault hits the first call of that name. In the wglMakeCurrent row that is creation's own
    // call; the FALSE from teardown's second call follows from no context being current.
    fake::FailCall(GetParam().failing_call, 1, ERROR_INVALID_PARAMETER);

    EXPECT_FALSE(CreateRenderWindow(800, 600, 32));

    // The whole trace is filtered and compared exactly, so an extra call fails as well. The
    // RegisterClassA row, for example, expects its box and no teardown call at all.
    EXPECT_EQ(fake::CallsTo(kTeardownAndBoxes), GetParam().teardown_and_boxes);
    // The trace shows which calls were made; these checks ask the fake what still exists, so a
    // release with the wrong handle would be noticed here.
    EXPECT_EQ(fake::RegisteredClass("OpenGL"), nullptr);
    EXPECT_EQ(fake::WindowCount(), 0);
    EXPECT_EQ(fake::ContextCount(), 0);
    EXPECT_EQ(fake::CurrentContext(), nullptr);
    // These calls belong to the steps after wglMakeCurrent, the last step that the table makes
    // fail, so no row may reach them.
    EXPECT_TRUE(fake::CallsTo({"SetTimer", "ShowWindow", "glViewport", "glClearColor"}).empty());
}

INSTANTIATE_TEST_SUITE_P(EachStep, CreationFailureTest, ::testing::ValuesIn(kCreationFailures),
                         [](const auto& info) { return std::string(info.param.failing_call); });

TEST_F(RenderWindowTest, NormalTeardownReleasesEverythingWithoutABox) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, 32));
    // The copy is taken before teardown so that the handles can be compared with their values from
    // creation.
    const RenderWindow made = render_window;
    // The mark keeps creation's wglMakeCurrent(hdc1, hglrc1) out of the expected list, which
    // starts with the release.
    const size_t mark = fake::Trace().size();

    DestroyRenderWindow();

    const std::vector<std::string> expected = {
        "wglMakeCurrent(hdc1, NULL) -> TRUE", "wglDeleteContext(hglrc1) -> TRUE", "ReleaseDC(hwnd1, hdc1) -> 1",
        "DestroyWindow(hwnd1) -> TRUE", "UnregisterClassA(\"OpenGL\", module1) -> TRUE"};
    EXPECT_EQ(CallsSince(mark, kTeardownAndBoxes), expected);
    // Released handles keep their values.
    EXPECT_EQ(std::memcmp(&render_window, &made, sizeof made), 0);
}

// One teardown step made to fail, the boxes it leads to, and for each handle whether it is null
// afterwards.
struct TeardownFailure {
    const char* failing_call;
    // Counted over the whole test and not from the moment the fault is set. Creation has already
    // called wglMakeCurrent once, so teardown's call is number 2, while the other steps are first
    // called by teardown and use 1.
    int nth;
    std::vector<std::string> boxes;
    // True for a failed DestroyWindow as well as a failed UnregisterClassA, because the first
    // brings the second with it.
    bool nulls_instance;
    bool nulls_window;
    bool nulls_device_context;
    bool nulls_rendering_context;
};

void PrintTo(const TeardownFailure& failure, std::ostream* out) { *out << failure.failing_call; }

class TeardownFailureTest : public RenderWindowTest, public ::testing::WithParamInterface<TeardownFailure> {};

// A window that cannot be destroyed keeps its class registered, as on Windows, so that failure
// brings the unregister failure with it.
const TeardownFailure kTeardownFailures[] = {
    {"wglMakeCurrent", 2, {Box("Release of DC and RC failed!")}, false, false, false, false},
    {"wglDeleteContext", 1, {Box("Release of rendering context failed!")}, false, false, false, true},
    {"ReleaseDC", 1, {Box("Release of device context failed!")}, false, false, true, false},
    {"DestroyWindow", 1, {Box("Unable to destroy window!"), Box("Unable to unregister window class!")}, true, true,
     false, false},
    {"UnregisterClassA", 1, {Box("Unable to unregister window class!")}, true, false, false, false},
};

TEST_P(TeardownFailureTest, ShowsTheBoxNullsTheHandleAndRunsTheLaterSteps) {
    const TeardownFailure& failure = GetParam();
    ASSERT_TRUE(CreateRenderWindow(800, 600, 32));
    const RenderWindow made = render_window;
    // Set after creation has succeeded, so the fault meets a complete window with all four handles
    // filled in.
    fake::FailCall(failure.failing_call, failure.nth, ERROR_INVALID_PARAMETER);
    const size_t mark = fake::Trace().size();

    DestroyRenderWindow();

    // Every step still runs once; their order is NormalTeardownReleasesEverythingWithoutABox's.
    for (const char* step : {"wglMakeCurrent", "wglDeleteContext", "ReleaseDC", "DestroyWindow", "UnregisterClassA"})
        EXPECT_EQ(CallsSince(mark, {step}).size(), 1u) << step;
    EXPECT_EQ(CallsSince(mark, {"MessageBoxA"}), failure.boxes);
    // A false flag demands the exact old value, not just any handle that is not null. A failed
    // wglMakeCurrent, for example, leaves all four as they were.
    EXPECT_EQ(render_window.instance, failure.nulls_instance ? nullptr : made.instance);
    EXPECT_EQ(render_window.window, failure.nulls_window ? nullptr : made.window);
    EXPECT_EQ(render_window.device_context, failure.nulls_device_context ? nullptr : made.device_context);
    EXPECT_EQ(render_window.rendering_context, failure.nulls_rendering_context ? nullptr : made.rendering_context);
}

INSTANTIATE_TEST_SUITE_P(EachStep, TeardownFailureTest, ::testing::ValuesIn(kTeardownFailures),
                         [](const auto& info) { return std::string(info.param.failing_call); });

// Each box follows the call that failed, before the next step.
TEST_F(RenderWindowTest, TeardownBoxFollowsItsFailedStep) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, 32));
    // Two separate steps fail in one teardown, which shows that the first failure does not stop
    // the second from being tried and reported.
    fake::FailCall("wglDeleteContext", 1, ERROR_INVALID_HANDLE);
    fake::FailCall("ReleaseDC", 1, ERROR_INVALID_HANDLE);
    const size_t mark = fake::Trace().size();

    DestroyRenderWindow();

    const std::vector<std::string> calls = CallsSince(mark, kTeardownAndBoxes);
    // Gives the entry right after the first match. A line that is missing or last gives
    // "(nothing)", so the end iterator is never read and the failed comparison stays readable.
    // Since calls is already filtered, "after" means the next teardown call or box.
    auto line_after = [&](const std::string& line) {
        const auto at = std::find(calls.begin(), calls.end(), line);
        return at == calls.end() || at + 1 == calls.end() ? std::string("(nothing)") : *(at + 1);
    };
    EXPECT_EQ(line_after("wglDeleteContext(hglrc1) -> FALSE"), Box("Release of rendering context failed!"));
    EXPECT_EQ(line_after("ReleaseDC(hwnd1, hdc1) -> 0"), Box("Release of device context failed!"));
    EXPECT_EQ(CallsSince(mark, {"MessageBoxA"}).size(), 2u);
}

}  // namespace
