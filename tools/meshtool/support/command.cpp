// The command line parsed with CLI11: each command of the table a sub-command with its options,
// whose errors are the tool's own one-line UsageErrors.
#include "tools/meshtool/support/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

// A command's --help: its usage lines, its purpose and what it does, then the library's list of
// its options and sub-commands.
class CommandHelp : public CLI::Formatter {
public:
    explicit CommandHelp(const Command& command) : command_(command) { column_width(26); }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
        std::string text = "usage: ";
        for (const char* c = command_.usage; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') text += "       ";
        }
        text += "\n\n" + std::string(command_.purpose) + ".\n" + command_.help;
        return text + make_groups(app, mode) + make_subcommands(app, mode);
    }

private:
    const Command& command_;
};

struct Parsed {
    const CLI::App* app;
    std::string called;
    RunFunction run;
};

void AddCommand(CLI::App& parent, const std::string& path, const Command& command, std::vector<Parsed>& runs) {
    CLI::App* app = parent.add_subcommand(command.name, command.purpose);
    app->allow_extras();
    // One sub-command at most: a later argument of that name is a file, not a second command.
    app->require_subcommand(0, 1);
    app->formatter(std::make_shared<CommandHelp>(command));
    const std::string own_path = path.empty() ? command.name : path + " " + command.name;
    runs.push_back({app, command.called != nullptr ? command.called : own_path, command.options(*app)});
    for (const Command& sub_command : command.sub_commands) {
        AddCommand(*app, own_path, sub_command, runs);
    }
}

// The text of CLI11's "--radius: 1 required R missing", the one error its parse gives for these
// options (an option at the end without its value), as the tool says it.
std::string NeedsAValue(const CLI::ParseError& error) {
    const std::string what = error.what();
    return "option " + what.substr(0, what.find(':')) + " needs a value";
}

}  // namespace

void AddValue(CLI::App& app, const std::string& name, const std::string& value_name, const std::string& description,
              std::function<void(const std::string&)> set) {
    auto seen = std::make_shared<bool>(false);
    app.add_option_function<std::string>(
           name,
           [name, seen, set](const std::string& value) {
               if (*seen) throw UsageError("option " + name + " is given twice");
               *seen = true;
               set(value);
           },
           description)
        ->type_name(value_name)
        ->trigger_on_parse();
}

void AddReal(CLI::App& app, const std::string& name, const std::string& value_name, const std::string& description,
             double& target, double low, double high) {
    AddValue(
        app, name, value_name,
        description + " (" + FormatNumber(low) + ".." + FormatNumber(high) + ", default " + FormatNumber(target) + ")",
        [name, &target, low, high](const std::string& text) { target = ReadReal(name, text, low, high); });
}

void AddWhole(CLI::App& app, const std::string& name, const std::string& value_name, const std::string& description,
              int& target, int low, int high) {
    AddValue(app, name, value_name,
             description + " (" + std::to_string(low) + ".." + std::to_string(high) + ", default " +
                 std::to_string(target) + ")",
             [name, &target, low, high](const std::string& text) {
                 target = static_cast<int>(ReadWhole(name, text, low, high));
             });
}

void AddWhole(CLI::App& app, const std::string& name, const std::string& value_name, const std::string& description,
              std::uint32_t& target, std::uint32_t low, std::uint32_t high) {
    AddValue(app, name, value_name, description + " (" + std::to_string(low) + ".." + std::to_string(high) + ")",
             [name, &target, low, high](const std::string& text) {
                 target = static_cast<std::uint32_t>(ReadWhole(name, text, low, high));
             });
}

void AddFlag(CLI::App& app, const std::string& name, const std::string& description, bool& target) {
    auto seen = std::make_shared<bool>(false);
    app.add_flag_function(
           name,
           [name, seen, &target](std::int64_t) {
               if (*seen) throw UsageError("option " + name + " is given twice");
               *seen = true;
               target = true;
           },
           description)
        ->trigger_on_parse();
}

const std::string& OneFile(const std::vector<std::string>& files, const std::string& command) {
    if (files.size() != 1) {
        throw UsageError(command + (files.empty() ? ": missing the file" : ": expects one file"));
    }
    return files[0];
}

namespace {

// Runs the command of `args` as RunCommandLine does, without looking at the output stream after it.
int Dispatch(const std::vector<Command>& commands, const std::string& usage, const std::vector<std::string>& args,
             const Io& io) {
    if (args.empty()) {
        io.err << usage;
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        io.out << usage;
        return 0;
    }
    try {
        CLI::App root("", "meshtool");
        root.allow_extras();
        root.require_subcommand(0, 1);
        // "meshtool draw --help" and the like: the tool's usage.
        root.formatter_fn([&usage](const CLI::App*, std::string, CLI::AppFormatMode) { return usage; });
        std::vector<Parsed> runs;
        for (const Command& command : commands) {
            AddCommand(root, "", command, runs);
        }
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            root.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            // The help of the last command given, which CLI11 finds from the root.
            io.out << root.help();
            return 0;
        } catch (const CLI::ParseError& error) {
            throw UsageError(NeedsAValue(error));
        }
        const CLI::App* chosen = &root;
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (const CLI::App* sub_command : chosen->get_subcommands()) {
                chosen = sub_command;
                deeper = true;
            }
        }
        if (chosen == &root) {
            std::string names;
            for (std::size_t i = 0; i < commands.size(); ++i) {
                names += std::string(i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i].name;
            }
            throw UsageError("unknown command '" + args[0] + "' (" + names + "; --help for usage)");
        }
        // What follows "--" lands with the root; it belongs to the command too.
        std::vector<std::string> files = chosen->remaining();
        for (const std::string& file : root.remaining()) {
            files.push_back(file);
        }
        const Parsed& parsed =
            *std::find_if(runs.begin(), runs.end(), [&](const Parsed& p) { return p.app == chosen; });
        for (const std::string& file : files) {
            if (file.size() > 1 && file[0] == '-') {
                throw UsageError("unknown option '" + file + "' for " + parsed.called);
            }
        }
        return parsed.run(files, io);
    } catch (const UsageError& error) {
        io.err << "meshtool: " << error.what() << '\n';
        return 2;
    } catch (const std::exception& error) {
        io.err << "meshtool: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace

int RunCommandLine(const std::vector<Command>& commands, const std::string& usage, const std::vector<std::string>& args,
                   const Io& io) {
    const int code = Dispatch(commands, usage, args, io);
    // The output is part of the result: when it cannot be written (a full disk), the command fails,
    // though any file it wrote is complete by now.
    errno = 0;
    io.out.flush();
    if (!io.out && code == 0) {
        io.err << "meshtool: cannot write the output" << (errno != 0 ? std::string(": ") + std::strerror(errno) : "")
               << '\n';
        return 1;
    }
    return code;
}

}  // namespace meshtool
