// The fixture for tests on the recording fake: each test starts with a fresh fake and program
// state in a working directory of its own with an empty Data folder, so no data file is found
// unless the test writes one; and helpers that pick the calls that matter out of the trace.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "tests/support/program_state.h"
#include "tests/support/work_dir.h"

namespace test_support {

class FakeTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        fake::Reset();
        ResetProgramState();
    }

    void TearDown() override {
        fake::Reset();
        ResetProgramState();
        WorkDirTest::TearDown();
    }
};

// The function a trace line records: the text before its '('.
inline std::string_view FunctionOf(std::string_view line) { return line.substr(0, line.find('(')); }

// The trace lines from the mark on, of the named functions only.
inline std::vector<std::string> CallsSince(std::size_t mark, std::initializer_list<std::string_view> functions) {
    std::vector<std::string> lines;
    const std::vector<std::string>& trace = fake::Trace();
    for (std::size_t i = mark; i < trace.size(); ++i)
        for (std::string_view function : functions)
            if (FunctionOf(trace[i]) == function) lines.push_back(trace[i]);
    return lines;
}

// Where a line first appears in the trace; the trace's size if it does not.
inline std::size_t IndexOf(std::string_view line) {
    const std::vector<std::string>& trace = fake::Trace();
    std::size_t i = 0;
    while (i < trace.size() && trace[i] != line) ++i;
    return i;
}

// The trace lines of GL and GLU calls, in order.
inline std::vector<std::string> GlTrace() {
    std::vector<std::string> lines;
    for (const std::string& line : fake::Trace())
        if (line.starts_with("gl")) lines.push_back(line);
    return lines;
}

}  // namespace test_support
