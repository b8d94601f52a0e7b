// `meshtool make`: writes one of the test shapes as a model file.
#pragma once

#include <vector>

#include "tools/meshtool/support/command.h"

namespace meshtool {

// `make` itself, which only says that a shape is missing or unknown.
RunFunction MakeCommand(CLI::App& app);

// `make sphere`, `make torus`, `make knot`, each with its own options.
std::vector<Command> ShapeCommands();

}  // namespace meshtool
