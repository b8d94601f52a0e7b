// The meshtool command line: `make`, `info`, `check`, `ramp` and `import`.
#pragma once

#include <ostream>
#include <span>
#include <stdexcept>
#include <string>

namespace meshtool {

// Bad arguments to a command; Run reports them with exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs meshtool with the arguments after the program name and returns the exit code:
// 0 on success, 1 when a file cannot be read or written, 2 for bad arguments.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace meshtool
