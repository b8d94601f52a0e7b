// The shape of every meshtool command: a record in the command table, the options it declares on
// the command-line library, and the function that runs it once they are parsed.
#pragma once

#include <CLI/App.hpp>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace meshtool {

// Where a command writes: its output, its errors, and whether a progress line may be shown.
struct Io {
    std::ostream& out;
    std::ostream& err;
    bool show_progress = false;
};

// Runs a command with its arguments that are not options (its files) and returns the exit code.
// Bad arguments throw UsageError, a failure std::runtime_error.
using RunFunction = std::function<int(const std::vector<std::string>& files, const Io& io)>;

struct Command {
    const char* name;
    const char* purpose;  // one line, for the list of commands and the command's --help
    // What its usage line shows after the options ("OUT", "IN OUT"); empty for a command with
    // sub-commands, whose usage is theirs.
    const char* operands;
    const char* help;  // what it does, for its --help; may be empty
    // Declares the command's options on `app`, bound to a record of its own, and returns the
    // function that runs the command on them.
    RunFunction (*options)(CLI::App& app);
    // Commands chosen by the next argument; the command's own run function is then called only
    // when none of them is given, to say so.
    std::vector<Command> sub_commands = {};
    // How messages name it when not by its path after "meshtool" ("sphere" for "make sphere").
    const char* called = nullptr;
};

// Option `name` ("--radius") with one value, shown as `value_name` in the help and the usage;
// `set` is called with the text once the command line is parsed. Given twice, it is a UsageError.
CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& value_name,
                      const std::string& description, std::function<void(const std::string&)> set);

// A check of an option's value: `read` reads the text and throws UsageError with the reason when
// it is none the option takes ("--radius needs a number, not 'x'").
CLI::Validator ValueCheck(std::function<void(const std::string&)> read);

// `check` with `reason(text)` for the reason it gives when the text fails it.
CLI::Validator Reworded(CLI::Validator check, std::function<std::string(const std::string&)> reason);

// A number option read with ReadReal or ReadWhole into `target`, its range and default (the
// target's value when declared) added to the description.
CLI::Option* AddReal(CLI::App& app, const std::string& name, const std::string& value_name,
                     const std::string& description, double& target, double low, double high);
CLI::Option* AddWhole(CLI::App& app, const std::string& name, const std::string& value_name,
                      const std::string& description, int& target, int low, int high);
CLI::Option* AddWhole(CLI::App& app, const std::string& name, const std::string& value_name,
                      const std::string& description, std::uint32_t& target, std::uint32_t low, std::uint32_t high);

// Option `name` without a value, setting `target`. Given twice, it is a UsageError.
CLI::Option* AddFlag(CLI::App& app, const std::string& name, const std::string& description, bool& target);

// The one file a command named `command` takes: "check: missing the file", "check: expects one file".
const std::string& OneFile(const std::vector<std::string>& files, const std::string& command);

// Runs the command of `args` from `commands` and returns its exit code: its usage and options
// for --help (exit code 0), a UsageError as "meshtool: reason" with exit code 2, any other
// failure as "meshtool: reason" with exit code 1. The usage lines are made from the options each
// command declares: "meshtool check [--strict] FILE", options that exclude each other as
// "[--radius R | --no-fit]", sub-commands with the same operands in one line
// ("meshtool make sphere|torus|knot [options] OUT").
int RunCommandLine(const std::vector<Command>& commands, const std::vector<std::string>& args, const Io& io);

}  // namespace meshtool
