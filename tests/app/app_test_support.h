// Shared by the application shell's tests: the fake's fixture with the module handle start-up
// takes, the lParam values of key messages, and the text of a message box's trace line.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_window.h"
#include "runtime/fpu.h"
#include "state/app_state.h"
#include "tests/support/fake_test.h"

using test_support::CallsSince;
using test_support::FunctionOf;
using test_support::IndexOf;

// Key-message lParam values: repeat count 1, and the previous-state and transition bits.
constexpr LPARAM kKeyPressed = 0x00000001;
constexpr LPARAM kKeyRepeated = 0x40000001;
constexpr LPARAM kKeyReleased = static_cast<LPARAM>(0xC0000001u);

class AppTest : public test_support::FakeTest {
protected:
    // Start-up takes the module handle before the window is made.
    static void TakeModuleHandle() { render_window.instance = GetModuleHandleA(nullptr); }

    // Data for a whole run of the program: a three-step ramp and one triangle facing the viewer.
    void WriteProgramData() const {
        WriteDataFile("shader.txt", "0.2\r\n0.5\r\n1.0\r\n");
        const int32_t triangle_count = 1;
        const MeshTriangle triangle = {{{{0, 0, 1}, {-1, -1, 0}}, {{0, 0, 1}, {1, -1, 0}}, {{0, 0, 1}, {0, 1, 0}}}};
        std::string model(sizeof triangle_count + sizeof triangle, '\0');
        std::memcpy(model.data(), &triangle_count, sizeof triangle_count);
        std::memcpy(model.data() + sizeof triangle_count, &triangle, sizeof triangle);
        WriteDataFile("model.txt", model);
    }
};

// A whole run of the program from WinMain: its data is written first, and the control word that
// start-up sets is put back afterwards.
class ProgramRunTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        saved_control_word_ = GetFpuControlWord();
        WriteProgramData();
    }

    void TearDown() override {
        SetFpuControlWord(saved_control_word_);
        AppTest::TearDown();
    }

private:
    uint16_t saved_control_word_ = 0;
};

inline std::string Box(std::string_view text) {
    return "MessageBoxA(NULL, \"" + std::string(text) + "\", \"Error\", 0x10)";
}
