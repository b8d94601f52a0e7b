// The whole program, from WinMain to ExitProcess, with its platform calls failing in turn: each
// call alone, and each call together with every call after it. Every run ends with exit code 0
// or 4 and shows only boxes the program has, in the order it shows them.
#include <climits>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app_test_support.h"

namespace {

constexpr DWORD kInjectedError = ERROR_ACCESS_DENIED;
// A run still drawing after this many looks at the queue is stopped: the fake's PeekMessageA throws.
constexpr int kPeekLimit = 200;

// The boxes of failed teardown steps, in the order the teardown runs.
const std::vector<std::string> kTeardownBoxes = {
    "Release of DC and RC failed!",      "Release of rendering context failed!", "Release of device context failed!",
    "Unable to destroy window!",         "Unable to unregister window class!",
};
// The box of the creation step that failed: at most one, shown after the teardown's boxes.
const std::vector<std::string> kCreationBoxes = {
    "Failed to register the window class!",
    "Unable to create window!",
    "Unable to get a device context!",
    "Unable to find a suitable pixel format",
    "Unable to set the pixel format",
    "Unable to create an OpenGL rendering context",
    "Unable to activate OpenGL rendering context",
};

struct Sweep {
    const char* name;
    bool every_later_call;  // the failing call and every call after it fail
};

const Sweep kSweeps[] = {
    {"only call", false},
    {"call and every later one", true},
};

// Posts a close request after this swap and every later one, so that a request lost to a failed
// call is followed by another.
void CloseFromSwap(int swap) {
    fake::AtSwap(swap, [swap] {
        fake::Post(WM_CLOSE);
        CloseFromSwap(swap + 1);
    });
}

int IndexIn(const std::vector<std::string>& texts, const std::string& text) {
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return static_cast<int>(i);
    return -1;
}

// What is wrong with the boxes and the end of a run's trace; empty when nothing is.
std::string BoxProblems(unsigned exit_code) {
    static const std::regex message_box(R"re(MessageBoxA\(NULL, "(.*)", "Error", 0x10\))re");
    static const std::regex run_error_box(
        R"(MessageBoxExA\(NULL, "\\r\\nRunError #-?[0-9]+ at [0-9A-F]{8}\\r\\n", "Error!", 0x2010, 0\))");
    std::string problems;
    int last_teardown_box = -1;
    bool creation_box_shown = false;
    const std::vector<std::string> boxes = fake::CallsTo({"MessageBoxA", "MessageBoxExA"});
    for (size_t i = 0; i < boxes.size(); ++i) {
        std::smatch text;
        if (std::regex_match(boxes[i], run_error_box)) {
            if (i + 1 != boxes.size()) problems += "a box after the run-time error's; ";
            continue;
        }
        if (!std::regex_match(boxes[i], text, message_box)) {
            problems += "a box that is not the program's: " + boxes[i] + "; ";
            continue;
        }
        const int teardown = IndexIn(kTeardownBoxes, text[1]);
        const int creation = IndexIn(kCreationBoxes, text[1]);
        if (teardown >= 0 && (teardown <= last_teardown_box || creation_box_shown))
            problems += "a teardown box out of order: " + boxes[i] + "; ";
        if (creation >= 0 && creation_box_shown) problems += "a second creation box: " + boxes[i] + "; ";
        if (teardown < 0 && creation < 0) problems += "a text not in the message table: " + boxes[i] + "; ";
        last_teardown_box = std::max(last_teardown_box, teardown);
        creation_box_shown = creation_box_shown || creation >= 0;
    }

    const bool run_error = !boxes.empty() && std::regex_match(boxes.back(), run_error_box);
    const std::vector<std::string>& trace = fake::Trace();
    const std::vector<std::string> ending =
        run_error ? std::vector<std::string>{"SetUnhandledExceptionFilter(NULL)", boxes.back(), "ExitProcess(4)"}
                  : std::vector<std::string>{"SetUnhandledExceptionFilter(NULL)", "ExitProcess(0)"};
    if (exit_code != (run_error ? 4u : 0u)) problems += "exit code " + std::to_string(exit_code) + "; ";
    if (trace.size() < ending.size() || !std::equal(ending.begin(), ending.end(), trace.end() - ending.size()))
        problems += "the trace does not end with the exit clean-up and the exit; ";
    return problems;
}

class FaultSweepTest : public ProgramRunTest {
protected:
    // One run with fresh state: a key press and release, a timer tick, then close requests. Calls
    // numbered first to last fail (none when first is 0). The exit code; none when the run was
    // stopped still drawing.
    static std::optional<unsigned> RunOnce(int first_failing, int last_failing) {
        fake::Reset();
        test_support::ResetProgramState();
        fake::SetExitThrows(true);
        fake::SetLoopLimit(kPeekLimit);
        fake::SetClock(10000);
        if (first_failing > 0) fake::FailPlatformCalls(first_failing, last_failing, kInjectedError);
        fake::Post(WM_KEYDOWN, VK_SPACE, kKeyPressed);
        fake::AtSwap(1, [] {
            fake::Post(WM_KEYUP, VK_SPACE, kKeyReleased);
            fake::AdvanceClock(16);
        });
        fake::AtSwap(2, [] { fake::AdvanceClock(1000); });
        CloseFromSwap(4);

        static char command_line[] = "";
        std::optional<unsigned> exit_code;
        try {
            WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
        } catch (const fake::ProcessExit& exit) {
            exit_code = exit.code;
        } catch (const fake::LoopLimitReached&) {
            // The program kept drawing; no message reached it to end the loop.
        }
        return exit_code;
    }
};

TEST_F(FaultSweepTest, EveryRunEndsWithTheProgramsOwnBoxes) {
    ASSERT_EQ(RunOnce(0, 0), 0u);
    const int calls = fake::PlatformCallCount();
    // The run without faults goes through every part that the sweep is to reach.
    EXPECT_EQ(BoxProblems(0), "");
    EXPECT_TRUE(fake::CallsTo({"MessageBoxA", "MessageBoxExA"}).empty());
    EXPECT_EQ(mesh.triangle_count, 1);
    EXPECT_TRUE(render_options.rotation_enabled);
    EXPECT_EQ(fake::CallsTo({"SetWindowTextA"}).size(), 1u);
    ASSERT_GT(calls, 30);

    for (const Sweep& sweep : kSweeps) {
        for (int n = 1; n <= calls; ++n) {
            const std::optional<unsigned> exit_code = RunOnce(n, sweep.every_later_call ? INT_MAX : n);
            const std::string when = std::string("failing the ") + sweep.name + " from call " + std::to_string(n) +
                                     " of " + std::to_string(calls);
            // With every later call failing, no message can reach the program: it draws on.
            if (!exit_code) {
                EXPECT_TRUE(sweep.every_later_call) << when << ": the program never ended";
                continue;
            }
            EXPECT_EQ(BoxProblems(*exit_code), "") << when;
        }
    }
}

}  // namespace
