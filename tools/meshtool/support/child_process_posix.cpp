// The child-process service over POSIX: fork, the child's limits (RLIMIT_AS, RLIMIT_CORE), its
// death with the parent, its signals, the pipes, and the parent's poll and waitpid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/child_process_frames.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace meshtool {
namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe() {
        int ends[2];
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

// ---- the child --------------------------------------------------------------------------------

// The channel the new-handler reports on; set once in the child before its work runs.
int g_channel_fd = -1;

// Called by operator new when an allocation fails: at the limit, the child reports and ends at
// once, as unwinding could need memory it cannot have.
void ReportOutOfMemory() {
    SendFrame(g_channel_fd, kOutOfMemory, nullptr, 0);
    _exit(kChildFailed);
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a failed allocation ends the process with the sanitizer's report instead
// of reaching the new-handler. A report of memory that could not be had is the limit as well.
void ReportSanitizerError(const char* report) {
    const std::string_view text(report);
    if (text.find("out of memory") != std::string_view::npos ||
        text.find("allocation-size-too-big") != std::string_view::npos) {
        ReportOutOfMemory();
    }
}

// When even the report finds no memory, the sanitizer ends the process without it; not a megabyte
// of address space left then tells that it was the limit.
void ReportSanitizerDeath() {
    constexpr std::size_t kProbe = std::size_t{1} << 20;
    void* probe = mmap(nullptr, kProbe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) ReportOutOfMemory();
    munmap(probe, kProbe);
}
#endif

// The address space the process holds now, in bytes; 0 when it cannot be read.
std::uint64_t AddressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The limit counts from what the child already holds (the program and its libraries, and under
// AddressSanitizer its shadow), so it bounds what the work itself takes. It only ever lowers the
// limits: a lower one the user set (ulimit -v) stays as it is.
bool LimitAddressSpace(std::uint64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    const std::uint64_t wanted = AddressSpaceInUse() + bytes;
    if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max) limit.rlim_max = wanted;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// The signals a terminal session ends a program with end the child too, and so does the file-size
// limit; a caller's handlers (the atomic writer's clean-up) belong to the parent.
void RestoreSignals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) signal(signal_number, SIG_DFL);
    }
    // A message to a parent that is gone fails as a write instead of ending the child.
    signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void RunChild(pid_t parent, const ChildOptions& options, const Pipe& channel, const Pipe& errors,
                           const std::function<int(const ChildChannel&)>& work) {
    // The death signal is set only now; a parent that ended before this line is seen by its pid.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kChildFailed);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    RestoreSignals();
    const int quiet = open("/dev/null", O_RDWR);
    const int error_fd = options.keep_errors ? errors.write_end : quiet;
    if (quiet < 0 || dup2(quiet, STDIN_FILENO) < 0 || dup2(quiet, STDOUT_FILENO) < 0 ||
        dup2(error_fd, STDERR_FILENO) < 0) {
        _exit(kChildFailed);
    }
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s: %s\n", options.working_directory.c_str(), std::strerror(errno));
        _exit(kChildFailed);
    }
    g_channel_fd = channel.write_end;
    if (options.memory_limit != 0 && !LimitAddressSpace(options.memory_limit)) _exit(kChildFailed);
    std::set_new_handler(ReportOutOfMemory);
#if defined(__SANITIZE_ADDRESS__)
    __asan_set_error_report_callback(ReportSanitizerError);
    __sanitizer_set_death_callback(ReportSanitizerDeath);
#endif
    int code = kChildFailed;
    try {
        code = work(ChildChannel(channel.write_end));
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    std::fflush(stderr);
    _exit(code);
}

// ---- the parent -------------------------------------------------------------------------------

// Reads the child's messages and errors until it has closed both pipes; false at the time limit.
bool Collect(int channel_fd, int errors_fd, const ChildOptions& options, ChildEnding& ending, bool& out_of_memory) {
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    pollfd fds[2] = {{channel_fd, POLLIN, 0}, {errors_fd, POLLIN, 0}};
    int open_count = errors_fd >= 0 ? 2 : 1;
    std::string buffer;
    while (open_count > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const int ready = poll(fds, errors_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) throw SystemError("cannot wait for the child process");
        for (int i = 0; ready > 0 && i < 2; ++i) {
            pollfd& entry = fds[i];
            if (entry.fd < 0 || (entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char chunk[65536];
            const ssize_t got = read(entry.fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                entry.fd = -1;
                --open_count;
            } else if (i == 0) {
                buffer.append(chunk, static_cast<std::size_t>(got));
                TakeMessages(buffer, options, out_of_memory);
            } else {
                ending.errors.append(chunk, static_cast<std::size_t>(got));
            }
        }
        if (options.on_tick) options.on_tick();
    }
    return true;
}

}  // namespace

bool WriteToChannel(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

ChildEnding RunInChild(const ChildOptions& options, const std::function<int(const ChildChannel&)>& work) {
    Pipe channel;
    Pipe errors;
    // Whatever this process still buffers must not be written a second time by the child.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) throw SystemError("cannot start a child process");
    if (child == 0) RunChild(parent, options, channel, errors, work);

    Pipe::CloseEnd(channel.write_end);
    Pipe::CloseEnd(errors.write_end);
    ChildEnding ending;
    bool out_of_memory = false;
    int status = 0;
    const auto reap = [&] {
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) throw SystemError("cannot wait for the child process");
        }
    };
    bool finished = false;
    try {
        finished =
            Collect(channel.read_end, options.keep_errors ? errors.read_end : -1, options, ending, out_of_memory);
    } catch (...) {
        kill(child, SIGKILL);
        reap();
        throw;
    }
    if (!finished) kill(child, SIGKILL);
    reap();
    if (!finished) {
        ending.how = ChildEnding::How::timed_out;
    } else if (out_of_memory) {
        ending.how = ChildEnding::How::out_of_memory;
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        ending.how = ChildEnding::How::file_too_large;
        ending.signal = SIGXFSZ;
    } else if (WIFSIGNALED(status)) {
        ending.how = ChildEnding::How::signalled;
        ending.signal = WTERMSIG(status);
    } else {
        ending.how = ChildEnding::How::exited;
        ending.exit_code = WEXITSTATUS(status);
    }
    return ending;
}

std::string SignalName(int signal_number) {
    const char* abbreviation = sigabbrev_np(signal_number);
    return (abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal_number)) +
           ", " + SignalDescription(signal_number);
}

std::string SignalDescription(int signal_number) {
    const char* description = strsignal(signal_number);
    return description != nullptr ? description : "signal " + std::to_string(signal_number);
}

bool MayBeForWantOfMemory(int signal_number) { return signal_number == SIGKILL; }

}  // namespace meshtool
