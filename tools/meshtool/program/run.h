// Runs a piece of the program's own code on a user's file the way the program meets it: in a
// child process whose working directory is a private folder holding Data/<name>, a link to the
// file. The user's working directory stays as it is, and a fatal run-time error, a crash or a
// hang of the program's code ends only the child.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace meshtool {

struct ProgramRun {
    enum class Ending {
        returned,       // the code returned; `result` holds what it gave back
        run_error,      // the program raised a fatal run-time error (its box, exit code 4)
        crashed,        // the child ended otherwise: a signal or an unexpected exit code
        timed_out,      // the child was still running at the time limit and was killed
        out_of_memory,  // the child reached meshtool's memory limit for it
    };
    Ending ending = Ending::crashed;
    std::vector<std::uint8_t> result;
    std::int32_t run_error = 0;  // the error number shown in the box
    std::string messages;        // what the child wrote to standard error (the box goes there)
    int signal = 0;              // the signal that ended a crashed child, 0 if none
    int exit_code = 0;           // the exit code of a crashed child that exited
};

// Runs `code` in a child whose working directory holds Data/`data_name` linking to `file`
// (made absolute first). Throws std::runtime_error when the folder or the child cannot be made.
ProgramRun RunProgramCode(const std::filesystem::path& file, const std::string& data_name,
                          const std::function<std::vector<std::uint8_t>()>& code, std::chrono::milliseconds limit);

// "stops with the fatal error box "RunError #100 at ..." and exit code 4", "crashed (signal 11)",
// "did not finish within 60 s": how the run ended, for a message.
std::string DescribeEnding(const ProgramRun& run, std::chrono::milliseconds limit);

}  // namespace meshtool
