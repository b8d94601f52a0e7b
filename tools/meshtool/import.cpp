// meshtool import: its options, the model read in a child process with a time limit, the file put in place.
#include "tools/meshtool/import.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/scene.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tools/meshtool/assimp_scene.h"
#include "tools/meshtool/import_processing.h"
#include "tools/meshtool/mesh_file.h"
#include "tools/meshtool/parallel.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Imports a model by forking: the child reads it with Assimp, processes it and writes a temporary
// file, while the parent waits, so a crash or hang in the library ends the child and not the tool.
// ImportCommand fills an Arguments as options are parsed, CheckArguments validates it and Import
// runs the rest. The child reports stages, percent, failure or summary as messages over a pipe,
// which RunReader decodes into a ChildOutcome. Import renames the temporary file over the output
// once the child has reported success and exited with 0, so a failed import leaves an existing
// output as it was.
constexpr double kDefaultTimeLimit = 300.0;

// What the command line asked for. The `_given` flags record that an option was typed, which its
// value cannot tell when it equals the default; CheckArguments needs that to judge combinations.
struct Arguments {
    ImportOptions options;
    double time_limit = kDefaultTimeLimit;
    fs::path input;
    fs::path output;
    bool radius_given = false;
    bool crease_given = false;
    bool normals_given = false;
    bool no_fit = false;
};

// The choices of --normals and --up.
NormalSource NormalsNamed(const std::string& value) {
    if (value == "file") return NormalSource::file;
    if (value == "smooth") return NormalSource::smooth;
    if (value == "flat") return NormalSource::flat;
    throw UsageError("--normals takes file, smooth or flat, not '" + value + "'");
}

UpAxis UpNamed(const std::string& value) {
    if (value == "y") return UpAxis::y;
    if (value == "z") return UpAxis::z;
    throw UsageError("--up takes y or z, not '" + value + "'");
}

// The options that exclude each other, and the two files.
void CheckArguments(Arguments& parsed, const std::vector<std::string>& files) {
    // Combinations are judged here, after parsing, because the options may come in any order.
    parsed.options.fit = !parsed.no_fit;
    if (parsed.radius_given && !parsed.options.fit) {
        throw UsageError("--radius and --no-fit exclude each other");
    }
    // `--crease 30` alone passes, and so does it with `--normals smooth`; with `file` or `flat` it
    // is refused.
    if (parsed.crease_given && parsed.normals_given && parsed.options.normals != NormalSource::smooth) {
        throw UsageError("--crease applies to smooth normals only");
    }
    if (files.size() < 2) {
        throw UsageError(files.empty() ? "import: missing the model to read and the file to write"
                                       : "import: missing the file to write");
    }
    if (files.size() > 2) {
        throw UsageError("unexpected argument '" + files[2] + "' after the output file '" + files[1] + "'");
    }
    parsed.input = files[0];
    parsed.output = files[1];
}

// ---- the child: reads with the model library, processes, writes the temporary file ---------

// Messages from the child, each a type byte, a 32-bit length and that many bytes.
enum MessageType : char {
    kStage = 's',     // one byte: 'r' reading, 'p' processing, 'w' writing
    kProgress = 'p',  // one byte: percent of the reading done
    kFailed = 'e',    // the reason, one line
    kDone = 'd',      // the summary
};

// The length goes out in the host's byte order, which suffices since both ends are the same
// program on one machine. A stage message is 6 bytes: type, four of length, one of payload.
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
            // The pipe has no reader any more, so there is nobody to report to and the child
            // stops. SIGPIPE must be ignored for control to reach this line.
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
        // The library may call far more often than the percentage changes; sending changes only
        // keeps the pipe quiet. The clamp keeps the value within 0 to 100, so it fits the single
        // byte of the payload.
        if (percent != last_) {
            last_ = percent;
            SendMessage(fd_, kProgress, std::string(1, static_cast<char>(percent)));
        }
        // Returning false would ask Assimp to abort the import; the time limit is enforced by the
        // parent instead.
        return true;
    }

private:
    int fd_;
    int last_ = -1;
};

// Writes all of `bytes` at `offset` of the file; false with errno set when the system refuses.
bool WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        // pwrite leaves the shared file offset alone, which lets several threads write through one
        // descriptor at once. It may write less than asked, hence the loop.
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the caller's message.
            errno = written == 0 ? EIO : errno;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Writes the triangle count, then the triangles in parallel, each at a position computed from its
