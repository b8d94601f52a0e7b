// `meshtool show`: a model of any format the import reads, or a model file of the program's own,
// made into an entry of the user's cache and shown by the program that sits beside meshtool.
#pragma once

#include <string>

#include "tools/meshtool/support/command.h"

namespace meshtool {

// What the command does, for its --help.
const char* ShowHelp();

// `meshtool show [import options] [--ramp FILE] [--no-start] [MODEL]`: returns the program's exit
// code (128 + N when signal N ended it), or 0 after --no-start.
RunFunction ShowCommand(CLI::App& app);

// `text` as one word of a POSIX shell: as it is when it holds only safe characters, else in
// single quotes, each ' written as '\''.
std::string ShellQuoted(const std::string& text);

}  // namespace meshtool
