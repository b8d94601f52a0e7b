// A private X server for tests: Xvfb on a display it picks itself, started and stopped by the
// test process.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace test_support {

struct XvfbOptions {
    std::string screen = "1024x768x24";  // screen 0, width x height x depth
    bool no_reset = false;               // -noreset: the server keeps its state when its last client leaves
    // Receives xvfb.stdout.txt and xvfb.stderr.txt; the output goes to /dev/null when empty. Xvfb
    // writes a line to its standard error for each display it finds taken while it looks for a free one.
    std::filesystem::path log_dir;
};

// Xvfb run with -displayfd, so it takes the first free display and reports its number once it
// accepts connections, and with -nolisten tcp. A child of Launch: it leads its own process group,
// and it gets SIGTERM (on which it removes its lock file and socket) when the thread that started
// it ends, so it does not outlive a test process that dies.
class Xvfb {
public:
    Xvfb() = default;  // no server
    // Starts the server and waits up to 20 s for its display number. Throws std::runtime_error,
    // with what the server wrote to its standard error, when it does not report one.
    explicit Xvfb(const XvfbOptions& options);
    Xvfb(Xvfb&& other) noexcept = default;
    Xvfb& operator=(Xvfb&& other) noexcept;  // stops the server this one had
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb() { Stop(); }

    // The display it serves, e.g. ":3"; still known after Stop().
    const std::string& DisplayName() const { return display_name_; }

    // True while the server runs (it is not reaped when it has ended).
    bool Running() const { return IsRunning(server_); }

    // SIGTERM to the server's process group, SIGKILL after `grace`; reaps the server. Does nothing
    // when no server runs.
    void Stop(Millis grace = 2s) { test_support::Stop(server_, grace); }

private:
    Child server_;
    std::string display_name_;
};

}  // namespace test_support
