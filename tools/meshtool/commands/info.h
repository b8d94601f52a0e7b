// `meshtool info`: the analysis of a model file and what the program does with it.
#pragma once

#include "tools/meshtool/support/command.h"

namespace meshtool {

RunFunction InfoCommand(CLI::App& app);

}  // namespace meshtool
