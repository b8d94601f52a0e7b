// meshtool's command line: `make`, `info`, `check`, `ramp make`, `ramp info`, `import` and `show`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace meshtool {

// Runs meshtool with the arguments after the program name and returns the exit code: 0 on
// success, 1 when a file cannot be read, imported or written, 2 for bad arguments. Progress lines
// go to `err` only when `show_progress` is set.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool show_progress = false);

// True when `name` is the name of one of meshtool's commands ("check", "show").
bool IsCommandName(const std::string& name);

}  // namespace meshtool
