// Child processes for tests (X servers, the programs, tools): launching with captured output,
// waiting with a deadline, and making sure nothing started here outlives the test process.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

struct LaunchRequest {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no slash
    std::filesystem::path working_dir;
    std::vector<std::pair<std::string, std::string>> env;  // set on top of this process's environment
    std::vector<std::string> unset_env;                    // removed from the inherited environment
    // Receives <log_name>.stdout.txt and <log_name>.stderr.txt; the output goes to /dev/null when empty.
    std::filesystem::path log_dir;
    std::string log_name = "child";
    std::vector<int> inherit_fds;  // descriptors of this process the child keeps open (same numbers)
    // What the child gets when the thread that started it ends; SIGTERM lets an X server remove
    // its lock file and socket.
    int death_signal = SIGKILL;
};

// A running (or finished, not yet reaped) child. It leads its own process group, which is killed
// whenever the child has to be stopped (a deadline passed, Stop(), or the Child destroyed while
// the child still runs); the child gets the request's death signal if the test process dies. A
// copy of the test process made by fork (a death test) leaves the child alone, whatever it calls
// on the way out.
struct Child {
    pid_t pid = -1;
    pid_t owner = -1;                   // the process that launched it
    std::string command;                // argv joined, for messages
    std::filesystem::path stdout_path;  // empty when the output is not kept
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

// Looks without reaping, so a later WaitForExit still gets the exit status.
bool IsRunning(const Child& child);

// SIGTERM to the child's group, SIGKILL after `grace`; reaps it. Safe on an ended Child.
ExitResult Stop(Child& child, Millis grace = 2s);

// "exit code 3", "killed by signal 9", "still running after the deadline (killed)".
std::string Describe(const ExitResult& result);

// Runs a command to completion (used for setup tools such as wineboot); throws with the
// command's stderr when it fails or overruns.
void RunChecked(const LaunchRequest& request, Millis timeout);

void SleepFor(Millis duration);

}  // namespace test_support
