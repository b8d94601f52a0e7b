// `meshtool check`: whether the program draws the whole of a model file, answered by the exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/meshtool/support/command.h"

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

// What the command does, for its --help.
const char* CheckHelp();

// `meshtool check [--strict] FILE`: exits 0 when the program draws the whole file (and, with
// --strict, nothing gives a warning), 1 when it does not.
RunFunction CheckCommand(CLI::App& app);

}  // namespace meshtool
