// The checks of OUT, the temporary file with its signal clean-up, and the flushed rename.
#include "tools/meshtool/support/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace meshtool {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kGuardedCount = 4;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::runtime_error CannotWrite(const fs::path& path, const std::string& reason) {
    return std::runtime_error("cannot write " + Quoted(path) + ": " + reason);
}

// "a directory", "a FIFO": what a file that is no regular file is, for a message.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// ---- removing the temporary file when a signal ends the process --------------------------------

// The temporary file of the write under way, empty when there is none. Written only while the
// guarded signals are blocked, read by the handler.
char g_temporary[PATH_MAX];
struct sigaction g_previous[kGuardedCount];

void RemoveAndEnd(int signal_number) {
    if (g_temporary[0] != '\0') unlink(g_temporary);
    g_temporary[0] = '\0';
    for (int i = 0; i < kGuardedCount; ++i) {
        if (kGuardedSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
    }
    // Blocked until this handler returns; then it does what it would have done without the guard.
    raise(signal_number);
}

sigset_t GuardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kGuardedSignals) sigaddset(&set, signal_number);
    return set;
}

// Holds the guarded signals back for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = GuardedSet();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void InstallGuard() {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    action.sa_mask = GuardedSet();
    for (int i = 0; i < kGuardedCount; ++i) {
        sigaction(kGuardedSignals[i], nullptr, &g_previous[i]);
        // A signal the caller ignores (Ctrl-C for a background job) stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kGuardedSignals[i], &action, nullptr);
    }
}

void RemoveGuard() {
    for (int i = 0; i < kGuardedCount; ++i) {
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kGuardedSignals[i], &g_previous[i], nullptr);
    }
}

void SyncFolder(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder (EINVAL); the rename is then as durable as they make it.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    close(fd);
    if (!synced) throw CannotWrite(file, std::string("cannot flush its folder: ") + std::strerror(error));
}

}  // namespace

OutputFile CheckOutputFile(const fs::path& out) {
    if (out.filename().empty()) throw CannotWrite(out, "not a file name");
    OutputFile file{out, out, false};
    struct stat status {};
    if (lstat(out.c_str(), &status) != 0) {
        // A new file; a missing folder is reported when the temporary file cannot be made there.
        if (errno == ENOENT) return file;
        throw CannotWrite(out, std::strerror(errno));
    }
    if (S_ISREG(status.st_mode)) return file;
    if (!S_ISLNK(status.st_mode)) {
        throw CannotWrite(out, S_ISDIR(status.st_mode) ? "it is a directory"
                                                       : "it is " + KindOf(status.st_mode) + ", not a regular file");
    }
    std::error_code error;
    const fs::path leads_to = fs::read_symlink(out, error);
    const std::string link = "it is a link to " + Quoted(leads_to);
    if (stat(out.c_str(), &status) != 0) {
        if (errno == ENOENT) throw CannotWrite(out, link + ", which does not exist");
        throw CannotWrite(out, link + ": " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) throw CannotWrite(out, link + ", " + KindOf(status.st_mode) + ", not a regular file");
    file.target = fs::canonical(out, error);
    if (error) throw CannotWrite(out, link + ": " + error.message());
    file.through_link = true;
    return file;
}

void CheckNotInput(const OutputFile& out, const fs::path& in) {
    struct stat input {};
    struct stat output {};
    if (stat(in.c_str(), &input) != 0 || stat(out.target.c_str(), &output) != 0) return;
    if (input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        throw CannotWrite(out.path, "it is the same file as the input " + Quoted(in));
    }
}

std::string ThroughLinkNote(const OutputFile& out) {
    if (!out.through_link) return "";
    return "written through the link " + Quoted(out.path) + " to " + Quoted(out.target);
}

AtomicFile::AtomicFile(const OutputFile& out) : out_(out) {
    struct stat old {};
    const bool replaces = stat(out_.target.c_str(), &old) == 0;
    if (replaces && !S_ISREG(old.st_mode)) {
        throw CannotWrite(out_.path, "it is " + KindOf(old.st_mode) + ", not a regular file");
    }
    // A random suffix keeps two writers of the same target from sharing a temporary file.
    std::random_device random;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::ostringstream name;
        name << '.' << out_.target.filename().string() << ".tmp" << std::hex << std::setw(8) << std::setfill('0')
             << random();
        const fs::path candidate = fs::absolute(out_.target.parent_path() / name.str());
        if (candidate.native().size() >= sizeof g_temporary) throw CannotWrite(out_.path, "its name is too long");
        // The handler must never see a file that is not there yet or no longer this write's.
        const SignalsHeld held;
        if (g_temporary[0] != '\0') throw std::logic_error("one atomic write at a time");
        fd_ = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (fd_ >= 0) {
            temporary_ = candidate;
            std::memcpy(g_temporary, candidate.c_str(), candidate.native().size() + 1);
            InstallGuard();
        } else if (error != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        throw CannotWrite(out_.path, std::string("cannot create a file in its folder: ") + std::strerror(error));
    }
    if (replaces && fchmod(fd_, old.st_mode & 07777) != 0) {
        error = errno;
        Remove();
        throw CannotWrite(out_.path, std::string("cannot keep its mode: ") + std::strerror(error));
    }
}

AtomicFile::~AtomicFile() { Remove(); }

void AtomicFile::Remove() {
    const SignalsHeld held;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
        g_temporary[0] = '\0';
        RemoveGuard();
    }
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written == 0 ? EIO : errno;
            Remove();
            throw CannotWrite(out_.path, std::strerror(error));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void AtomicFile::Commit() {
    int error = 0;
    if (fsync(fd_) != 0) {
        error = errno;
    } else {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) error = errno;
    }
    if (error != 0) {
        Remove();
        throw CannotWrite(out_.path, std::strerror(error));
    }
    {
        const SignalsHeld held;
        if (rename(temporary_.c_str(), out_.target.c_str()) != 0) {
            error = errno;
        } else {
            temporary_.clear();
            g_temporary[0] = '\0';
            RemoveGuard();
        }
    }
    if (error != 0) {
        Remove();
        throw CannotWrite(out_.path, std::strerror(error));
    }
    SyncFolder(out_.target);
}

OutputFile WriteFileAtomically(const fs::path& out, std::span<const std::uint8_t> bytes) {
    const OutputFile file = CheckOutputFile(out);
    WriteFileAtomically(file, bytes);
    return file;
}

void WriteFileAtomically(const OutputFile& out, std::span<const std::uint8_t> bytes) {
    AtomicFile file(out);
    file.Write(bytes);
    file.Commit();
}

}  // namespace meshtool
