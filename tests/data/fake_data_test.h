// What the loader tests on the recording fake share: the fake's fixture (a clean fake and program
// state, a fresh Data folder), and the shape of the fatal run-time error report.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "state/app_state.h"
#include "tests/support/fake_test.h"

using FakeDataTest = test_support::FakeTest;

// A failure once the file is open: the file, the faults to inject, the error number reported, and
// the calls that lead up to the report, last of all the failing call itself.
struct FatalCase {
    const char* name;
    std::string file;
    void (*inject)();
    int32_t number;
    std::vector<std::string> last_calls;
};

inline void PrintTo(const FatalCase& fatal, std::ostream* out) { *out << fatal.name; }

inline std::string FatalCaseName(const testing::TestParamInfo<FatalCase>& info) { return info.param.name; }

// Everything the process writes to standard error when it ends with this run-time error.
inline std::string RunErrorOutputRegex(int32_t number) {
    return "^Error!\n\r\nRunError #" + std::to_string(number) + " at [0-9A-F]{8}\r\n\n$";
}

// The trace that ends the process: the calls leading up to the failure, then the exception filter
// removed, the box, and the exit with code 4; nothing is closed or released on the way.
inline std::vector<testing::Matcher<std::string>> FatalTrace(const FatalCase& fatal) {
    std::vector<testing::Matcher<std::string>> lines;
    for (const std::string& line : fatal.last_calls) lines.push_back(testing::Eq(line));
    lines.push_back(testing::Eq("SetUnhandledExceptionFilter(NULL)"));
    lines.push_back(testing::MatchesRegex(R"(MessageBoxExA\(NULL, "\\r\\nRunError #)" + std::to_string(fatal.number) +
                                          R"( at [0-9A-F]{8}\\r\\n", "Error!", 0x2010, 0\))"));
    lines.push_back(testing::Eq("ExitProcess(4)"));
    return lines;
}

// The last lines of the trace, as many as the fatal trace of the case has.
inline std::vector<std::string> TraceEnd(const FatalCase& fatal) {
    const std::vector<std::string>& trace = fake::Trace();
    const size_t count = std::min(trace.size(), fatal.last_calls.size() + 3);
    return std::vector<std::string>(trace.end() - static_cast<std::ptrdiff_t>(count), trace.end());
}
