// The main loop against the recording fake, with scripted message queues and clock: how it ends,
// that every waiting message is handled before a frame, and the frame clock's arithmetic.
#include "app/main_loop.h"

#include <cstdint>
#include <limits>

#include "app_test_support.h"

namespace {

// Runs the main loop on a scripted message queue and clock, then checks the calls the fake
// recorded and the program-wide state. A script has to be complete before RunProgram, which comes
// back only when the loop has ended; input meant for a later moment is posted from AtSwap
// callbacks. Each script that should finish therefore includes a quit, a close or an Escape. The
// parameterised suites feed tables of endings and tick sequences through one test body each.
class MainLoopTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        TakeModuleHandle();
    }
};

struct LoopEnding {
    const char* name;
    bool for_thread;  // posted with no window, as by PostThreadMessageA
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int frames;
    std::vector<std::string> dispatched;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const LoopEnding& ending, std::ostream* out) { *out << ending.name; }

class LoopEndingTest : public MainLoopTest, public ::testing::WithParamInterface<LoopEnding> {};

// A quit or close ends the loop before anything is drawn, while Escape takes effect only after the
// next frame, hence its single swap. Translating the Escape key-down also queues a WM_CHAR, which
// gives that case two dispatches.
const LoopEnding kLoopEndings[] = {
    {"QuitForThread", true, WM_QUIT, 0, 0, 0, {}},
    {"QuitForWindow", false, WM_QUIT, 0, 0, 0, {}},
    {"Close", false, WM_CLOSE, 0, 0, 0, {"DispatchMessageA({hwnd1, WM_CLOSE, 0x0, 0x0}) -> 0"}},
    {"Escape",
     false,
     WM_KEYDOWN,
     VK_ESCAPE,
     kKeyPressed,
     1,
     {"DispatchMessageA({hwnd1, WM_KEYDOWN, 0x1B, 0x1}) -> 0", "DispatchMessageA({hwnd1, WM_CHAR, 0x1B, 0x1}) -> 0"}},
};

TEST_P(LoopEndingTest, EndsWithOneTeardown) {
    const LoopEnding& ending = GetParam();
    if (ending.for_thread)
        fake::PostThread(ending.message, ending.wParam, ending.lParam);
    else
        fake::Post(ending.message, ending.wParam, ending.lParam);

    RunProgram();

    // The quit message is neither translated nor dispatched.
    EXPECT_EQ(fake::CallsTo({"DispatchMessageA"}), ending.dispatched);
    EXPECT_EQ(fake::CallCount("TranslateMessage"), static_cast<int>(ending.dispatched.size()));
    EXPECT_EQ(fake::CallCount("SwapBuffers"), ending.frames);
    EXPECT_EQ(frame_clock.frame_count, ending.frames);
    EXPECT_EQ(fake::CallCount("DestroyWindow"), 1);
    EXPECT_EQ(fake::CallCount("UnregisterClassA"), 1);
    EXPECT_EQ(fake::CallCount("wglDeleteContext"), 1);
    EXPECT_TRUE(fake::CallsTo({"MessageBoxA"}).empty());
    // The window lives until the loop has ended.
    const std::vector<std::string>& trace = fake::Trace();
    size_t last_peek = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (FunctionOf(trace[i]) == "PeekMessageA") last_peek = i;
    const size_t destroy = IndexOf("DestroyWindow(hwnd1) -> TRUE");
    // Checked first because an index past the end of the trace would also satisfy the comparison
    // with last_peek.
    EXPECT_LT(destroy, trace.size());
    EXPECT_GT(destroy, last_peek);
}

