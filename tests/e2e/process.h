// Child processes for end-to-end runs: launching with captured output, waiting with a deadline,
// and making sure nothing started here outlives the test process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

struct LaunchRequest {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no slash
    std::filesystem::path working_dir;
    std::vector<std::pair<std::string, std::string>> env;  // set on top of this process's environment
    std::vector<std::string> unset_env;                    // removed from the inherited environment
    std::filesystem::path log_dir;  // receives <log_name>.stdout.txt and <log_name>.stderr.txt
    std::string log_name = "child";
    std::vector<int> inherit_fds;  // descriptors of this process the child keeps open (same numbers)
};

// A running (or finished, not yet reaped) child. It leads its own process group, which is killed
// whenever the child has to be stopped (a deadline passed, Stop(), or the Child destroyed while
// the child still runs); the child gets SIGKILL if the test process dies.
struct Child {
    pid_t pid = -1;
    std::string command;  // argv joined, for messages
    std::filesystem::path stdout_path;
    std::filesystem::path stderr_path;

    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
};

struct ExitResult {
    bool timed_out = false;  // the deadline passed; the child was killed
    int code = -1;           // exit code when it exited normally
    int signal = 0;          // the signal that ended it, if any
};

// Throws std::runtime_error when the program cannot be started (missing file, bad directory).
Child Launch(const LaunchRequest& request);

// Waits for the child to end. On timeout the child's process group is killed and reaped and the
// result says timed_out. A Child that already ended (or was never started) returns at once.
ExitResult WaitForExit(Child& child, Millis timeout);

bool IsRunning(Child& child);

// SIGTERM to the child's group, SIGKILL after `grace`; reaps it. Safe on an ended Child.
ExitResult Stop(Child& child, Millis grace = 2s);

// "exit code 3", "killed by signal 9", "still running after the deadline (killed)".
std::string Describe(const ExitResult& result);

// Runs a command to completion (used for setup tools such as wineboot); throws with the
// command's stderr when it fails or overruns.
void RunChecked(const LaunchRequest& request, Millis timeout);

std::string ReadText(const std::filesystem::path& path);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
struct TempDir {
    std::filesystem::path path;

    explicit TempDir(const std::string& prefix);
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&&) = delete;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
};

void SleepFor(Millis duration);

}  // namespace e2e
