// Runs the program's own code on a user's file in a child process with a time limit.
#include "tools/meshtool/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "runtime/run_error.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// Exit code of a child whose own set-up failed before the program's code ran.
constexpr int kSetupFailed = 125;

// Reads errno, so it must be called straight after the failed call, before anything else can
// change it.
std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A folder of its own under the temporary directory, removed with everything in it (the link,
// never what it links to) when the run is over.
struct PrivateFolder {
    // Set only once the folder exists. A constructor that throws never gets a destructor call, so
    // nothing is removed then.
    fs::path path;

    PrivateFolder() {
        std::string name = (fs::temp_directory_path() / "meshtool-program-XXXXXX").string();
        // mkdtemp replaces the six X's in the string's own buffer with a unique suffix, so the
        // name must be writable. The folder it makes is open to this user only.
        if (mkdtemp(name.data()) == nullptr) throw SystemError("cannot make a temporary folder");
        path = name;
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, error);
    }
};

// Owns both ends of a pipe. An end is -1 once closed, so closing it early and then again in the
// destructor is harmless.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe() {
        int ends[2];
        // Close-on-exec keeps a program started by another exec from holding an end open, which
        // would delay the end of file the reader waits for.
        if (pipe2(ends, O_CLOEXEC) != 0) throw SystemError("cannot make a pipe");
        read_end = ends[0];
        write_end = ends[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        CloseEnd(read_end);
        CloseEnd(write_end);
    }
    static void CloseEnd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// write may take fewer bytes than asked, so the rest is offered again. An interrupted call is
// repeated, and any other failure ends the copy.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The child's side of the fork. It leaves only through _exit, so destructors copied from the
// parent never run here; PrivateFolder's would delete the folder the parent still owns.
[[noreturn]] void RunChild(const fs::path& folder, const Pipe& result, const Pipe& messages,
                           const std::function<std::vector<std::uint8_t>()>& code) {
    // Standard input reads as empty and standard output is dropped. Standard error goes to the
    // messages pipe, where the parent looks for the error box.
    const int quiet = open("/dev/null", O_RDWR);
    if (quiet < 0 || dup2(quiet, STDIN_FILENO) < 0 || dup2(quiet, STDOUT_FILENO) < 0 ||
        dup2(messages.write_end, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0) {
        _exit(kSetupFailed);
    }
    try {
        const std::vector<std::uint8_t> bytes = code();
        WriteAll(result.write_end, bytes.data(), bytes.size());
    } catch (const std::exception& error) {
        // The text travels through the messages pipe, so the parent finds it in run.messages, with
        // the ending crashed and exit code 125.
        std::fprintf(stderr, "%s\n", error.what());
        std::fflush(stderr);
        _exit(kSetupFailed);
    }
    _exit(0);
}

// Reads both pipes until the child has closed them or the time is up; false on time-out.
bool Collect(int result_fd, int messages_fd, ProgramRun& run, std::chrono::steady_clock::time_point deadline) {
    // Entry 0 is the result and entry 1 the messages. Both are drained in one loop, since a child
    // blocked on one full pipe could never finish the other.
    pollfd fds[2] = {{result_fd, POLLIN, 0}, {messages_fd, POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked on every round, so a child that keeps writing cannot outlast the deadline. Less
        // than one millisecond left counts as none.
        if (left.count() <= 0) return false;
        // The cap keeps the wait within int for any limit. With 2500 ms left and a silent child,
        // the rounds wait about 1000, 1000 and 500 ms.
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) throw SystemError("cannot wait for the program's code");
        if (ready <= 0) continue;
        for (pollfd& entry : fds) {
            // A hang-up must lead to a read as well: it fetches the bytes still in the pipe, then
            // returns 0 for its end.
            if (entry.fd < 0 || (entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            std::uint8_t buffer[4096];
            const ssize_t got = read(entry.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                // The descriptor itself is still closed by its Pipe.
                entry.fd = -1;
                --open_count;
            } else if (&entry == &fds[0]) {
                run.result.insert(run.result.end(), buffer, buffer + got);
            } else {
                run.messages.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
            }
        }
    }
    return true;
}

}  // namespace

ProgramRun RunProgramCode(const fs::path& file, const std::string& data_name,
                          const std::function<std::vector<std::uint8_t>()>& code, std::chrono::milliseconds limit) {
    PrivateFolder folder;
    fs::create_directory(folder.path / "Data");
    // The target must be absolute, because a relative link is resolved from the link's own folder,
    // here Data, and not from the user's working directory.
    fs::create_symlink(fs::absolute(file), folder.path / "Data" / data_name);

    Pipe result;
    Pipe messages;
    // Whatever this process still buffers must not be written a second time by the child.
    std::fflush(nullptr);
    // Taken before the fork, so the time the child needs to start counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const pid_t child = fork();
    if (child < 0) throw SystemError("cannot start a process for the program's code");
    if (child == 0) RunChild(folder.path, result, messages, code);

    // The parent's copies of the write ends must go first: while one is open, the pipes never
    // report their end, and Collect would run to the deadline even after the child had exited.
    Pipe::CloseEnd(result.write_end);
    Pipe::CloseEnd(messages.write_end);
    ProgramRun run;
    int status = 0;
    // Collects the child's exit status and leaves no zombie behind, repeating the wait when a
    // signal interrupts it.
    const auto reap = [&] {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    };
    bool finished = false;
    try {
        finished = Collect(result.read_end, messages.read_end, run, deadline);
    } catch (const std::exception&) {
        // Killed before it is reaped, or the wait would last as long as the program's code runs.
        kill(child, SIGKILL);
        reap();
        throw;
    }
    if (!finished) kill(child, SIGKILL);
    reap();
    // Decided before the status is read, which would show SIGKILL and pass for a crash. Whatever
    // arrived before the deadline stays in the run.
    if (!finished) {
        run.ending = ProgramRun::Ending::timed_out;
        return run;
    }

    std::smatch box;
    // Captures the number alone: "RunError #100 at ..." gives 100. The exit code must match too,
    // so that code without a box counts as crashed.
    static const std::regex kRunError(R"(RunError #(-?[0-9]+))");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.ending = ProgramRun::Ending::returned;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == static_cast<int>(kRunErrorExitCode) &&
               std::regex_search(run.messages, box, kRunError)) {
        run.ending = ProgramRun::Ending::run_error;
        run.run_error = static_cast<std::int32_t>(std::stol(box[1].str()));
    } else {
        run.ending = ProgramRun::Ending::crashed;
        // At most one of the two is nonzero: a segmentation fault gives signal 11 and exit code 0,
        // a failed set-up signal 0 and exit code 125.
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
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
                return "crashes (signal " + std::to_string(run.signal) + ", " + strsignal(run.signal) + ")";
            }
            return "ends with exit code " + std::to_string(run.exit_code);
        case ProgramRun::Ending::timed_out:
            break;
    }
    // Whole seconds, rounded down: a limit of 1500 ms reads as "1 s".
    return "does not finish within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           " s";
}

}  // namespace meshtool