INSTANTIATE_TEST_SUITE_P(EachWay, LoopEndingTest, ::testing::ValuesIn(kLoopEndings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainLoopTest, EscapeEndsTheLoopRightAfterItsFrameWithoutApplyingBindings) {
    // Space is down together with Escape, so a loop that applied the bindings before leaving would
    // switch rotation on.
    fake::Post(WM_KEYDOWN, VK_SPACE, kKeyPressed);
    fake::Post(WM_KEYDOWN, VK_ESCAPE, kKeyPressed);
    fake::AtSwap(1, [] { fake::Post(WM_KEYDOWN, 'A', kKeyPressed); });

    RunProgram();

    EXPECT_EQ(fake::CallCount("SwapBuffers"), 1);
    EXPECT_EQ(fake::CallsTo({"glClear"}).size(), 1u);
    EXPECT_FALSE(render_options.rotation_enabled);
    EXPECT_TRUE(key_table.keys[VK_SPACE]);
    // Messages still waiting when the loop ends are not handled.
    EXPECT_EQ(fake::QueuedMessageCount(), 1);
    EXPECT_FALSE(key_table.keys['A']);
}

// Key-down and key-up handled in one batch, before a frame: the frame still acts on the press. For
// Escape the loop ends after that frame, without applying the bindings.
TEST_F(MainLoopTest, TapWithinOneBatchActsInTheNextFrame) {
    fake::Post(WM_KEYDOWN, VK_SPACE, kKeyPressed);
    fake::Post(WM_KEYUP, VK_SPACE, kKeyReleased);
    // Posted during the second swap, this tap is handled before frame 3 and ends the loop after
    // it, which makes three swaps.
    fake::AtSwap(2, [] {
        fake::Post(WM_KEYDOWN, VK_ESCAPE, kKeyPressed);
        fake::Post(WM_KEYUP, VK_ESCAPE, kKeyReleased);
    });
    // Reached only if the Escape tap is missed; the run then still ends, and the swap count shows
    // the failure.
    fake::AtSwap(5, [] { fake::Post(WM_CLOSE); });

    RunProgram();

    EXPECT_EQ(fake::CallCount("SwapBuffers"), 3);
    EXPECT_TRUE(render_options.rotation_enabled);
    EXPECT_FALSE(key_table.keys[VK_SPACE]);
    EXPECT_EQ(fake::CallCount("DestroyWindow"), 1);
}

TEST_F(MainLoopTest, DrawsOnlyWhenNoMessageWaits) {
    // Key-up and null messages produce no WM_CHAR, so each posted message accounts for exactly one
    // dispatch in the expected order.
    fake::Post(WM_KEYUP, 'A', kKeyReleased);
    fake::Post(WM_NULL);
    fake::Post(WM_KEYUP, 'B', kKeyReleased);
    fake::AtSwap(1, [] {
        fake::Post(WM_NULL);
        fake::Post(WM_NULL);
    });
    fake::AtSwap(2, [] { fake::Post(WM_CLOSE); });

    RunProgram();

    std::vector<std::string> order;
    for (const std::string& line : fake::CallsTo({"DispatchMessageA", "SwapBuffers"}))
        order.emplace_back(FunctionOf(line));
    const std::vector<std::string> expected = {"DispatchMessageA", "DispatchMessageA", "DispatchMessageA",
                                               "SwapBuffers",      "DispatchMessageA", "DispatchMessageA",
                                               "SwapBuffers",      "DispatchMessageA"};
    EXPECT_EQ(order, expected);
}

TEST_F(MainLoopTest, StartValuesAreSetBeforeTheLoop) {
    frame_clock.frame_count = 7;
    // Every field starts different from the value expected below, so none can pass by being left
    // alone. Likewise the count of 7 would end at 8 if it were not reset.
    render_options = {false, true, true, 9, 5.0f};
    fake::Post(WM_KEYDOWN, VK_ESCAPE, kKeyPressed);

    RunProgram();

    EXPECT_EQ(frame_clock.frame_count, 1);
    EXPECT_TRUE(render_options.outline_enabled);
    EXPECT_FALSE(render_options.outline_smoothing);
    EXPECT_FALSE(render_options.rotation_enabled);
    EXPECT_EQ(render_options.outline_width, 3);
    EXPECT_EQ(render_options.model_angle, 0.0f);
}

struct ClockCase {
    const char* name;
    DWORD clock_at_start;  // when the window and its timer are made
    std::vector<DWORD> ticks;  // the start tick, then one per frame
    std::vector<int32_t> smoothed_ms;  // after each frame
    std::vector<int32_t> frame_counts;
};

void PrintTo(const ClockCase& clock, std::ostream* out) { *out << clock.name; }

class FrameClockTest : public MainLoopTest, public ::testing::WithParamInterface<ClockCase> {};

// The smoothed time is half the sum of its last value and the time since the start tick, not since
// the previous frame: (0 + 100) / 2 = 50, then (50 + 116) / 2 = 83. An elapsed time of -3 gives
// -1, where an arithmetic shift would give -2. In the last case -1073741824 - 2147483648 wraps to
// 1073741824, whose half is 536870912.
const ClockCase kClockCases[] = {
    {"HalvesTheDistance", 1000, {1000, 1100, 1116}, {50, 83}, {1, 2}},
    {"DivisionTruncatesTowardZero", 1000, {1000, 997}, {-1}, {1}},
    {"TickCountWrapsPast2To32", 0xFFFFFF9Cu, {0xFFFFFF9Cu, 0, 16}, {50, 83}, {1, 2}},
    // 2^31 ms and more read as negative, and the sum wraps; the timer ticks in between.
    {"LongElapsedWraps", 0, {0, 0x80000000u, 0x80000000u}, {-1073741824, 536870912}, {1, 1}},
};

TEST_P(FrameClockTest, SmoothedTimeAndFrameCountAfterEachFrame) {
    const ClockCase& clock = GetParam();
    fake::SetClock(clock.clock_at_start);
    for (DWORD tick : clock.ticks) fake::QueueTicks({tick});
    std::vector<int32_t> smoothed_ms;
    std::vector<int32_t> frame_counts;
    const int frames = static_cast<int>(clock.smoothed_ms.size());
    for (int frame = 1; frame <= frames; ++frame) {
        // The clock is read from the swap callback, so the loop has to update it before the swap:
        // the first one already sees a count of 1.
        fake::AtSwap(frame, [&] {
            smoothed_ms.push_back(frame_clock.smoothed_ms);
            frame_counts.push_back(frame_clock.frame_count);
        });
    }
    // The last swap now has two callbacks, the recorder and this close, and both must run.
    fake::AtSwap(frames, [] { fake::Post(WM_CLOSE); });

    RunProgram();

    EXPECT_EQ(smoothed_ms, clock.smoothed_ms);
    EXPECT_EQ(frame_counts, clock.frame_counts);
    // One reading at the start and one per frame; an extra reading would shift the queued ticks
    // against the frames.
    EXPECT_EQ(fake::CallCount("GetTickCount"), frames + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameClockTest, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainLoopTest, FrameCountWrapsInsteadOfOverflowing) {
    frame_clock.frame_count = std::numeric_limits<int32_t>::max();
    fake::Post(WM_KEYDOWN, VK_ESCAPE, kKeyPressed);

    // Entered directly because RunProgram would first reset the count. The step from 2147483647
    // must give -2147483648, which a plain signed increment does not guarantee.
    RunMainLoop();

    EXPECT_EQ(frame_clock.frame_count, std::numeric_limits<int32_t>::min());
}

TEST_F(MainLoopTest, FailedWindowCreationDrawsNothingAndLeavesTheTeardownToCreation) {
    for (const char* failing_call : {"RegisterClassA", "CreateWindowExA"}) {
        SCOPED_TRACE(failing_call);
        // SetUp ran only once, so each round clears the fake and the program state itself and
        // takes the module handle again.
        fake::Reset();
        test_support::ResetProgramState();
        TakeModuleHandle();
        fake::FailCall(failing_call, 1, ERROR_INVALID_PARAMETER);
        // A failed registration leaves nothing to undo. Once the class is registered, creation
        // tears down after its own failure, and a count of exactly one shows that RunProgram does
        // not repeat it.
        const int teardowns = std::string_view(failing_call) == "RegisterClassA" ? 0 : 1;

        RunProgram();

        // The start tick is never read, so the loop was not entered at all.
        EXPECT_EQ(fake::CallCount("GetTickCount"), 0);
        EXPECT_EQ(fake::CallCount("PeekMessageA"), 0);
        EXPECT_TRUE(fake::CallsTo({"glClear"}).empty());
        EXPECT_EQ(fake::CallCount("SwapBuffers"), 0);
        EXPECT_EQ(fake::CallCount("UnregisterClassA"), teardowns);
        EXPECT_EQ(fake::CallCount("wglDeleteContext"), teardowns);
    }
}

TEST_F(MainLoopTest, LoopThatNeverEndsFailsTheTest) {
    // No message is posted, so nothing can end the loop. The fake throws at the limit, which turns
    // a script without an ending into a failure instead of a hang.
    fake::SetLoopLimit(50);
    EXPECT_THROW(RunProgram(), fake::LoopLimitReached);
}

}  // namespace
