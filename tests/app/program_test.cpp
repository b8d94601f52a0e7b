// The whole program from WinMain to ExitProcess(0) against the recording fake: start-up order,
// the road of one key press from the queue to the model's rotation, a timer tick and a close.
#include <cstdint>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "runtime/fpu.h"

namespace {

constexpr uint16_t kDefaultFpuControlWord = 0x037F;
// Bit 6 of the control word is reserved: the processor keeps it set whatever was loaded.
constexpr uint16_t kReservedFpuBit = 0x0040;

struct FrameSnapshot {
    bool space_down;
    bool rotation_enabled;
    float model_angle;
    int32_t frame_count;
    uint16_t fpu_control_word;
};

using ProgramTest = ProgramRunTest;

TEST_F(ProgramTest, RunsFromEntryToExitWithOneKeyPressATimerTickAndAClose) {
    constexpr int kFrames = 10;
    std::vector<FrameSnapshot> frames;
    fake::SetExitThrows(true);
    fake::SetClock(10000);
    fake::Post(WM_KEYDOWN, VK_SPACE, 0x00390001);
    for (int frame = 1; frame <= kFrames; ++frame) {
        fake::AtSwap(frame, [&frames] {
            frames.push_back({key_table.keys[VK_SPACE], render_options.rotation_enabled, render_options.model_angle,
                              frame_clock.frame_count, GetFpuControlWord()});
            fake::AdvanceClock(16);
        });
    }
    fake::AtSwap(1, [] { fake::Post(WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001u)); });
    fake::AtSwap(6, [] { fake::AdvanceClock(1000); });
    fake::AtSwap(kFrames, [] { fake::Post(WM_CLOSE); });
    SetFpuControlWord(kDefaultFpuControlWord);
    char command_line[] = "--not-read";

    unsigned exit_code = 99;
    try {
        WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
    } catch (const fake::ProcessExit& exit) {
        exit_code = exit.code;
    }

    EXPECT_EQ(exit_code, 0u);
    const std::vector<std::string>& trace = fake::Trace();
    ASSERT_GT(trace.size(), 5u);
    EXPECT_EQ(trace[0], "SetUnhandledExceptionFilter(filter)");
    EXPECT_EQ(trace[1], "GetModuleHandleA(NULL) -> module1");
    // The class is unregistered with that module handle, the one start-up keeps.
    EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
              (std::vector<std::string>{"UnregisterClassA(\"OpenGL\", module1) -> TRUE",
                                        "SetUnhandledExceptionFilter(NULL)", "ExitProcess(0)"}));
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(frames[0].fpu_control_word & ~kReservedFpuBit, kProgramFpuControlWord);
    EXPECT_EQ(shade_texture, 1u);
    EXPECT_EQ(mesh.triangle_count, 1);

    // The key-down is dispatched before the first frame, and its entry is set for that frame.
    EXPECT_LT(IndexOf("DispatchMessageA({hwnd1, WM_KEYDOWN, 0x20, 0x390001}) -> 0"),
              IndexOf("SwapBuffers(hdc1) -> TRUE"));
    EXPECT_TRUE(frames[0].space_down);
    EXPECT_FALSE(frames[0].rotation_enabled);
    EXPECT_EQ(frames[0].model_angle, 0.0f);
    // After the first frame ApplyKeyBindings flips rotation and clears the entry; the second frame
    // is drawn at the old angle and then advances it by (8 - 0) / 10 degrees.
    EXPECT_FALSE(frames[1].space_down);
    EXPECT_TRUE(frames[1].rotation_enabled);
    EXPECT_EQ(frames[1].model_angle, 0.8f);
    const std::vector<std::string> rotations = fake::CallsTo({"glRotatef"});
    ASSERT_EQ(rotations.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(rotations[0], "glRotatef(0, 0, 1, 0)");
    EXPECT_EQ(rotations[1], "glRotatef(0, 0, 1, 0)");
    EXPECT_EQ(rotations[2], "glRotatef(0.8, 0, 1, 0)");
    for (int frame = 2; frame < kFrames; ++frame)
        EXPECT_GT(frames[frame].model_angle, frames[frame - 1].model_angle) << frame;

    // Six frames were drawn in the timer's first period.
    EXPECT_EQ(fake::CallsTo({"SetWindowTextA"}),
              std::vector<std::string>{"SetWindowTextA(hwnd1, \"Cell Shading   [6 FPS]\") -> TRUE"});
    EXPECT_EQ(frames[6].frame_count, 1);

    EXPECT_EQ(fake::CallsTo({"DestroyWindow"}), std::vector<std::string>{"DestroyWindow(hwnd1) -> TRUE"});
    EXPECT_TRUE(fake::CallsTo({"MessageBoxA"}).empty());
    EXPECT_EQ(fake::WindowCount(), 0);
}

}  // namespace
