// The command line parsed with CLI11: each command of the table a sub-command with its options,
// whose errors are the tool's own one-line UsageErrors.
#include "tools/meshtool/support/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

// The columns a usage line takes at most, "usage: " included, and what leads the lines after the first.
constexpr std::size_t kUsageWidth = 100;
constexpr const char* kUsageIndent = "       ";

// Usage lines as help shows them under "usage: ".
std::string Indented(const std::string& usage) {
    std::string text;
    for (const char c : usage) {
        text += c;
        if (c == '\n') text += kUsageIndent;
    }
    return text;
}

// An option as a usage line shows it: its name, then the name of its value if it takes one.
std::string Shown(const CLI::Option& option) {
    const std::string value = option.get_type_name();
    return value.empty() ? option.get_name() : option.get_name() + " " + value;
}

// The options declared on `app` as a usage line shows them, in the order they were declared:
// "[--segments N]", "[--strict]", and options that exclude each other in one pair of brackets,
// "[--radius R | --no-fit]".
std::vector<std::string> OptionItems(const CLI::App& app) {
    std::vector<std::string> items;
    std::set<const CLI::Option*> shown;
    const std::vector<const CLI::Option*> options = app.get_options();
    for (const CLI::Option* option : options) {
        if (option == app.get_help_ptr() || shown.count(option) != 0) continue;
        std::string item = "[" + Shown(*option);
        const std::set<CLI::Option*> excluded = option->get_excludes();
        for (const CLI::Option* other : options) {
            if (excluded.count(const_cast<CLI::Option*>(other)) != 0) {
                item += " | " + Shown(*other);
                shown.insert(other);
            }
        }
        items.push_back(item + "]");
        shown.insert(option);
    }
    return items;
}

// `lead` and `items` in lines of at most kUsageWidth columns, the lines after the first lined up
// under the first item.
std::string Wrapped(const std::string& lead, const std::vector<std::string>& items) {
    std::string text = lead;
    std::size_t line_start = 0;
    for (const std::string& item : items) {
        if (std::strlen(kUsageIndent) + (text.size() - line_start) + 1 + item.size() > kUsageWidth) {
            text += '\n';
            line_start = text.size();
            text += std::string(lead.size(), ' ');
        }
        text += ' ' + item;
    }
    return text;
}

// The usage lines of `command`, declared on `app` and called as `path` after "meshtool", without
// the line end of the last: its options and operands, or those of its sub-commands: one line for
// them all when they take the same operands ("make sphere|torus|knot [options] OUT"), else a line
// of each's own.
std::string UsageOf(const Command& command, const CLI::App& app, const std::string& path) {
    const std::string lead = "meshtool " + path;
    if (command.sub_commands.empty()) {
        std::vector<std::string> items = OptionItems(app);
        items.emplace_back(command.operands);
        return Wrapped(lead, items);
    }
    const std::string operands = command.sub_commands[0].operands;
    std::string names;
    bool options = false;
    bool same_operands = true;
    std::string lines;
    for (const Command& sub_command : command.sub_commands) {
        const CLI::App& sub_app = *app.get_subcommand(sub_command.name);
        names += (names.empty() ? "" : "|") + std::string(sub_command.name);
        options = options || !OptionItems(sub_app).empty();
        same_operands = same_operands && operands == sub_command.operands;
        lines += (lines.empty() ? "" : "\n") + UsageOf(sub_command, sub_app, path + " " + sub_command.name);
    }
    if (!same_operands) return lines;
    return Wrapped(lead, options ? std::vector<std::string>{names, "[options]", operands}
                                 : std::vector<std::string>{names, operands});
}

// A command's --help: its usage lines, its purpose and what it does, then the library's list of
// its options and sub-commands.
class CommandHelp : public CLI::Formatter {
public:
    CommandHelp(const Command& command, std::string usage) : command_(command), usage_(std::move(usage)) {
        column_width(26);
    }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
        return "usage: " + Indented(usage_) + "\n\n" + command_.purpose + ".\n" + command_.help +
               make_groups(app, mode) + make_subcommands(app, mode);
    }

    // An option in the list: its name and the name of its value; which options exclude each
    // other the usage lines show.
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string value = option->get_type_name();
        return value.empty() ? "" : " " + value;
    }

private:
    const Command& command_;
    const std::string usage_;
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
    const std::string own_path = path.empty() ? command.name : path + " " + command.name;
    runs.push_back({app, command.called != nullptr ? command.called : own_path, command.options(*app)});
    for (const Command& sub_command : command.sub_commands) {
        AddCommand(*app, own_path, sub_command, runs);
    }
    app->formatter(std::make_shared<CommandHelp>(command, UsageOf(command, *app, own_path)));
}

// What `meshtool --help` shows: every command's usage, then what each does.
std::string ToolHelp(const std::vector<Command>& commands, const CLI::App& root) {
    std::string text;
    for (const Command& command : commands) {
        text += (text.empty() ? "usage: " : kUsageIndent) +
                Indented(UsageOf(command, *root.get_subcommand(command.name), command.name)) + '\n';
    }
    text += std::string(kUsageIndent) + "meshtool COMMAND --help\n\ncommands:\n";
    for (const Command& command : commands) {
        const std::string name = command.name;
        text += "  " + name + std::string(8 - name.size(), ' ') + command.purpose + '\n';
    }
    return text + "\nmeshtool COMMAND --help shows what the command does and its options.\n";
}

