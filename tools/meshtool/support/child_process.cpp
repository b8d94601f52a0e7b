// Work in a forked child: its limits and set-up, the framed message stream, the parent's wait.
#include "tools/meshtool/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

namespace meshtool {
namespace {

// The type of the message a child sends when an allocation fails at its memory limit.
constexpr char kOutOfMemory = 0;
// A message is its type, a 32-bit length in the machine's byte order, then that many bytes.
constexpr std::size_t kHeaderBytes = 5;
constexpr std::uint64_t kEightGiB = std::uint64_t{8} << 30;

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SendFrame(int fd, char type, const char* data, std::size_t size) {
    char header[kHeaderBytes];
    header[0] = type;
    const auto length = static_cast<std::uint32_t>(size);
    std::memcpy(header + 1, &length, sizeof length);
    return WriteAll(fd, header, sizeof header) && WriteAll(fd, data, size);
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

// The signals a terminal session ends a program with end the child too; a caller's handlers (the
// atomic writer's clean-up) belong to the parent.
void RestoreSignals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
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

// Splits the bytes read so far into messages, keeping an incomplete one for later.
void TakeMessages(std::string& buffer, const ChildOptions& options, bool& out_of_memory) {
    std::size_t at = 0;
    while (buffer.size() - at >= kHeaderBytes) {
        std::uint32_t length = 0;
        std::memcpy(&length, buffer.data() + at + 1, sizeof length);
        if (buffer.size() - at - kHeaderBytes < length) break;
        ChildMessage message{buffer[at], buffer.substr(at + kHeaderBytes, length)};
        at += kHeaderBytes + length;
        if (message.type == kOutOfMemory) {
            out_of_memory = true;
        } else if (options.on_message) {
            options.on_message(message);
        }
    }
    buffer.erase(0, at);
}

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

std::uint64_t DefaultMemoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return kEightGiB;
    return std::min(kEightGiB, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2);
}

bool ChildChannel::Send(char type, std::string_view payload) const {
    return SendFrame(fd_, type, payload.data(), payload.size());
}

bool ChildChannel::Send(char type, std::span<const std::uint8_t> payload) const {
    return SendFrame(fd_, type, reinterpret_cast<const char*>(payload.data()), payload.size());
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
    } else if (WIFSIGNALED(status)) {
        ending.how = ChildEnding::How::signalled;
        ending.signal = WTERMSIG(status);
    } else {
        ending.how = ChildEnding::How::exited;
        ending.exit_code = WEXITSTATUS(status);
    }
    return ending;
}

std::string FormatMemorySize(std::uint64_t bytes) {
    const auto in_units = [bytes](int shift, const char* unit) {
        const std::uint64_t tenths = (bytes * 10 + (std::uint64_t{1} << shift) / 2) >> shift;
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
        return text + " " + unit;
    };
    if (bytes >= std::uint64_t{1} << 30) return in_units(30, "GiB");
    if (bytes >= std::uint64_t{1} << 20) return in_units(20, "MiB");
    return std::to_string(bytes) + " bytes";
}

std::string MemoryLimitMessage(std::string_view what, std::uint64_t limit) {
    return std::string(what) + " needs more memory than the limit of " + FormatMemorySize(limit) +
           " (--memory-limit SIZE sets another)";
}

}  // namespace meshtool
