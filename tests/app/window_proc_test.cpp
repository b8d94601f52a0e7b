// WindowProc and ApplyKeyBindings: the KeyTable, the bindings and their order, size messages,
// close requests, the frame-rate caption, and what reaches DefWindowProcA.
#include "app/window_proc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/render_window.h"
#include "app_test_support.h"

namespace {

// The option values that start-up gives.
constexpr RenderOptions kStartOptions = {true, false, false, 3, 0.0f};

// Compares member by member, so a failure names the option that differs and padding bytes play no
// part. The checks are not fatal: one call reports every member that is wrong.
void ExpectOptions(const RenderOptions& actual, const RenderOptions& expected) {
    EXPECT_EQ(actual.outline_enabled, expected.outline_enabled);
    EXPECT_EQ(actual.outline_smoothing, expected.outline_smoothing);
    EXPECT_EQ(actual.rotation_enabled, expected.rotation_enabled);
    EXPECT_EQ(actual.outline_width, expected.outline_width);
    EXPECT_EQ(actual.model_angle, expected.model_angle);
}

class KeyBindingTest : public AppTest {
protected:
    // The base set-up runs first; the options are then put at the values from which the expected
    // results in the tables are counted.
    void SetUp() override {
        AppTest::SetUp();
        render_options = kStartOptions;
    }

    // Writes the table entry directly, without a key message, so a test can look at
    // ApplyKeyBindings apart from WindowProc. The index is not checked, so key must be below
    // kKeyTableSize.
    static void Press(int key) { key_table.keys[key] = true; }
};

// One key with the complete options expected after it, so a binding that also changes another
// option fails its case.
struct Binding {
    const char* name;
    int key;
    RenderOptions after_one_press;
    RenderOptions after_two_presses;  // in different frames
};

void PrintTo(const Binding& binding, std::ostream* out) { *out << binding.name; }

class BindingTest : public KeyBindingTest, public ::testing::WithParamInterface<Binding> {};

// The three switches return to the start values on the second press, whereas the width moves by
// one each time: 3, 4, 5 for Up and 3, 2, 1 for Down.
const Binding kBindings[] = {
    {"Space", VK_SPACE, {true, false, true, 3, 0.0f}, kStartOptions},
    {"Digit1", '1', {false, false, false, 3, 0.0f}, kStartOptions},
    {"Digit2", '2', {true, true, false, 3, 0.0f}, kStartOptions},
    {"Up", VK_UP, {true, false, false, 4, 0.0f}, {true, false, false, 5, 0.0f}},
    {"Down", VK_DOWN, {true, false, false, 2, 0.0f}, {true, false, false, 1, 0.0f}},
};

TEST_P(BindingTest, ActsOncePerPressAndConsumesTheEntry) {
    const Binding& binding = GetParam();

    Press(binding.key);
    ApplyKeyBindings();
    ExpectOptions(render_options, binding.after_one_press);
    EXPECT_FALSE(key_table.keys[binding.key]);

    // A second frame without a new press. Had the entry not been cleared by the first, a switch
    // would flip back here and the width would move again.
    ApplyKeyBindings();
    ExpectOptions(render_options, binding.after_one_press);

    Press(binding.key);
    ApplyKeyBindings();
    ExpectOptions(render_options, binding.after_two_presses);
}

// Key-down and key-up both handled before the next frame: the frame still acts on the press, once.
TEST_P(BindingTest, TapWithinOneFrameActsOnceInTheNextFrame) {
    const Binding& binding = GetParam();

    // Key messages touch only the table, so a null window will do. The key-up must leave the entry
    // set, or a tap shorter than a frame would be lost.
    WindowProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(binding.key), kKeyPressed);
    WindowProc(nullptr, WM_KEYUP, static_cast<WPARAM>(binding.key), kKeyReleased);
    ApplyKeyBindings();
    ExpectOptions(render_options, binding.after_one_press);
    EXPECT_FALSE(key_table.keys[binding.key]);