// index. The count is stored as a 32-bit signed number, so the mesh must not hold more triangles
// than that can express.
void WriteModel(int fd, const ImportedMesh& mesh) {
    const std::size_t count = mesh.triangles.size();
    const std::uint64_t size = BytesNeeded(static_cast<std::int32_t>(count));
    // Reserving the blocks first turns a full disk into an error here rather than a short write
    // from one of the threads.
    const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
    // posix_fallocate returns the error number itself and does not set errno.
    if (reserved != 0) {
        throw ImportError(std::string("cannot write the model: ") + std::strerror(reserved));
    }
    std::array<std::uint8_t, kCountBytes> head{};
    EncodeCountInto(static_cast<std::int32_t>(count), head);
    if (!WriteAt(fd, head, 0)) {
        throw ImportError(std::string("cannot write the model: ") + std::strerror(errno));
    }
    // Each thread encodes its triangles a chunk at a time into its own buffer and writes the chunk
    // at its place in the file.
    std::vector<int> failure(WorkerCount(), 0);
    ParallelFor(count, [&](std::size_t begin, std::size_t end, std::size_t part) {
        constexpr std::size_t kChunk = 4096;
        TriangleList chunk;
        std::vector<std::uint8_t> bytes;
        // Chunking bounds each thread's buffers to 4096 triangles however large the mesh is. A
        // part stops at its own first error, while the others carry on.
        for (std::size_t first = begin; first < end && failure[part] == 0; first += kChunk) {
            const std::size_t last = std::min(end, first + kChunk);
            chunk.resize(last - first);
            for (std::size_t i = first; i < last; ++i) {
                chunk[i - first] = TriangleAt(mesh, i);
            }
            bytes.resize(chunk.size() * kTriangleBytes);
            EncodeTrianglesInto(chunk, bytes);
            // The place depends on the triangle's index alone: the chunk starting at 4096 goes to
            // kCountBytes + 4096 * kTriangleBytes, whichever thread writes it and whenever.
            if (!WriteAt(fd, bytes, kCountBytes + first * kTriangleBytes)) {
                failure[part] = errno;
            }
        }
    });
    for (int error : failure) {
        if (error != 0) {
            throw ImportError(std::string("cannot write the model: ") + std::strerror(error));
        }
    }
}

// Turns the library's message into the single line a failure has to be: trailing line ends and
// spaces go first, then inner line breaks become spaces.
std::string LibraryError(const fs::path& input, const std::string& error) {
    if (error.find("No suitable reader") != std::string::npos) {
        return Quoted(input) + " is not in a format the model library reads";
    }
    std::string reason = error;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    for (char& c : reason) {
        c = (c == '\n' || c == '\r') ? ' ' : c;
    }
    return "cannot read " + Quoted(input) + ": " + (reason.empty() ? "the model library gives no reason" : reason);
}

// The whole life of the child after the fork. It leaves by _exit, so it never returns into the
// parent's code and never runs exit handlers or flushes stream buffers copied from the parent. A
// reported failure also exits with 0; the message carries it, and the parent takes any other
// status for a crash.
[[noreturn]] void RunChild(int fd, int output_fd, const Arguments& arguments) {
    std::error_code error;
    const std::uint64_t input_size = fs::file_size(arguments.input, error);
    // Eight times the input plus 256 MiB: a 10 MiB file asks for 336 MiB. This comes before the
    // library allocates anything, since it changes how later blocks are placed.
    PrepareReaderHeap((error ? 0 : 8 * input_size) + (256u << 20));
    try {
        // Stages are announced before the work starts, so that after a crash the parent knows
        // which one was under way.
        SendMessage(fd, kStage, "r");
        Assimp::Importer importer;
        // The importer takes ownership of the handler, so it is not deleted here.
        importer.SetProgressHandler(new PipeProgress(fd));
        const aiScene* scene = importer.ReadFile(arguments.input.string(), AssimpReadFlags());
        if (scene == nullptr) {
            SendMessage(fd, kFailed, LibraryError(arguments.input, importer.GetErrorString()));
            _exit(0);
        }
        SendMessage(fd, kStage, "p");
        SceneTriangles triangles;
        const SceneRecord record = RecordOf(*scene, triangles);
        ImportResult result = ProcessScene(record, arguments.options);
        SendMessage(fd, kStage, "w");
        WriteModel(output_fd, result.mesh);
        SendMessage(fd, kDone, FormatSummary(result.summary, arguments.options));
        // Leaving without freeing the scene and the arrays: the process's end returns the memory.
        _exit(0);
    } catch (const ImportError& error) {
        SendMessage(fd, kFailed, Quoted(arguments.input) + ": " + error.what());
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, which is a base of bad_alloc
        // and would catch it first.
        SendMessage(fd, kFailed, "not enough memory to import " + Quoted(arguments.input));
    } catch (const std::exception& error) {
        SendMessage(fd, kFailed, "cannot import " + Quoted(arguments.input) + ": " + error.what());
    }
    _exit(0);
}

