// Scratch directories and files for tests: a fresh temporary directory, a working directory for the
// program with its Data folder, and the fixture that runs each test inside one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary directory, removed with everything in it on
// destruction.
struct TempDir {
    std::filesystem::path path;

    explicit TempDir(std::string_view prefix);
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&&) = delete;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
};

// A working directory for one run of the program: its Data folder, where the loaders look for
// model.txt and shader.txt, and a logs folder for the output of the processes it starts.
struct WorkDir {
    TempDir dir;
    std::filesystem::path Data() const { return dir.path / "Data"; }
    std::filesystem::path Model() const { return Data() / "model.txt"; }
    std::filesystem::path Shader() const { return Data() / "shader.txt"; }
    std::filesystem::path Logs() const { return dir.path / "logs"; }
};

// A fresh WorkDir with an empty Data folder.
WorkDir MakeWorkDir();

// Whole-file reads (empty when the file cannot be read) and writes; a write makes the folders on
// its way and throws std::runtime_error when it fails.
std::string ReadText(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, std::string_view text);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs each test in a fresh WorkDir as the current directory, and leaves it again afterwards.
class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path DataPath(std::string_view name) const { return work_.Data() / name; }
    void WriteDataFile(std::string_view name, std::string_view bytes) const { WriteText(DataPath(name), bytes); }

    WorkDir work_ = MakeWorkDir();

private:
    std::filesystem::path previous_directory_;
};

}  // namespace test_support