    ApplyKeyBindings();
    ExpectOptions(render_options, binding.after_one_press);
}

INSTANTIATE_TEST_SUITE_P(EachKey, BindingTest, ::testing::ValuesIn(kBindings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyBindingTest, AllBindingsActInOneCallAndUpWithDownCancel) {
    // The character constants are made int so that the braced list has a single element type,
    // which the range-based for needs in order to deduce it.
    for (int key : {VK_SPACE, int{'1'}, int{'2'}, VK_UP, VK_DOWN, VK_ESCAPE, int{'A'}}) Press(key);

    ApplyKeyBindings();

    // From the start values, '1' turns the first switch off, '2' turns the second on and Space the
    // third, while the width goes 3 + 1 - 1 and stays at 3.
    ExpectOptions(render_options, {false, true, true, 3, 0.0f});
    for (int key : {VK_SPACE, int{'1'}, int{'2'}, VK_UP, VK_DOWN}) EXPECT_FALSE(key_table.keys[key]) << key;
    // Escape belongs to the main loop, and other keys to nobody.
    EXPECT_TRUE(key_table.keys[VK_ESCAPE]);
    EXPECT_TRUE(key_table.keys['A']);
}

// Overflow of a signed integer is undefined in C++, so the last two steps hold only if the width
// is changed with arithmetic that wraps by definition. Zero and negative widths are passed through
// without a limit.
TEST_F(KeyBindingTest, WidthHasNoBoundsAndWrapsAtTheEndsOfItsRange) {
    struct Step {
        int32_t from;
        int key;
        int32_t to;
    };
    const Step steps[] = {
        {1, VK_DOWN, 0},
        {0, VK_DOWN, -1},
        {std::numeric_limits<int32_t>::max(), VK_UP, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<int32_t>::min(), VK_DOWN, std::numeric_limits<int32_t>::max()},
    };
    for (const Step& step : steps) {
        render_options.outline_width = step.from;
        Press(step.key);
        ApplyKeyBindings();
        EXPECT_EQ(render_options.outline_width, step.to) << step.from;
    }
}

// A key-up clears the entry of a key no frame acts on; the six action keys keep a press that no
// frame has acted on yet.
TEST_F(KeyBindingTest, KeyDownSetsOnlyItsOwnEntryAndKeyUpClearsItUnlessAFrameIsStillToActOnIt) {
    // The five keys with bindings plus Escape, which the main loop consumes. This list must change
    // together with the set of keys whose press survives a key-up.
    const int action_keys[] = {VK_SPACE, '1', '2', VK_UP, VK_DOWN, VK_ESCAPE};
    for (int key = 0; key < kKeyTableSize; ++key) {
        EXPECT_EQ(WindowProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(key), kKeyPressed), 0) << key;
        // An otherwise empty table with this one entry set. Comparing the whole table also catches
        // a write to some other entry.
        KeyTable expected{};
        expected.keys[key] = true;
        ASSERT_EQ(std::memcmp(&key_table, &expected, sizeof expected), 0) << key;

        EXPECT_EQ(WindowProc(nullptr, WM_KEYUP, static_cast<WPARAM>(key), kKeyReleased), 0) << key;
        const bool kept = std::find(std::begin(action_keys), std::end(action_keys), key) != std::end(action_keys);
        expected.keys[key] = kept;
        ASSERT_EQ(std::memcmp(&key_table, &expected, sizeof expected), 0) << key;
        // The entry of an action key is still set at this point and would break the next round's
        // expectation of a single set entry.
        key_table = KeyTable{};
    }
    EXPECT_EQ(fake::CallCount("DefWindowProcA"), 0);
}