// ---- the parent: waits with a time limit, shows progress, renames the result into place ------

volatile sig_atomic_t g_interrupted = 0;

// A handler may do very little, so it just stores the number; RunReader polls the variable and
// Import acts on it.
void NoteInterrupt(int signal_number) { g_interrupted = signal_number; }

// Catches the signals that end a terminal session while the child runs, so its temporary file
// is removed before the signal ends this process too.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = NoteInterrupt;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i) {
            // The old action is saved for all three signals, including ignored ones, so the
            // destructor can restore them without a special case.
            sigaction(kSignals[i], nullptr, &previous_[i]);
            // A signal the caller ignores (Ctrl-C for a background job) stays ignored.
            if (previous_[i].sa_handler != SIG_IGN) {
                sigaction(kSignals[i], &action, nullptr);
            }
        }
    }
    ~InterruptGuard() {
        for (int i = 0; i < 3; ++i) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The child ends at these signals as a program does, unless they are ignored.
    static void RestoreDefaultsInChild() {
        for (int s : kSignals) {
            struct sigaction current {};
            sigaction(s, nullptr, &current);
            if (current.sa_handler == NoteInterrupt) {
                signal(s, SIG_DFL);
            }
        }
    }

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[3];
};

// A new file next to `target` that no other writer uses; removed again unless released.
class TemporaryFile {
public:
    // The name looks like `.model.txt.tmp0012ab34`. Being in the target's own directory keeps the
    // later rename within one file system, where it replaces the target in a single step. O_EXCL
    // makes open fail if the name exists, so a file of another writer is never reused.
    explicit TemporaryFile(const fs::path& target) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::ostringstream name;
            name << '.' << target.filename().string() << ".tmp" << std::hex << std::setw(8) << std::setfill('0')
                 << random();
            path_ = target.parent_path() / name.str();
            fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Only a taken name is worth another try with a new number; an error such as a missing
            // directory would repeat.
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            throw std::runtime_error("cannot write " + Quoted(target) + ": cannot create a file in its directory");
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
        // A non-empty path means that the file is still ours to remove; RenameTo and Discard clear
        // it to give that up.
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }

    // Does the destructor's work early, for a process about to be ended by a signal, which runs no
    // destructors.
    void Discard() {
        close(fd_);
        fd_ = -1;
        unlink(path_.c_str());
        path_.clear();
    }

    void RenameTo(const fs::path& target) {
        close(fd_);
        fd_ = -1;
        // If the rename fails, the path stays set and the destructor removes the temporary file.
        if (rename(path_.c_str(), target.c_str()) != 0) {
            throw std::runtime_error("cannot write " + Quoted(target) + ": " + std::strerror(errno));
        }
        path_.clear();
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Gives, for instance, "SIGSEGV, Segmentation fault", and falls back to "signal N" for a number
// without an abbreviation.
std::string SignalName(int signal_number) {
    const char* description = strsignal(signal_number);
    return std::string(sigabbrev_np(signal_number) != nullptr ? std::string("SIG") + sigabbrev_np(signal_number)
                                                                : "signal " + std::to_string(signal_number)) +
           (description != nullptr ? std::string(", ") + description : std::string());
}

// What the parent learned about the child. When `done` is false and `failure` is empty, the child
// ended without a word, and `status` and `stage` are what is left to explain it.
struct ChildOutcome {
    bool done = false;
    std::string summary;
    std::string failure;  // the child's own one-line reason
    char stage = 0;       // the last stage the child reported
    int status = 0;       // from waitpid
    bool timed_out = false;
};

class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled, std::string name) : err_(err), enabled_(enabled), name_(std::move(name)) {}

    void Show(char stage, int percent) {
        const auto now = Clock::now();
        // Nothing is drawn in the first second, so quick imports show no line at all; after that
        // it is redrawn at most ten times a second.
        if (!enabled_ || now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        std::string text = "meshtool: " + name_ + ": ";
        text += stage == 'r' ? "reading " + std::to_string(percent) + "%" : stage == 'p' ? "processing" : "writing";
        // The carriage return goes back to the line's start and the escape sequence erases what a
        // longer earlier text left behind.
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

// Forks the child and collects its messages until it closes the pipe, the time runs out or a
// signal arrives. It reaps the child in all three cases, so no zombie remains, and leaves the
// judgement of the outcome to Import.
ChildOutcome RunReader(const Arguments& arguments, int output_fd, ProgressLine& progress) {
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
        // If the parent dies, the child's next write then fails with an error, and SendMessage
        // ends the process. Closing the read end below is part of this: while the child held one
        // itself, the pipe would never count as broken.
        signal(SIGPIPE, SIG_IGN);
        close(channel[0]);
        // The library may print on its own; only this process's messages are the tool's output.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        RunChild(channel[1], output_fd, arguments);
    }
    // The parent must give up its copy of the write end, or read would never report the end of the
    // stream after the child exits.
    close(channel[1]);

    ChildOutcome outcome;
    // The limit runs from the fork to the closing of the pipe, so processing and writing count
    // against it as well as reading.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(arguments.time_limit));
    std::string buffer;
    char chunk[65536];
    int percent = 0;
    bool open_channel = true;
    while (open_channel) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || g_interrupted != 0) {
            // An interrupt stops the child in the same way but is not a timeout; Import tells the
            // two apart by this flag and g_interrupted.
            outcome.timed_out = g_interrupted == 0;
            kill(child, SIGKILL);
            break;
        }
        pollfd wait_for{channel[0], POLLIN, 0};
        // Waiting at most 100 ms at a time lets the loop redraw the progress and check the limit
        // and the signals even while the child is silent.
        const int ready = poll(&wait_for, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready <= 0) {
            progress.Show(outcome.stage, percent);
            continue;
        }
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of the stream: the child has exited or crashed.
        if (got <= 0) {
            open_channel = false;
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        // A read may end inside a message or bring several. Complete ones are taken off the front,
        // and a rest, such as 3 bytes of a header, waits for the next read.
        while (buffer.size() >= 5) {
            std::uint32_t length = 0;
            // Copied, as the length sits at an odd offset in the buffer and may not be aligned for
            // a direct read.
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
    // A signal may interrupt the wait, which is then repeated; after SIGKILL the child ends soon,
    // so this does not block for long.
    while (waitpid(child, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    progress.Clear();
    return outcome;
}

void CheckInput(const fs::path& input) {
    std::error_code error;
    if (fs::is_directory(input, error)) {
        throw std::runtime_error("cannot read " + Quoted(input) + ": it is a directory");
    }
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the check below
    // then refuses it as not a regular file.
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + Quoted(input) + " for reading: " + std::strerror(errno));
    }
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular) {
        throw std::runtime_error("cannot read " + Quoted(input) + ": not a regular file");
    }
}

void CheckOutput(const fs::path& output) {
    std::error_code error;
    // A path ending in a slash, such as "models/", has an empty file name.
    if (output.filename().empty()) {
        throw std::runtime_error("cannot write " + Quoted(output) + ": not a file name");
    }
    if (fs::is_directory(output, error)) {
        throw std::runtime_error("cannot write " + Quoted(output) + ": it is a directory");
    }
}

}  // namespace

