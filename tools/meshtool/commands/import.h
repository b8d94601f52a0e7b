// `meshtool import`: a model in any format the model library reads, turned into a model file.
#pragma once

#include "tools/meshtool/support/command.h"

namespace meshtool {

// What the command does, for its --help.
const char* ImportHelp();

// `meshtool import [options] IN OUT`: returns 0 once OUT is written (the summary on the output).
// A model that cannot be imported is a std::runtime_error; OUT is then left as it was. Progress
// goes to the error stream when the Io allows it and the import takes more than a second.
RunFunction ImportCommand(CLI::App& app);

}  // namespace meshtool
