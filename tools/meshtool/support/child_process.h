// Runs a piece of work in a child process of its own, with a time limit and an address-space limit,
// and streams typed messages from it to the parent as it goes.
//
// The child is forked from the calling thread. It ends when the thread that started it ends, however
// that ends (a kill from outside included); it writes no core file; its standard input and output
// are /dev/null. A crash, a hang or an allocation beyond the limit ends only the child, and the
// parent learns which of them it was. SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ end the child as
// they end a program, unless the parent ignores them.
//
// What is shared by every system (the message stream's framing, the texts) is child_process.cpp;
// the process itself, its limits and its signals are child_process_<system>.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace meshtool {

// The address space a child may take on top of what it starts with, unless the caller says
// otherwise: the smaller of 4 GiB and a quarter of the machine's memory, so that three imports at
// once still leave a quarter of it to the rest of the machine.
std::uint64_t DefaultMemoryLimit();

// The most bytes one message carries. A longer one is cut there (a text at a character's start) and
// a note of its whole length appended: a failure's text that quotes a huge file name must not take
// the parent's memory.
constexpr std::size_t kMessageLimit = std::size_t{64} << 10;

// One message from the child: a type the caller chooses (any byte but 0, which the service keeps
// for itself) and its bytes.
struct ChildMessage {
    char type = 0;
    std::string payload;
};

// The child's end of the message stream.
class ChildChannel {
public:
    explicit ChildChannel(int fd) : fd_(fd) {}

    // Sends one message, whole up to kMessageLimit bytes; false when the parent no longer reads.
    // One thread at a time.
    bool Send(char type, std::string_view payload) const;
    bool Send(char type, std::span<const std::uint8_t> payload) const;

private:
    int fd_;
};

struct ChildOptions {
    std::chrono::milliseconds time_limit{0};
    // Bytes of address space the child may add to what it has when it starts; 0 sets no limit.
    std::uint64_t memory_limit = DefaultMemoryLimit();
    // The child's working directory; empty keeps the parent's.
    std::filesystem::path working_directory;
    // Collect what the child writes to standard error in ChildEnding::errors; otherwise it goes to
    // /dev/null.
    bool keep_errors = false;
    // Called in the parent for each message, in the order sent, as it arrives.
    std::function<void(const ChildMessage&)> on_message;
    // Called in the parent each time it wakes while the child runs, at least every 100 ms: for a
    // progress line.
    std::function<void()> on_tick;
};

struct ChildEnding {
    enum class How {
        exited,          // the child exited; `exit_code` holds its code
        signalled,       // a signal ended it (a crash, or a kill from outside); `signal` holds it
        timed_out,       // it was still running at the time limit and was killed
        out_of_memory,   // an allocation failed at the memory limit, which ended it
        file_too_large,  // it wrote past the file-size limit (ulimit -f), which ended it
    };
    How how = How::exited;
    int exit_code = 0;
    int signal = 0;
    std::string errors;  // its standard error, with ChildOptions::keep_errors
};

// Exit code of a child whose set-up failed, or whose work let an exception escape (its text goes
// to standard error).
constexpr int kChildFailed = 125;

// Forks a child that runs `work` and exits with the code `work` returns; messages `work` sends
// reach `options.on_message` while it runs. Returns once the child has ended and is reaped.
// Throws std::runtime_error when no child can be started (the work did not run) or the wait fails.
ChildEnding RunInChild(const ChildOptions& options, const std::function<int(const ChildChannel&)>& work);

// "8 GiB", "512 MiB", "1.5 GiB", "4096 bytes": a memory size for a message.
std::string FormatMemorySize(std::uint64_t bytes);

// The one line for a child that reached the limit: "<what> needs more memory than the limit of
// 8 GiB (--memory-limit SIZE sets another)".
std::string MemoryLimitMessage(std::string_view what, std::uint64_t limit);

// "SIGSEGV, Segmentation fault": a signal as messages name it.
std::string SignalName(int signal_number);

// "Segmentation fault": what the signal means.
std::string SignalDescription(int signal_number);

// True for the signal with which the system ends a process when memory runs out (SIGKILL), so that
// a message can say it may have been that.
bool MayBeForWantOfMemory(int signal_number);

}  // namespace meshtool
