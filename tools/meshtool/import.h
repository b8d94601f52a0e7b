// `meshtool import`: a model in any format the model library reads, turned into a model file.
#pragma once

#include <cstdint>

#include "tools/meshtool/support/command.h"

namespace meshtool {

// What the command does, for its --help.
const char* ImportHelp();

// Sets up the memory of the process that reads and processes a model of about `bytes` bytes of
// working memory: one heap, kept when freed, with transparent huge pages where the system allows.
// The benchmark times the library alone under the same set-up.
void PrepareReaderHeap(std::uint64_t bytes);

// `meshtool import [options] IN OUT`: returns 0 once OUT is written (the summary on the output).
// A model that cannot be imported is a std::runtime_error; OUT is then left as it was. Progress
// goes to the error stream when the Io allows it and the import takes more than a second.
RunFunction ImportCommand(CLI::App& app);

}  // namespace meshtool
