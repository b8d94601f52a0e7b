// The table of meshtool's commands, and the command line dispatched on it.
#include "tools/meshtool/commands/commands.h"

#include "tools/meshtool/commands/check.h"
#include "tools/meshtool/commands/import.h"
#include "tools/meshtool/commands/info.h"
#include "tools/meshtool/commands/make.h"
#include "tools/meshtool/commands/ramp.h"
#include "tools/meshtool/commands/show.h"
#include "tools/meshtool/support/command.h"

namespace meshtool {
namespace {

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"make", "Writes a closed test shape as a model file", "meshtool make sphere|torus|knot [options] OUT", "",
         MakeCommand, ShapeCommands()},
        {"info", "Reports what a model file holds and what the program does with it", "meshtool info FILE",
         "It prints the triangle count, the bytes present and needed, bounds and bounding radius, the\n"
         "normal, closedness, winding and view checks, and what the program does with the file, found\n"
         "by running the program's own loader on it.\n",
         InfoCommand},
        {"check", "Answers whether the program draws the whole of a model file", "meshtool check [--strict] FILE",
         CheckHelp(), CheckCommand},
        {"ramp",
         "Makes and checks shade ramps",
         "meshtool ramp make [--bands G1,G2,...] OUT\nmeshtool ramp info [--strict] FILE",
         "",
         RampCommand,
         {
             {"make", "Writes a shade ramp", "meshtool ramp make [--bands G1,G2,...] OUT", RampMakeHelp(),
              RampMakeCommand},
             {"info", "Lists the entries the program reads from a shade ramp", "meshtool ramp info [--strict] FILE",
              RampInfoHelp(), RampInfoCommand},
         }},
        {"import", "Turns a model of another format into a model file",
         "meshtool import [--normals file|smooth|flat] [--crease DEG] [--radius R | --no-fit]\n"
         "                [--up AXIS] [--turn DEG] [--max-triangles N] [--time-limit S]\n"
         "                [--memory-limit SIZE] IN OUT",
         ImportHelp(), ImportCommand},
        {"show", "Shows a model of any format in the program, in one command",
         "meshtool show [import options] [--ramp FILE] [--no-start] [MODEL]", ShowHelp(), ShowCommand},
    };
    return commands;
}

// What `meshtool --help` shows: every command's usage, then what each does.
std::string Usage() {
    std::string text;
    for (const Command& command : Commands()) {
        std::string usage = command.usage;
        for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1)) {
            usage.insert(at + 1, "       ");
        }
        text += (text.empty() ? "usage: " : "       ") + usage + '\n';
    }
    text += "       meshtool COMMAND --help\n\ncommands:\n";
    for (const Command& command : Commands()) {
        text += "  " + std::string(command.name) + std::string(8 - std::string(command.name).size(), ' ') +
                command.purpose + '\n';
    }
    return text + "\nmeshtool COMMAND --help shows what the command does and its options.\n";
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool show_progress) {
    if (args.size() == 1 && args[0] == "--version") {
        out << "meshtool " << MESHTOOL_VERSION << '\n';
        return 0;
    }
    return RunCommandLine(Commands(), Usage(), args, {out, err, show_progress});
}

}  // namespace meshtool
