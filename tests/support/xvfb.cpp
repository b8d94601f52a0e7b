// Starting Xvfb and reading the display number it reports.
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/work_dir.h"

namespace test_support {
namespace {

// Starts Xvfb and learns which display it took. The constructor hands the write end of a pipe to
// the server as its -displayfd, blocks in ReadDisplayNumber until a full line arrives, and turns
// "3" into ":3". When no line comes, it stops the server and throws with the server's error
// output.
constexpr auto kStartTimeout = 20s;

// The line Xvfb writes to `fd` once it listens, without its line end; "" when the pipe closes or
// the time runs out first.
std::string ReadDisplayNumber(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is looked at again even while the server
        // stays silent.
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

}  // namespace

Xvfb::Xvfb(const XvfbOptions& options) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("Xvfb: pipe failed");
    LaunchRequest request{.argv = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", options.screen,
                                   "-nolisten", "tcp"},
                          .log_dir = options.log_dir,
                          .log_name = "xvfb",
                          .inherit_fds = {ready[1]},
                          .death_signal = SIGTERM};
    if (options.no_reset) request.argv.emplace_back("-noreset");
    try {
        server_ = Launch(request);
    } catch (...) {
        close(ready[0]);
        close(ready[1]);
        throw;
    }
    // The parent must drop its copy of the write end before reading, or a server that dies early
    // would never show as end of file.
    close(ready[1]);
    const std::string number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number.empty()) {
        const std::string log = ReadText(server_.stderr_path);
        // The destructor does not run when the constructor throws, so the server is stopped here.
        Stop();
        throw std::runtime_error("Xvfb did not report a display number:\n" + log);
    }
    display_name_ = ":" + number;
}

Xvfb& Xvfb::operator=(Xvfb&& other) noexcept {
    // Without this check a self-move would stop the very server it should keep.
    if (this != &other) {
        Stop();
        server_ = std::move(other.server_);
        display_name_ = std::move(other.display_name_);
    }
    return *this;
}

}  // namespace test_support