// Auto-repeat sends further key-down messages; each one acts again, but holding the key alone does not.
TEST_F(KeyBindingTest, HeldKeyActsOnceForEachKeyDownMessage) {
    WindowProc(nullptr, WM_KEYDOWN, VK_UP, kKeyPressed);
    ApplyKeyBindings();
    ApplyKeyBindings();
    EXPECT_EQ(render_options.outline_width, 4);

    WindowProc(nullptr, WM_KEYDOWN, VK_UP, kKeyRepeated);
    ApplyKeyBindings();
    EXPECT_EQ(render_options.outline_width, 5);

    // The last frame has already consumed the repeat, so this key-up finds nothing waiting and the
    // width stays at 5.
    WindowProc(nullptr, WM_KEYUP, VK_UP, kKeyReleased);
    ApplyKeyBindings();
    EXPECT_EQ(render_options.outline_width, 5);
    EXPECT_FALSE(key_table.keys[VK_UP]);

    // A repeat whose key-up comes before the next frame still acts in that frame.
    WindowProc(nullptr, WM_KEYDOWN, VK_UP, kKeyPressed);
    // This frame takes the width from 5 to 6. The repeat after it makes 7, and the extra frame at
    // the end shows that it is not counted twice.
    ApplyKeyBindings();
    WindowProc(nullptr, WM_KEYDOWN, VK_UP, kKeyRepeated);
    WindowProc(nullptr, WM_KEYUP, VK_UP, kKeyReleased);
    ApplyKeyBindings();
    ApplyKeyBindings();
    EXPECT_EQ(render_options.outline_width, 7);
}

// A key message that another program posts may carry any wParam; one beyond the table changes
// nothing, neither in the table nor next to it.
TEST_F(KeyBindingTest, KeyBeyondTheTableChangesNothing) {
    // 256 is the first index past the table. 0x120 and the last value both have the low byte 0x20,
    // which is VK_SPACE, so cutting wParam down to a byte would press Space. The largest value is
    // -1 when read as signed, so a signed upper bound alone would let it through.
    const WPARAM keys[] = {256, 0x120, 0xFFFF, std::numeric_limits<WPARAM>::max(),
                           static_cast<WPARAM>(std::numeric_limits<WPARAM>::max() - 0xFF + VK_SPACE)};
    for (bool down : {true, false}) {
        // Key-down is tried on a cleared table and key-up on a filled one, since a stray set or a
        // stray clear would not show in a table that already holds that value.
        std::memset(&key_table, down ? 0 : 1, sizeof key_table);
        // Three different values, so that a write which strays into the clock can be seen and
        // placed.
        frame_clock = {11, 22, 33};
        const KeyTable table_before = key_table;
        for (WPARAM key : keys) {
            EXPECT_EQ(WindowProc(nullptr, down ? WM_KEYDOWN : WM_KEYUP, key, kKeyPressed), 0) << key;
            EXPECT_EQ(std::memcmp(&key_table, &table_before, sizeof table_before), 0) << key;
        }
        EXPECT_EQ(frame_clock.frame_count, 11);
        EXPECT_EQ(frame_clock.smoothed_ms, 22);
        EXPECT_EQ(frame_clock.previous_smoothed_ms, 33);
        ExpectOptions(render_options, kStartOptions);
    }
    EXPECT_EQ(fake::CallCount("DefWindowProcA"), 0);
}

// The messages that need the program's window.
class WindowProcTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        TakeModuleHandle();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its window.
        ASSERT_TRUE(CreateRenderWindow(800, 600, 32));
        // Creation itself sets the view and delivers messages. Marking the trace here keeps those
        // lines out of what Calls returns.
        mark_ = fake::Trace().size();
    }

    // Calls the procedure directly, past the message queue, so the test sees the value it returns.
    static LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(render_window.window, message, wParam, lParam);
    }

    std::vector<std::string> Calls(std::initializer_list<std::string_view> functions) const {
        return CallsSince(mark_, functions);
    }

    // The caption as the fake's window holds it, which differs from the text passed to
    // SetWindowTextA when that call fails. The window must still exist.
    static std::string Caption() { return fake::Window(render_window.window)->caption; }

    size_t mark_ = 0;
};

struct CaptionCase {
    int32_t frame_count;
    const char* caption;
};

