// Scratch directories and whole-file reads and writes, on every target the tests run on.
#include "tests/support/work_dir.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace test_support {

// Gives each test a directory of its own and reads and writes whole files. A TempDir owns its
// directory from creation to destruction, and WorkDirTest holds one through its work_ member.
// SetUp enters that directory and TearDown returns to the earlier one, which must happen before
// work_ is destroyed and the directory removed.
TempDir::TempDir(std::string_view prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // The clock as well, in case the random device repeats itself from one process to the next.
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / (std::string(prefix) + "-" + std::to_string(stamp % 1000000) + "-" + std::to_string(random()));
        std::error_code error;
        // True only when this call made the directory; a name already taken gives false and the
        // loop draws another number.
        if (std::filesystem::create_directory(candidate, error)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a directory " + std::string(prefix) + "-* in " + base.string());
}

// Emptying the source's path tells its destructor that it no longer owns a directory.
TempDir::TempDir(TempDir&& other) noexcept : path(std::exchange(other.path, {})) {}

TempDir::~TempDir() {
    if (path.empty()) return;
    std::error_code ignored;
    // A test may have taken the owner's rights away from something inside.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    // Errors are swallowed because an exception leaving a destructor would end the process.
    std::filesystem::remove_all(path, ignored);
}

WorkDir MakeWorkDir() {
    WorkDir work{TempDir("cell-shading")};
    std::filesystem::create_directory(work.Data());
    return work;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes above 127 keep their bits through char: 0xFF comes out as 255.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

void WriteText(const std::filesystem::path& path, std::string_view text) {
    // A bare file name has no parent, and there is then no folder to make.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void WorkDirTest::SetUp() {
    // Saved before the change, since TearDown needs it to get back.
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(work_.dir.path);
}

void WorkDirTest::TearDown() { std::filesystem::current_path(previous_directory_); }

}  // namespace test_support
