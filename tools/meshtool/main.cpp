// meshtool's process entry: the arguments, the standard streams, and whether a progress line may show.
#include <iostream>
#include <string>
#include <vector>

#include "tools/meshtool/commands/commands.h"
#include "tools/meshtool/support/files.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return meshtool::Run(args, std::cout, std::cerr, meshtool::StandardErrorIsTerminal());
}
