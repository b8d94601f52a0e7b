// Shared by the application shell's tests: a fresh fake and zeroed program state for every test,
// which runs in an empty working directory of its own, so no data file is found unless it writes one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_window.h"
#include "state/app_state.h"

// Key-message lParam values: repeat count 1, and the previous-state and transition bits.
constexpr LPARAM kKeyPressed = 0x00000001;
constexpr LPARAM kKeyRepeated = 0x40000001;
constexpr LPARAM kKeyReleased = static_cast<LPARAM>(0xC0000001u);

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        render_window = {};
        key_table = {};
        frame_clock = {};
        render_options = {};
        shade_texture = 0;
        light_direction = {};
        mesh = {};
        previous_directory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "app_tests_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_directory_);
        std::filesystem::remove_all(directory_);
    }

    // Start-up takes the module handle before the window is made.
    static void TakeModuleHandle() { render_window.instance = GetModuleHandleA(nullptr); }

    std::filesystem::path directory_;

private:
    std::filesystem::path previous_directory_;
};

inline std::string Box(std::string_view text) {
    return "MessageBoxA(NULL, \"" + std::string(text) + "\", \"Error\", 0x10)";
}

inline std::string_view FunctionOf(std::string_view line) { return line.substr(0, line.find('(')); }

// The trace lines from the mark on, of the named functions only.
inline std::vector<std::string> CallsSince(size_t mark, std::initializer_list<std::string_view> functions) {
    std::vector<std::string> lines;
    const std::vector<std::string>& trace = fake::Trace();
    for (size_t i = mark; i < trace.size(); ++i)
        for (std::string_view function : functions)
            if (FunctionOf(trace[i]) == function) lines.push_back(trace[i]);
    return lines;
}

// Where a line first appears in the trace; the trace's size if it does not.
inline size_t IndexOf(std::string_view line) {
    const std::vector<std::string>& trace = fake::Trace();
    size_t i = 0;
    while (i < trace.size() && trace[i] != line) ++i;
    return i;
}
