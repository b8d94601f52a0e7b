// Helpers shared by the meshtool tests: a scratch directory, whole-file I/O and running the tool.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace meshtool_test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A fresh directory per test, removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        std::string name = "meshtool-test-";
        name += std::to_string(random());
        name += std::to_string(random());
        dir_ = fs::temp_directory_path() / name;
        fs::create_directories(dir_);
    }

    void TearDown() override {
        std::error_code error;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(dir_, error);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs the meshtool executable, capturing its output in files inside the scratch directory.
    ToolResult RunTool(const std::vector<std::string>& args) const {
        const fs::path out = dir_ / ".stdout";
        const fs::path err = dir_ / ".stderr";
        std::string command = Quote(MESHTOOL_EXE);
        for (const std::string& arg : args) {
            command += ' ';
            command += Quote(arg);
        }
        command += " >";
        command += Quote(out.string());
        command += " 2>";
        command += Quote(err.string());
        const int status = std::system(command.c_str());
        ToolResult result;
#ifdef _WIN32
        result.exit_code = status;
#else
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        result.out = ReadText(out);
        result.err = ReadText(err);
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    fs::path dir_;

private:
    static std::string Quote(const std::string& arg) {
#ifdef _WIN32
        const char mark = '"';
#else
        const char mark = '\'';
#endif
        std::string quoted(1, mark);
        for (char c : arg) {
            if (c == mark) {
                quoted += "'\\'";  // sh: ' becomes '\'' (close, escaped quote, reopen)
            }
            quoted += c;
        }
        quoted += mark;
        return quoted;
    }
};

}  // namespace meshtool_test
