// Starting and waiting for a program on POSIX: fork, chdir and exec, the three ending signals
// passed on to the child while it runs.
#include "tools/meshtool/support/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace meshtool {
namespace {

// Runs a program as a forked child while the parent waits for it in read and then waitpid.
// StartAndWait installs PassOn for the three signals, and the two share child_pid and received, so
// calls must not overlap. A pipe tells a failed start from a program that ran: the child writes
// its errno there, while a successful exec closes the pipe unwritten. The former signal handlers
// are put back before StartAndWait returns or throws.
constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t received = 0;

void PassOn(int signal_number) {
    received = signal_number;
    // Zero means no child is known; kill with pid 0 would signal meshtool's whole process group.
    if (child_pid > 0) kill(static_cast<pid_t>(child_pid), signal_number);
}

}  // namespace

std::string ProgramFileName(const std::string& name) { return name; }

std::string SignalAbbreviation(int signal_number) {
    // The library's name lacks the prefix: "TERM" becomes "SIGTERM". Null, for an unknown number,
    // gives "signal 99".
    const char* name = sigabbrev_np(signal_number);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal_number);
}

ProgramEnding StartAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_directory) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The child reports a failed chdir or exec through a pipe that its exec closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    struct sigaction pass_on {};
    pass_on.sa_handler = PassOn;
    sigemptyset(&pass_on.sa_mask);
    struct sigaction old[3];
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int s : kPassedOn) sigaddset(&blocked, s);
    // Blocked while the child starts, so a signal in between reaches it once its pid is known.
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    for (int i = 0; i < 3; ++i) sigaction(kPassedOn[i], &pass_on, &old[i]);
    received = 0;

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec, and so does the signal mask, so the program
        // starts with the settings meshtool had.
        for (int i = 0; i < 3; ++i) sigaction(kPassedOn[i], &old[i], nullptr);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        // The program ends with meshtool, however meshtool ends (SIGKILL too).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If meshtool died before prctl took effect, no death signal would come; the changed
        // parent pid shows it.
        if (getppid() != parent) _exit(127);
        int error = 0;
        if (chdir(working_directory.c_str()) != 0) {
            error = errno;
        } else {
            execv(program.c_str(), argv.data());
            error = errno;
        }
        [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
        _exit(127);
    }
    // Saved now, as the calls below may overwrite errno.
    const int fork_error = errno;
    // With this copy of the write end open, the read below would never see end of file.
    close(report[1]);
    if (pid > 0) child_pid = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    const auto restore = [&] {
        child_pid = 0;
        for (int i = 0; i < 3; ++i) sigaction(kPassedOn[i], &old[i], nullptr);
    };
    if (pid < 0) {
        close(report[0]);
        restore();
        throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(fork_error));
    }
    int start_error = 0;
    ssize_t got;
    // Zero bytes mean that exec succeeded, a whole int that chdir or exec failed.
    do {
        got = read(report[0], &start_error, sizeof start_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    // Reached after a failed start too, so that the child is reaped before the throw.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramEnding ending;
    ending.received = received;
    restore();
    if (got == static_cast<ssize_t>(sizeof start_error)) {
        throw std::runtime_error("cannot start '" + program.string() + "' in '" + working_directory.string() +
                                 "': " + std::strerror(start_error));
    }
    if (WIFSIGNALED(status)) {
        ending.signalled = true;
        ending.signal = WTERMSIG(status);
    } else {
        ending.exit_code = WEXITSTATUS(status);
    }
    return ending;
}

}  // namespace meshtool