// Has to run before the large allocations it is meant for. It changes malloc's settings for the
// whole process, which is why it is called in the child.
void PrepareReaderHeap(std::uint64_t bytes) {
    // Every block from the one heap, kept once freed: what the library frees after reading is
    // then reused by the processing instead of being mapped (and faulted in) afresh.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // Grow the heap once, untouched, and ask for huge pages over it: a model's arrays then fault
    // in 2 MiB at a time instead of 4 KiB. The heap stays grown (it is never trimmed), and only
    // what is used becomes resident. Kept below the trim setting, and to half the memory.
    const auto memory = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // The cap of 1536 MiB lies under the trim threshold of 2 GiB less one byte, so freeing the
    // block below does not hand the heap back to the system.
    const std::uint64_t size = std::min({bytes, memory / 2, std::uint64_t{1536} << 20});
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block != nullptr) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
        // The start is rounded up and the end down to 2 MiB, so only whole huge pages are named: a
        // block from 1 to 7 MiB gives 2 to 6. A small block can leave nothing between, hence the
        // comparison before the unsigned subtraction.
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
        if (end > start) {
            // This is a hint, so its result is not checked; without huge pages the import works
            // the same.
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
        std::free(block);
    }
}

const char* ImportHelp() {
    return "It reads a model in any format the model library reads (OBJ, STL, PLY, glTF, COLLADA, OFF,\n"
           "FBX, 3DS and more), places every mesh as the scene does, welds equal positions, drops\n"
           "degenerate and repeated triangles, winds each piece counter-clockwise seen from outside and\n"
           "writes it centred with bounding radius 0.55. Normals are the file's own when every one is\n"
           "usable, else made anew, smooth.\n";
}

