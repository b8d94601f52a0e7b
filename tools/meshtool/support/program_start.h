// Starts a program in a working directory of its own and waits for it, passing on the signals
// that would end meshtool meanwhile.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace meshtool {

struct ProgramEnding {
    bool signalled = false;  // a signal ended it; `signal` holds it
    int exit_code = 0;       // its exit code when it exited
    int signal = 0;
    int received = 0;  // SIGINT, SIGTERM or SIGHUP that meshtool got and passed on, or 0
};

// Starts `program` with the arguments `args` (argv[0] is the program's path) in `working_directory`
// and returns once it has ended. SIGINT, SIGTERM and SIGHUP sent to meshtool meanwhile go to the
// program instead, so it ends with meshtool; it gets SIGTERM when meshtool ends otherwise. Throws
// std::runtime_error when it cannot be started.
ProgramEnding StartAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_directory);

// The name of the file of the program `name` on this system: "cell-shading", and on Windows
// "cell-shading.exe".
std::string ProgramFileName(const std::string& name);

// "SIGSEGV": a signal's name for a message.
std::string SignalAbbreviation(int signal_number);

}  // namespace meshtool
