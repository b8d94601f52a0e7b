// Helpers shared by the meshtool tests: a scratch directory, whole-file I/O and running the tool.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/work_dir.h"

namespace meshtool_test {

namespace fs = std::filesystem;

using test_support::ReadBytes;
using test_support::ReadText;
using test_support::WriteBytes;

// A file image: a count field followed by `payload` further bytes (all zero).
inline std::vector<std::uint8_t> MeshImage(std::int32_t count, std::size_t payload) {
    std::vector<std::uint8_t> bytes(4 + payload, 0);
    const auto bits = static_cast<std::uint32_t>(count);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return bytes;
}

inline std::vector<std::string> EntriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ToolResult {
    int exit_code = -1;  // -1 when the tool was killed or overran its deadline
    std::string out;
    std::string err;
};

// A fresh directory per test, removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs the meshtool executable, its output captured in files outside the scratch directory.
    ToolResult RunTool(const std::vector<std::string>& args) const {
        test_support::LaunchRequest request;
        request.argv = {MESHTOOL_EXE};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.log_dir = logs_.path;
        request.log_name = "meshtool";
        test_support::Child tool = test_support::Launch(request);
        const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(2));
        ToolResult result;
        if (!exit.timed_out && exit.signal == 0) result.exit_code = exit.code;
        result.out = ReadText(tool.stdout_path);
        result.err = ReadText(tool.stderr_path);
        return result;
    }

    test_support::TempDir scratch_{"meshtool-test"};
    test_support::TempDir logs_{"meshtool-test-logs"};
    const fs::path dir_ = scratch_.path;
};

}  // namespace meshtool_test
