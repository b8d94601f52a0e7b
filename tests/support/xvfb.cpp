#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

// In the child between fork and exec, so only async-signal-safe calls.
int OpenOutput(const char* path) {
    if (*path == '\0') return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// The line Xvfb writes to `fd` once it listens, without its line end; "" when the pipe closes or
// the time runs out first.
std::string ReadDisplayNumber(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// True once `pid` has ended and is reaped (or is no child of this process).
bool Reap(pid_t pid, int options) {
    pid_t done;
    while ((done = waitpid(pid, nullptr, options)) < 0 && errno == EINTR) {
    }
    return done == pid || (done < 0 && errno == ECHILD);
}

}  // namespace

Xvfb::Xvfb(const XvfbOptions& options) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("Xvfb: pipe failed");

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                     options.screen, "-nolisten", "tcp"};
    if (options.no_reset) args.emplace_back("-noreset");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out_path = options.stdout_path.string();
    const std::string err_path = options.stderr_path.string();

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        throw std::runtime_error("Xvfb: fork failed");
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        fcntl(ready[1], F_SETFD, 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = OpenOutput(out_path.c_str());
        const int err = OpenOutput(err_path.c_str());
        if (in >= 0 && out >= 0 && err >= 0) {
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execvp(argv[0], argv.data());
            static const char message[] = "cannot execute Xvfb\n";
            (void)!write(STDERR_FILENO, message, sizeof message - 1);
        }
        _exit(127);
    }
    setpgid(pid, pid);  // also from this side, so the group exists before anyone signals it
    pid_ = pid;
    close(ready[1]);
    const std::string number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number.empty()) {
        const std::string log = options.stderr_path.empty() ? std::string() : ReadText(options.stderr_path);
        Stop();
        throw std::runtime_error("Xvfb did not report a display number:\n" + log);
    }
    display_name_ = ":" + number;
}

Xvfb::Xvfb(Xvfb&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), display_name_(std::move(other.display_name_)) {}

Xvfb& Xvfb::operator=(Xvfb&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = std::exchange(other.pid_, -1);
        display_name_ = std::move(other.display_name_);
    }
    return *this;
}

Xvfb::~Xvfb() { Stop(); }

bool Xvfb::Running() const {
    if (pid_ <= 0) return false;
    // Looks without reaping, so that Stop() still finds the server to reap.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

void Xvfb::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!Reap(pid_, WNOHANG)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            Reap(pid_, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

}  // namespace test_support