// A CLI11 parse error as the tool says it: a value that fails its check with the check's reason,
// an option given twice, or one at the end without its value ("--radius: 1 required R missing").
std::string Reason(const CLI::ParseError& error) {
    const std::string what = error.what();
    const std::string name = what.substr(0, what.find(':'));
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return what.substr(name.size() + 2);
    if (what.find(": At Most ") != std::string::npos) return "option " + name + " is given twice";
    return "option " + name + " needs a value";
}

// CLI11's "--radius excludes --no-fit" as the tool says it.
std::string Excluded(const CLI::ExcludesError& error) {
    const std::string what = error.what();
    constexpr std::string_view kExcludes = " excludes ";
    const std::size_t at = what.find(kExcludes);
    return what.substr(0, at) + " and " + what.substr(at + kExcludes.size()) + " exclude each other";
}

}  // namespace

CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& value_name,
                      const std::string& description, std::function<void(const std::string&)> set) {
    return app.add_option_function<std::string>(name, std::move(set), description)
        ->type_name(value_name)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Validator ValueCheck(std::function<void(const std::string&)> read) {
    return CLI::Validator(
        [read](std::string& text) {
            try {
                read(text);
            } catch (const UsageError& error) {
                return std::string(error.what());
            }
            return std::string();
        },
        "");
}

CLI::Validator Reworded(CLI::Validator check, std::function<std::string(const std::string&)> reason) {
    return CLI::Validator(
        [check, reason](std::string& text) {
            const std::string given = text;
            return check(text).empty() ? std::string() : reason(given);
        },
        "");
}

CLI::Option* AddReal(CLI::App& app, const std::string& name, const std::string& value_name,
                     const std::string& description, double& target, double low, double high) {
    const auto read = [name, low, high](const std::string& text) { return ReadReal(name, text, low, high); };
    return AddValue(app, name, value_name,
                    description + " (" + FormatNumber(low) + ".." + FormatNumber(high) + ", default " +
                        FormatNumber(target) + ")",
                    [read, &target](const std::string& text) { target = read(text); })
        ->check(ValueCheck(read));
}

CLI::Option* AddWhole(CLI::App& app, const std::string& name, const std::string& value_name,
                      const std::string& description, int& target, int low, int high) {
    const auto read = [name, low, high](const std::string& text) { return ReadWhole(name, text, low, high); };
    return AddValue(app, name, value_name,
                    description + " (" + std::to_string(low) + ".." + std::to_string(high) + ", default " +
                        std::to_string(target) + ")",
                    [read, &target](const std::string& text) { target = static_cast<int>(read(text)); })
        ->check(ValueCheck(read));
}

CLI::Option* AddWhole(CLI::App& app, const std::string& name, const std::string& value_name,
                      const std::string& description, std::uint32_t& target, std::uint32_t low, std::uint32_t high) {
    const auto read = [name, low, high](const std::string& text) { return ReadWhole(name, text, low, high); };
    return AddValue(app, name, value_name, description + " (" + std::to_string(low) + ".." + std::to_string(high) + ")",
                    [read, &target](const std::string& text) { target = static_cast<std::uint32_t>(read(text)); })
        ->check(ValueCheck(read));
}

CLI::Option* AddFlag(CLI::App& app, const std::string& name, const std::string& description, bool& target) {
    const auto set = [&target](std::int64_t) { target = true; };
    return app.add_flag_function(name, set, description)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

const std::string& OneFile(const std::vector<std::string>& files, const std::string& command) {
    if (files.size() != 1) {
        throw UsageError(command + (files.empty() ? ": missing the file" : ": expects one file"));
    }
    return files[0];
}

namespace {

// Runs the command of `args` as RunCommandLine does, without looking at the output stream after it.
int Dispatch(const std::vector<Command>& commands, const std::vector<std::string>& args, const Io& io) {
    CLI::App root("", "meshtool");
    root.allow_extras();
    root.require_subcommand(0, 1);
    std::vector<Parsed> runs;
    for (const Command& command : commands) {
        AddCommand(root, "", command, runs);
    }
    const std::string help = ToolHelp(commands, root);
    // "meshtool draw --help" and the like: the tool's usage.
    root.formatter_fn([&help](const CLI::App*, std::string, CLI::AppFormatMode) { return help; });
    if (args.empty()) {
        io.err << help;
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        io.out << help;
        return 0;
    }
    try {
        // Options that exclude each other are reported once no argument is an unknown option.
        std::string excluded;
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            root.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            // The help of the last command given, which CLI11 finds from the root.
            io.out << root.help();
            return 0;
        } catch (const CLI::ExcludesError& error) {
            excluded = Excluded(error);
        } catch (const CLI::ParseError& error) {
            throw UsageError(Reason(error));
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
        if (!excluded.empty()) throw UsageError(excluded);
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

int RunCommandLine(const std::vector<Command>& commands, const std::vector<std::string>& args, const Io& io) {
    const int code = Dispatch(commands, args, io);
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
