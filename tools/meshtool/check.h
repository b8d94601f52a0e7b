// `meshtool check`: whether the program draws the whole of a model file, answered by the exit status.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace meshtool {

struct CheckFinding {
    enum class Kind { error, warning, note };
    Kind kind;
    std::string text;
};

struct CheckResult {
    std::vector<CheckFinding> findings;
    std::uint64_t triangles_drawn = 0;  // when there is no error
    bool Passes(bool strict) const;
};

// Runs the program's own loader on the file and analyses what it holds. Throws
// std::runtime_error when the file cannot be read at all.
CheckResult CheckMeshFile(const std::filesystem::path& path);

// The usage line of the command, ending in a line end.
std::string CheckUsage();

// What the command does, for --help.
std::string CheckHelp();

// Runs `meshtool check` with the arguments after the command's name and returns the exit code:
// 0 when the program draws the whole file (and, with --strict, nothing gives a warning), 1 when
// it does not. Bad arguments throw UsageError, a file that cannot be read std::runtime_error.
int CheckCommand(std::span<const std::string> args, std::ostream& out);

}  // namespace meshtool