void PrintTo(const CaptionCase& caption, std::ostream* out) { *out << caption.frame_count; }

class FrameRateCaptionTest : public WindowProcTest, public ::testing::WithParamInterface<CaptionCase> {};

// The product frames x 1000 wraps as a signed 32-bit integer before the division.
const CaptionCase kCaptionCases[] = {
    {0, "Cell Shading   [0 FPS]"},
    {1, "Cell Shading   [1 FPS]"},
    {60, "Cell Shading   [60 FPS]"},
    {2147483, "Cell Shading   [2147483 FPS]"},
    {2147484, "Cell Shading   [-2147483 FPS]"},
    {4294968, "Cell Shading   [1 FPS]"},  // wraps to 704: 0.704 rounds to 1
    {std::numeric_limits<int32_t>::max(), "Cell Shading   [-1 FPS]"},
    {std::numeric_limits<int32_t>::min(), "Cell Shading   [0 FPS]"},
};

TEST_P(FrameRateCaptionTest, TimerTickWritesTheRateAndRestartsTheCount) {
    // The count times 1000 is divided by the timer's 1000 ms. 2147483 still fits, as 2147483000;
    // one more gives 2147484000, which wraps to -2147483296 and shows as -2147483. The largest
    // count wraps to -1000 and shows -1, the smallest wraps to 0.
    frame_clock.frame_count = GetParam().frame_count;

    EXPECT_EQ(Deliver(WM_TIMER, 1, 0), 0);

    // That the caption then shows, WM_SETTEXT handed on to DefWindowProcA, is checked below with
    // the other messages WindowProc does not handle.
    const std::string caption = GetParam().caption;
    EXPECT_EQ(Calls({"SetWindowTextA"}),
              std::vector<std::string>{"SetWindowTextA(hwnd1, \"" + caption + "\") -> TRUE"});
    EXPECT_EQ(frame_clock.frame_count, 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, FrameRateCaptionTest, ::testing::ValuesIn(kCaptionCases),
                         [](const auto& info) {
                             // Widened to 64 bits because the smallest 32-bit count has no
                             // positive counterpart in 32 bits. The sign is spelt "minus", as
                             // GoogleTest does not accept '-' in a test name.
                             const int64_t count = info.param.frame_count;
                             return "frames_" + (count < 0 ? "minus" + std::to_string(-count) : std::to_string(count));
                         });

TEST_F(WindowProcTest, FailedCaptionChangeStillRestartsTheCount) {
    fake::FailCall("SetWindowTextA", 1, ERROR_INVALID_WINDOW_HANDLE);
    frame_clock.frame_count = 60;

    EXPECT_EQ(Deliver(WM_TIMER, 1, 0), 0);

    // The title from creation is still there. The count restarts regardless, so the next tick does
    // not show the frames of two periods as one.
    EXPECT_EQ(Caption(), "Cell Shading");
    EXPECT_EQ(frame_clock.frame_count, 0);
}

TEST_F(WindowProcTest, OtherTimersChangeNothing) {
    frame_clock.frame_count = 42;
    // 0x10001 has 1 in its low 16 bits, so a timer number cut to 16 bits would be taken for timer
    // 1. These ticks are answered with 0 and are not handed on either.
    for (WPARAM timer : {WPARAM{0}, WPARAM{2}, WPARAM{0x10001}, std::numeric_limits<WPARAM>::max()})
        EXPECT_EQ(Deliver(WM_TIMER, timer, 0), 0) << timer;

    EXPECT_TRUE(Calls({"SetWindowTextA", "DefWindowProcA"}).empty());
    EXPECT_EQ(frame_clock.frame_count, 42);
}

TEST_F(WindowProcTest, SizeMessageSetsTheViewFromBothUnsignedHalvesOfLParam) {
    struct SizeCase {
        WPARAM kind;
        LPARAM size;
        const char* viewport;
    };
    // A minimized window reports height 0, which is raised to 1 so that the ratio of width to
    // height has no zero divisor. In 0xFFFF8000 the low half is 32768 and the high half 65535;
    // read as signed 16-bit numbers they would come out as -32768 and -1.
    const SizeCase cases[] = {
        {SIZE_MINIMIZED, 0, "glViewport(0, 0, 0, 1)"},
        {SIZE_RESTORED, MAKELPARAM(792, 573), "glViewport(0, 0, 792, 573)"},
        {SIZE_MAXIMIZED, static_cast<LPARAM>(0xFFFF8000u), "glViewport(0, 0, 32768, 65535)"},
    };
    std::vector<std::string> expected;
    for (const SizeCase& size : cases) {
        EXPECT_EQ(Deliver(WM_SIZE, size.kind, size.size), 0);
        expected.emplace_back(size.viewport);
    }
    EXPECT_EQ(Calls({"glViewport"}), expected);
    EXPECT_TRUE(Calls({"DefWindowProcA"}).empty());
}

TEST_F(WindowProcTest, CloseRequestOnlyPostsTheQuitMessage) {
    EXPECT_EQ(Deliver(WM_CLOSE, 0, 0), 0);

    EXPECT_EQ(Calls({"PostQuitMessage", "DestroyWindow", "DefWindowProcA"}),
              std::vector<std::string>{"PostQuitMessage(0)"});
    // The window outlives the close request; destroying it is left to the teardown that follows
    // the main loop.
    EXPECT_EQ(fake::WindowCount(), 1);
    MSG message{};
    // The quit message belongs to the thread and not to a window, hence the null window here. Its
    // wParam is the exit code given to PostQuitMessage.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 0u);
}

TEST_F(WindowProcTest, CreateMessageDoesNothing) {
    EXPECT_EQ(Deliver(WM_CREATE, 0, 0), 0);
    // The trace has not grown at all, so the message is neither acted on nor passed to
    // DefWindowProcA.
    EXPECT_EQ(fake::Trace().size(), mark_);
}

TEST_F(WindowProcTest, OtherMessagesGoToDefWindowProcWithTheirArguments) {
    struct Passed {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::string line;
        // What DefWindowProcA returns must come back unchanged. WM_SETTEXT is the case that proves
        // it, since its 1 differs from the 0 that handled messages return.
        LRESULT result;
    };
    static const char kOtherCaption[] = "Other";
    const Passed cases[] = {
        {WM_CHAR, ' ', 0x00390001, "DefWindowProcA(hwnd1, WM_CHAR, 0x20, 0x390001) -> 0", 0},
        {WM_SYSKEYDOWN, 'X', 0x202D0001, "DefWindowProcA(hwnd1, WM_SYSKEYDOWN, 0x58, 0x202D0001) -> 0", 0},
        {WM_SYSKEYUP, 'X', static_cast<LPARAM>(0xE02D0001u),
         "DefWindowProcA(hwnd1, WM_SYSKEYUP, 0x58, 0xE02D0001) -> 0", 0},
        {WM_DESTROY, 0, 0, "DefWindowProcA(hwnd1, WM_DESTROY, 0x0, 0x0) -> 0", 0},
        {0x0401, 0x1234, -1, "DefWindowProcA(hwnd1, 0x401, 0x1234, 0xFFFFFFFFFFFFFFFF) -> 0", 0},
        {WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kOtherCaption),
         "DefWindowProcA(hwnd1, WM_SETTEXT, 0x0, \"Other\") -> 1", 1},
    };
    std::vector<std::string> expected;
    for (const Passed& passed : cases) {
        EXPECT_EQ(Deliver(passed.message, passed.wParam, passed.lParam), passed.result) << passed.line;
        expected.push_back(passed.line);
    }
    EXPECT_EQ(Calls({"DefWindowProcA"}), expected);
    // The text passed through lParam has reached the window, so the default handling really took
    // place and was not just recorded.
    EXPECT_EQ(Caption(), "Other");
}

}  // namespace
