// The reading child of an import: the model read by the model library in a process of its own,
// processed and written into an open file there, with a time limit and progress messages back.
#pragma once

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "tools/meshtool/import/processing.h"

namespace meshtool {

struct ReaderOutcome {
    bool done = false;
    std::string summary;
    std::string failure;  // the child's own one-line reason
    char stage = 0;       // the last stage the child reported: 'r' reading, 'p' processing, 'w' writing
    int status = 0;       // from waitpid
    bool timed_out = false;
};

// Reads, processes and writes `input` into `output_fd` in a child process, which is killed after
// `time_limit` seconds or when an InterruptGuard catches a signal. A progress line goes to `err`
// when `show_progress` is set and the import takes more than a second. Throws
// std::runtime_error when the child cannot be started.
ReaderOutcome RunReader(const std::filesystem::path& input, const ImportOptions& options, double time_limit,
                        int output_fd, std::ostream& err, bool show_progress);

// Catches the signals that end a terminal session while the child runs, so its temporary file
// is removed before the signal ends this process too.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The child ends at these signals as a program does, unless they are ignored.
    static void RestoreDefaultsInChild();
    // The signal caught while a guard was in place, or 0.
    static int Caught();

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[3];
};

// "SIGSEGV, Segmentation fault": a signal as messages name it.
std::string SignalName(int signal_number);

// Sets up the memory of the process that reads and processes a model of about `bytes` bytes of
// working memory: one heap, kept when freed, with transparent huge pages where the system allows.
// The benchmark times the library alone under the same set-up.
void PrepareReaderHeap(std::uint64_t bytes);

}  // namespace meshtool
