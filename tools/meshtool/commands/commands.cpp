// The table of meshtool's commands, and the command line dispatched on it.
#include "tools/meshtool/commands/commands.h"

#include <algorithm>

#include "tools/meshtool/commands/check.h"
#include "tools/meshtool/commands/import.h"
#include "tools/meshtool/commands/info.h"
#include "tools/meshtool/commands/make.h"
#include "tools/meshtool/commands/ramp.h"
#include "tools/meshtool/commands/show.h"
#include "tools/meshtool/support/command.h"

namespace meshtool {
namespace {

// Holds the command table that both Run and IsCommandName read, so a command added here is at once
// dispatched and recognised by name. A row with a nested list, as `make` and `ramp` have, carries
// its subcommands there.
const std::vector<Command>& Commands() {
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid. The help functions and ShapeCommands() run once, at that moment.
    static const std::vector<Command> commands = {
        {"make", "Writes a closed test shape as a model file", "", "", MakeCommand, ShapeCommands()},
        {"info", "Reports what a model file holds and what the program does with it", "FILE",
         "It prints the triangle count, the bytes present and needed, bounds and bounding radius, the\n"
         "normal, closedness, winding and view checks, and what the program does with the file, found\n"
         "by running the program's own loader on it.\n",
         InfoCommand},
        {"check", "Answers whether the program draws the whole of a model file", "FILE", CheckHelp(), CheckCommand},
        {"ramp",
         "Makes and checks shade ramps",
         "",
         "",
         RampCommand,
         {
             {"make", "Writes a shade ramp", "OUT", RampMakeHelp(), RampMakeCommand},
             {"info", "Lists the entries the program reads from a shade ramp", "FILE", RampInfoHelp(), RampInfoCommand},
         }},
        {"import", "Turns a model of another format into a model file", "IN OUT", ImportHelp(), ImportCommand},
        {"show", "Shows a model of any format in the program, in one command", "[MODEL]", ShowHelp(), ShowCommand},
    };
    return commands;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool show_progress) {
    // Only a lone --version is answered here; with any other argument beside it, the whole line
    // goes to RunCommandLine.
    if (args.size() == 1 && args[0] == "--version") {
        out << "meshtool " << MESHTOOL_VERSION << '\n';
        return 0;
    }
    return RunCommandLine(Commands(), args, {out, err, show_progress});
}

// Matches whole names, case included, and top-level commands only: "ramp" is true, while "Ramp"
// and the shape "sphere" are false.
bool IsCommandName(const std::string& name) {
    const std::vector<Command>& commands = Commands();
    return std::any_of(commands.begin(), commands.end(), [&](const Command& command) { return name == command.name; });
}

}  // namespace meshtool
