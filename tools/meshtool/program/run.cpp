// Runs the program's own code on a user's file in a child process, through the child-process service.
#include "tools/meshtool/program/run.h"

#include <regex>

#include "runtime/run_error.h"
#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/temporary_folder.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// The type of the message that carries what the program's code gave back.
constexpr char kResult = 'r';

// The program's code runs in a 32-bit process, which can never hold more than 4 GiB; a block it
// cannot have fails before it reaches this limit, so the limit changes nothing the code sees.
constexpr std::uint64_t kProgramMemoryLimit = std::uint64_t{4} << 30;

}  // namespace

ProgramRun RunProgramCode(const fs::path& file, const std::string& data_name,
                          const std::function<std::vector<std::uint8_t>()>& code, std::chrono::milliseconds limit) {
    // Removed when the run is over, and when a signal ends meshtool meanwhile: the link, never
    // what it links to.
    TemporaryFolder folder("meshtool-program-");
    folder.MakeFolder("Data");
    folder.MakeLink(fs::path("Data") / data_name, fs::absolute(file));

    ProgramRun run;
    ChildOptions options;
    options.time_limit = limit;
    options.memory_limit = kProgramMemoryLimit;
    options.working_directory = folder.path();
    options.keep_errors = true;
    options.on_message = [&](const ChildMessage& message) {
        run.result.assign(message.payload.begin(), message.payload.end());
    };
    const ChildEnding ending = RunInChild(
        options, [&](const ChildChannel& channel) { return channel.Send(kResult, code()) ? 0 : kChildFailed; });
    run.messages = ending.errors;

    std::smatch box;
    static const std::regex kRunError(R"(RunError #(-?[0-9]+))");
    if (ending.how == ChildEnding::How::timed_out) {
        run.ending = ProgramRun::Ending::timed_out;
    } else if (ending.how == ChildEnding::How::out_of_memory) {
        run.ending = ProgramRun::Ending::out_of_memory;
    } else if (ending.how == ChildEnding::How::exited && ending.exit_code == 0) {
        run.ending = ProgramRun::Ending::returned;
    } else if (ending.how == ChildEnding::How::exited && ending.exit_code == static_cast<int>(kRunErrorExitCode) &&
               std::regex_search(run.messages, box, kRunError)) {
        run.ending = ProgramRun::Ending::run_error;
        run.run_error = static_cast<std::int32_t>(std::stol(box[1].str()));
    } else {
        run.ending = ProgramRun::Ending::crashed;
        run.signal = ending.signal;
        run.exit_code = ending.exit_code;
    }
    return run;
}

std::string DescribeEnding(const ProgramRun& run, std::chrono::milliseconds limit) {
    switch (run.ending) {
        case ProgramRun::Ending::returned:
            return "returns";
        case ProgramRun::Ending::run_error:
            return "stops with the fatal error box \"RunError #" + std::to_string(run.run_error) +
                   " at ...\" and exit code " + std::to_string(kRunErrorExitCode);
        case ProgramRun::Ending::crashed:
            if (run.signal != 0) {
                return "crashes (signal " + std::to_string(run.signal) + ", " + SignalDescription(run.signal) + ")";
            }
            return "ends with exit code " + std::to_string(run.exit_code);
        case ProgramRun::Ending::out_of_memory:
            return "needs more memory than the " + FormatMemorySize(kProgramMemoryLimit) +
                   " a 32-bit program can address";
        case ProgramRun::Ending::timed_out:
            break;
    }
    return "does not finish within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           " s";
}

}  // namespace meshtool