int Import(const Arguments& arguments, std::ostream& out, std::ostream& err, bool show_progress) {
    // Both paths are checked before anything is created or forked, so plain mistakes get a precise
    // message at once.
    CheckInput(arguments.input);
    CheckOutput(arguments.output);
    TemporaryFile temporary(arguments.output);
    ChildOutcome outcome;
    {
        InterruptGuard guard;
        ProgressLine progress(err, show_progress, arguments.input.filename().string());
        outcome = RunReader(arguments, temporary.fd(), progress);
    }
    // Tested first, because a child killed for an interrupt would otherwise look like a crash.
    if (g_interrupted != 0) {
        // The guard is gone, so the signal now ends the process as it would have.
        temporary.Discard();
        raise(g_interrupted);
        // Reached when the signal does not end the process, for example because the caller had its
        // own handler, now restored.
        throw std::runtime_error("interrupted");
    }
    if (outcome.timed_out) {
        std::ostringstream message;
        message << "reading " << Quoted(arguments.input) << " took longer than " << arguments.time_limit
                << " s (--time-limit), stopped";
        throw std::runtime_error(message.str());
    }
    if (!outcome.failure.empty()) {
        throw std::runtime_error(outcome.failure);
    }
    // All three conditions are needed: a child may crash after sending its summary, or exit with 3
    // from SendMessage without one.
    if (!outcome.done || !WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
        std::string how;
        if (WIFSIGNALED(outcome.status)) {
            // The kernel kills a process that takes more memory than there is with SIGKILL.
            how = " (" + SignalName(WTERMSIG(outcome.status)) +
                  (WTERMSIG(outcome.status) == SIGKILL ? ", perhaps for want of memory)" : ")");
        }
        // Without a stage beyond reading, the fault is put down to the library; later stages are
        // this program's own code.
        throw std::runtime_error(outcome.stage == 'r' || outcome.stage == 0
                                     ? "the model library crashed reading " + Quoted(arguments.input) + how
                                     : "the import of " + Quoted(arguments.input) + " crashed" + how);
    }
    // The summary is printed after the rename, so it never announces a file that is not in place.
    temporary.RenameTo(arguments.output);
    out << outcome.summary;
    return 0;
}

RunFunction ImportCommand(CLI::App& app) {
    // Shared, because the option callbacks and the returned function run after this one has
    // returned. The references handed to AddFlag, AddWhole and AddReal point into the same object,
    // which the copies of `a` in the lambdas keep alive.
    auto a = std::make_shared<Arguments>();
    ImportOptions& o = a->options;
    AddValue(app, "--normals", "file|smooth|flat",
             "the file's own, smooth ones made anew, or flat face normals",
             [a](const std::string& value) {
                 a->normals_given = true;
                 a->options.normals = NormalsNamed(value);
             });
    AddValue(app, "--crease", "DEG",
             "smooth normals split across edges sharper than DEG (0..180, default 60)",
             [a](const std::string& value) {
                 a->crease_given = true;
                 a->options.crease_degrees = ReadReal("--crease", value, 0.0, 180.0);
             });
    AddValue(app, "--radius", "R", "bounding radius to fit to (0.001..1000, default 0.55)",
             [a](const std::string& value) {
                 a->radius_given = true;
                 a->options.radius = ReadReal("--radius", value, 0.001, 1000.0);
             });
    AddFlag(app, "--no-fit", "keep the model's own coordinates", a->no_fit);
    AddValue(app, "--up", "y|z", "the model's up axis (default y); z turns it to stand upright",
             [a](const std::string& value) { a->options.up = UpNamed(value); });
    AddWhole(app, "--max-triangles", "N", "simplify to at most N triangles",
             o.max_triangles, 1, kImportTriangleLimit);
    AddReal(app, "--time-limit", "S", "give up reading after S seconds", a->time_limit, 0.01, 86400.0);
    return [a](const std::vector<std::string>& files, const Io& io) {
        CheckArguments(*a, files);
        return Import(*a, io.out, io.err, io.show_progress);
    };
}

}  // namespace meshtool
