// The meshtool command line: `make`, `info`, `check` and `ramp`.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace meshtool {

// Runs meshtool with the arguments after the program name and returns the exit code:
// 0 on success, 1 when a file cannot be read or written, 2 for bad arguments.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace meshtool
