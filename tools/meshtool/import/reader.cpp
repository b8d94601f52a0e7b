// The reading child of an import: the model library run in a process of its own, which
// processes the scene and writes the model into the temporary file; the parent waits for it with
// a time limit, listens to its messages and shows its progress.
#include "tools/meshtool/import/reader.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <assimp/ProgressHandler.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "tools/meshtool/import/read_scene.h"
#include "tools/meshtool/import/writer.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_interrupted = 0;

void NoteInterrupt(int signal_number) { g_interrupted = signal_number; }

// Messages from the child, each a type byte, a 32-bit length and that many bytes.
enum MessageType : char {
    kStage = 's',     // one byte: 'r' reading, 'p' processing, 'w' writing
    kProgress = 'p',  // one byte: percent of the reading done
    kFailed = 'e',    // the reason, one line
    kDone = 'd',      // the summary
};

void SendMessage(int fd, MessageType type, std::string_view payload) {
    std::string message(1, type);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(payload);
    const char* p = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        const ssize_t written = write(fd, p, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            _exit(3);
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
}

class PipeProgress : public Assimp::ProgressHandler {
public:
    explicit PipeProgress(int fd) : fd_(fd) {}
    bool Update(float percentage) override {
        const int percent = static_cast<int>(std::clamp(percentage, 0.0f, 1.0f) * 100.0f);
        if (percent != last_) {
            last_ = percent;
            SendMessage(fd_, kProgress, std::string(1, static_cast<char>(percent)));
        }
        return true;
    }

private:
    int fd_;
    int last_ = -1;
};

[[noreturn]] void RunChild(int fd, int output_fd, const fs::path& input, const ImportOptions& options) {
    std::error_code size_error;
    const std::uint64_t input_size = fs::file_size(input, size_error);
    PrepareReaderHeap((size_error ? 0 : 8 * input_size) + (256u << 20));
    try {
        SendMessage(fd, kStage, "r");
        SceneSource source;
        const std::string failure = ReadScene(input, std::make_unique<PipeProgress>(fd), source);
        if (!failure.empty()) {
            SendMessage(fd, kFailed, failure);
            _exit(0);
        }
        SendMessage(fd, kStage, "p");
        ImportResult result = ProcessScene(source.record, options);
        SendMessage(fd, kStage, "w");
        WriteModel(output_fd, result.mesh);
        SendMessage(fd, kDone, FormatSummary(result.summary, options));
        // Leaving without freeing the scene and the arrays: the process's end returns the memory.
        _exit(0);
    } catch (const ImportError& error) {
        SendMessage(fd, kFailed, Quoted(input) + ": " + error.what());
    } catch (const std::bad_alloc&) {
        SendMessage(fd, kFailed, "not enough memory to import " + Quoted(input));
    } catch (const std::exception& error) {
        SendMessage(fd, kFailed, "cannot import " + Quoted(input) + ": " + error.what());
    }
    _exit(0);
}

class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled, std::string name)
        : err_(err), enabled_(enabled), name_(std::move(name)) {}

    void Show(char stage, int percent) {
        const auto now = Clock::now();
        if (!enabled_ || now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        std::string text = "meshtool: " + name_ + ": ";
        text += stage == 'r' ? "reading " + std::to_string(percent) + "%" : stage == 'p' ? "processing" : "writing";
        err_ << '\r' << text << "\x1b[K" << std::flush;
        shown_ = true;
    }

    void Clear() {
        if (shown_) {
            err_ << "\r\x1b[K" << std::flush;
            shown_ = false;
        }
    }

private:
    std::ostream& err_;
    bool enabled_;
    std::string name_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    bool shown_ = false;
};

}  // namespace

ReaderOutcome RunReader(const fs::path& input, const ImportOptions& options, double time_limit, int output_fd,
                        std::ostream& err, bool show_progress) {
    ProgressLine progress(err, show_progress, input.filename().string());
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot start the reader: ") + std::strerror(errno));
    }
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        throw std::runtime_error(std::string("cannot start the reader: ") + std::strerror(errno));
    }
    if (child == 0) {
        // A crash in the library is reported by the parent; it leaves no core file behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        InterruptGuard::RestoreDefaultsInChild();
        signal(SIGPIPE, SIG_IGN);
        close(channel[0]);
        // The library may print on its own; only this process's messages are the tool's output.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        RunChild(channel[1], output_fd, input, options);
    }
    close(channel[1]);

    ReaderOutcome outcome;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time_limit));
    std::string buffer;
    char chunk[65536];
    int percent = 0;
    bool open_channel = true;
    while (open_channel) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || g_interrupted != 0) {
            outcome.timed_out = g_interrupted == 0;
            kill(child, SIGKILL);
            break;
        }
        pollfd wait_for{channel[0], POLLIN, 0};
        const int ready = poll(&wait_for, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready <= 0) {
            progress.Show(outcome.stage, percent);
            continue;
        }
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            open_channel = false;
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        while (buffer.size() >= 5) {
            std::uint32_t length = 0;
            std::memcpy(&length, buffer.data() + 1, sizeof length);
            if (buffer.size() < 5 + std::size_t{length}) {
                break;
            }
            const std::string payload = buffer.substr(5, length);
            switch (buffer[0]) {
                case kStage:
                    outcome.stage = payload.empty() ? 0 : payload[0];
                    break;
                case kProgress:
                    percent = payload.empty() ? 0 : static_cast<unsigned char>(payload[0]);
                    break;
                case kFailed:
                    outcome.failure = payload;
                    break;
                case kDone:
                    outcome.done = true;
                    outcome.summary = payload;
                    break;
            }
            buffer.erase(0, 5 + std::size_t{length});
        }
        progress.Show(outcome.stage, percent);
    }
    close(channel[0]);
    while (waitpid(child, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    progress.Clear();
    return outcome;
}

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], nullptr, &previous_[i]);
        // A signal the caller ignores (Ctrl-C for a background job) stays ignored.
        if (previous_[i].sa_handler != SIG_IGN) {
            sigaction(kSignals[i], &action, nullptr);
        }
    }
}

InterruptGuard::~InterruptGuard() {
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &previous_[i], nullptr);
    }
}

void InterruptGuard::RestoreDefaultsInChild() {
    for (int s : kSignals) {
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == NoteInterrupt) {
            signal(s, SIG_DFL);
        }
    }
}

int InterruptGuard::Caught() { return g_interrupted; }

std::string SignalName(int signal_number) {
    const char* description = strsignal(signal_number);
    return std::string(sigabbrev_np(signal_number) != nullptr ? std::string("SIG") + sigabbrev_np(signal_number)
                                                              : "signal " + std::to_string(signal_number)) +
           (description != nullptr ? std::string(", ") + description : std::string());
}

void PrepareReaderHeap(std::uint64_t bytes) {
    // Every block from the one heap, kept once freed: what the library frees after reading is
    // then reused by the processing instead of being mapped (and faulted in) afresh.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // Grow the heap once, untouched, and ask for huge pages over it: a model's arrays then fault
    // in 2 MiB at a time instead of 4 KiB. The heap stays grown (it is never trimmed), and only
    // what is used becomes resident. Kept below the trim setting, and to half the memory.
    const auto memory =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t size = std::min({bytes, memory / 2, std::uint64_t{1536} << 20});
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block != nullptr) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
        if (end > start) {
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
        std::free(block);
    }
}

}  // namespace meshtool
