// Starting, waiting for and stopping child processes with fork and exec.
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/work_dir.h"

// Turns a launch request into a child process that leads its own group, and hands back a handle
// that kills and reaps the child when destroyed. Launch prepares all strings, forks, and learns
// through a close-on-exec pipe whether exec worked. WaitForExit and Stop then poll until the child
// is reaped and set its pid to -1, so later calls return at once and a pid the system has reused
// gets no signal. The owner check keeps a forked copy of the test process from killing the child.
extern char** environ;

namespace test_support {
namespace {

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// Inherited entries named in env or unset_env are dropped before env is appended, so a name in
// both lists ends up set. With FOO=1 inherited and {FOO, 2} in env, the child sees just FOO=2.
std::vector<std::string> BuildEnvironment(const LaunchRequest& request) {
    auto replaced = [&](const std::string& entry) {
        const std::string key = entry.substr(0, entry.find('='));
        for (const auto& [name, value] : request.env) {
            if (name == key) return true;
        }
        for (const std::string& name : request.unset_env) {
            if (name == key) return true;
        }
        return false;
    };
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) out.emplace_back(*entry);
    }
    for (const auto& [name, value] : request.env) out.push_back(name + "=" + value);
    return out;
}

// In the child between fork and exec, so only async-signal-safe calls.
int OpenOutput(const char* path) {
    if (*path == '\0') return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// The pointers lead into the caller's strings, which must stay alive and unchanged until exec. The
// closing null is how exec finds the end of the list.
std::vector<char*> CStrings(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

// Exit status 3 gives code 3 and signal 0; death by SIGKILL leaves code at -1 and sets signal to
// 9.
ExitResult Decode(int status) {
    ExitResult result;
    if (WIFEXITED(status)) {
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Reaps the child if it has ended; true when it has.
bool TryReap(Child& child, ExitResult& result) {
    int status = 0;
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so its status is lost: it counts as
    // ended, with the default code -1, which RunChecked treats as a failure.
    if (done == child.pid || (done < 0 && errno == ECHILD)) {
        // Anything it left behind in its group is left alone: Wine's helper processes live on
        // between runs and end with their wineserver.
        result = done == child.pid ? Decode(status) : ExitResult{};
        child.pid = -1;
        return true;
    }
    return false;
}

bool Owned(const Child& child) { return child.pid > 0 && child.owner == getpid(); }

// The negative pid addresses the whole group, the second kill the child itself should it not lead
// a group. The blocking wait then collects the child, but not its descendants.
ExitResult KillAndReap(Child& child) {
    kill(-child.pid, SIGKILL);
    kill(child.pid, SIGKILL);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return Decode(status);
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      owner(other.owner),
      command(std::move(other.command)),
      stdout_path(std::move(other.stdout_path)),
      stderr_path(std::move(other.stderr_path)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far must go before its pid is overwritten, or nothing could stop or
        // reap it any more.
        if (Owned(*this)) KillAndReap(*this);
        pid = std::exchange(other.pid, -1);
        owner = other.owner;
        command = std::move(other.command);
        stdout_path = std::move(other.stdout_path);
        stderr_path = std::move(other.stderr_path);
    }
    return *this;
}

Child::~Child() {
    if (Owned(*this)) KillAndReap(*this);
}

Child Launch(const LaunchRequest& request) {
    if (request.argv.empty()) throw std::runtime_error("launch: empty command line");
    Child child;
    child.command = Join(request.argv);
    if (!request.log_dir.empty()) {
        std::filesystem::create_directories(request.log_dir);
        child.stdout_path = request.log_dir / (request.log_name + ".stdout.txt");
        child.stderr_path = request.log_dir / (request.log_name + ".stderr.txt");
    }

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> args = request.argv;
    std::vector<std::string> env = BuildEnvironment(request);
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);
    const std::string dir = request.working_dir.string();
    const std::string out_path = child.stdout_path.string();
    const std::string err_path = child.stderr_path.string();
    const std::vector<int> inherit = request.inherit_fds;
    const int death_signal = request.death_signal;

    int report[2];  // the child writes errno here when it cannot exec; closes on success
    // Close-on-exec makes a successful exec close the child's write end, which the parent reads as
    // end of file.
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("launch: pipe failed");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        throw std::runtime_error("launch: fork failed");
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, death_signal);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives exec, so signals blocked in this thread would stay blocked in
        // the program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int fd : inherit) fcntl(fd, F_SETFD, 0);
        int fail_stage = 0;
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The logs are opened before chdir, so a relative log_dir means the same folder here as in
        // create_directories above.
        const int out = OpenOutput(out_path.c_str());
        const int err = OpenOutput(err_path.c_str());
        if (in < 0 || out < 0 || err < 0) {
            fail_stage = 1;
        } else {
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                fail_stage = 2;
            } else {
                // Returns only on failure. The PATH search uses this process's environment, not
                // the one in envp.
                execvpe(argv[0], argv.data(), envp.data());
                fail_stage = 3;
            }
        }
        const int codes[2] = {fail_stage, errno};
        (void)!write(report[1], codes, sizeof codes);
        // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers copied from the
        // parent.
        _exit(127);
    }
    setpgid(pid, pid);  // also from this side, so the group exists before anyone signals it
    child.pid = pid;
    child.owner = parent;
    // While the parent held its own write end open, the read below would never see end of file.
    close(report[1]);
    int codes[2] = {0, 0};
    ssize_t got;
    while ((got = read(report[0], codes, sizeof codes)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // Data arrives only on failure. A missing program sends stage 3 and ENOENT, so the message
    // ends in "cannot execute it: No such file or directory".
    if (got > 0) {
        KillAndReap(child);
        static const char* const stages[] = {"", "cannot open its log files", "cannot enter its working directory",
                                             "cannot execute it"};
        throw std::runtime_error("launch '" + Join(request.argv) + "' in '" + dir + "': " + stages[codes[0]] + ": " +
                                 std::strerror(codes[1]));
    }
    return child;
}

ExitResult WaitForExit(Child& child, Millis timeout) {
    if (child.pid <= 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ExitResult result;
    // The child is checked before the clock, so even a zero timeout notices one that has already
    // ended.
    while (!TryReap(child, result)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result = KillAndReap(child);
            result.timed_out = true;
            return result;
        }
        SleepFor(10ms);
    }
    return result;
}

bool IsRunning(const Child& child) {
    if (child.pid <= 0) return false;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG, a child that has not ended leaves si_pid at the zero set above.
    return info.si_pid == 0;
}

ExitResult Stop(Child& child, Millis grace) {
    if (!Owned(child)) return {};
    kill(-child.pid, SIGTERM);
    kill(child.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    ExitResult result;
    while (!TryReap(child, result)) {
        if (std::chrono::steady_clock::now() >= deadline) return KillAndReap(child);
        SleepFor(10ms);
    }
    return result;
}

std::string Describe(const ExitResult& result) {
    // Tested first because a child killed at the deadline normally carries signal 9 as well.
    if (result.timed_out) return "still running after the deadline (killed)";
    if (result.signal != 0) return "killed by signal " + std::to_string(result.signal);
    return "exit code " + std::to_string(result.code);
}

void RunChecked(const LaunchRequest& request, Millis timeout) {
    Child child = Launch(request);
    const std::string command = child.command;
    const ExitResult result = WaitForExit(child, timeout);
    if (result.timed_out || result.signal != 0 || result.code != 0) {
        throw std::runtime_error("'" + command + "' failed: " + Describe(result) + "\n" +
                                 ReadText(child.stderr_path));
    }
}

void SleepFor(Millis duration) { std::this_thread::sleep_for(duration); }

}  // namespace test_support
