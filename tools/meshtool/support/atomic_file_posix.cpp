// The atomic writer over POSIX: lstat and stat of OUT, the temporary file (O_TMPFILE named with
// linkat, or O_EXCL), fchown and fchmod, fsync, rename, and the folder's fsync.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "tools/meshtool/support/atomic_file.h"
#include "tools/meshtool/support/files.h"
#include "tools/meshtool/support/signal_removal.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

std::runtime_error CannotWrite(const fs::path& path, const std::string& reason) {
    return std::runtime_error("cannot write " + Quoted(path) + ": " + reason);
}

// The reason of a failed write or flush, for a message.
std::string Reason(int error) { return error == EFBIG ? FileSizeLimitReason() : std::strerror(error); }

// "a directory", "a FIFO": what a file that is no regular file is, for a message.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

fs::path FolderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

// Sets errno as a system that refused the step would, and returns false, when the hook refuses it.
bool Allowed(AtomicStep step, int error = EIO) {
    if (AtomicStepAllowed(step)) return true;
    errno = error;
    return false;
}

void IgnoreSignal(int) {}

// A write past the file-size limit then fails with EFBIG instead of ending the process, and the
// writer reports it. A signal the caller ignores stays ignored; a child process made later restores
// the default.
void CatchFileSizeSignal() {
    struct sigaction current {};
    sigaction(SIGXFSZ, nullptr, &current);
    if (current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigaction(SIGXFSZ, &action, nullptr);
}

// The longest name a file in `folder` may have.
std::size_t NameMax(const fs::path& folder) {
    const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
}

// A file of the folder that no name leads to, or -1 where the file system makes none. Naming it
// later goes through /proc/self/fd, which an unprivileged process may link from.
int CreateUnnamed(const fs::path& folder, const fs::path& out) {
    if (access("/proc/self/fd", X_OK) != 0) return -1;
    const int fd = Allowed(AtomicStep::create_unnamed, EOPNOTSUPP)
                       ? open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                       : -1;
    if (fd >= 0) return fd;
    // Without O_TMPFILE the flag reads as O_DIRECTORY (EISDIR); a file system without unnamed
    // files says EOPNOTSUPP.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
    throw CannotWrite(out, std::string("cannot create a file in its folder: ") + std::strerror(errno));
}

// Gives the new file the old one's owner and group where this process may: root may give both, a
// user may keep a group of theirs; what it may not is left as it is made (EPERM).
bool KeepOwner(int fd, const struct stat& old) {
    struct stat made {};
    if (fstat(fd, &made) != 0) return false;
    if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return true;
    if (!Allowed(AtomicStep::keep_owner)) return false;
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    if (errno != EPERM) return false;
    return fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || errno == EPERM;
}

void SyncFolder(const fs::path& file) {
    const int fd = open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder (EINVAL); the rename is then as durable as they make it.
    const bool synced = (Allowed(AtomicStep::flush_folder) && fsync(fd) == 0) || errno == EINVAL;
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

AtomicFile::AtomicFile(const OutputFile& out) : out_(out) {
    struct stat old {};
    const bool replaces = stat(out_.target.c_str(), &old) == 0;
    if (replaces && !S_ISREG(old.st_mode)) {
        throw CannotWrite(out_.path, "it is " + KindOf(old.st_mode) + ", not a regular file");
    }
    CatchFileSizeSignal();
    const fs::path folder = FolderOf(out_.target);
    fd_ = CreateUnnamed(folder, out_.path);
    // A random suffix keeps two writers of the same target from sharing a temporary file.
    std::random_device random;
    const std::size_t name_max = NameMax(folder);
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const fs::path candidate =
            fs::absolute(folder / TemporaryFileName(out_.target.filename().string(), name_max, random()));
        if (candidate.native().size() >= PATH_MAX) throw CannotWrite(out_.path, "its name is too long");
        // The handler must never see a file that is not there yet or no longer this write's.
        WhileSignalsHeld([&] {
            fd_ = Allowed(AtomicStep::create_named)
                      ? open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                      : -1;
            error = errno;
            if (fd_ < 0) return;
            temporary_ = candidate;
            RemoveOnSignal(temporary_);
        });
        if (fd_ < 0 && error != EEXIST) break;
    }
    if (fd_ < 0) {
        throw CannotWrite(out_.path, std::string("cannot create a file in its folder: ") + std::strerror(error));
    }
    // The owner first: changing it clears the set-user-ID and set-group-ID bits the mode may give.
    if (replaces && !KeepOwner(fd_, old)) {
        error = errno;
        Remove();
        throw CannotWrite(out_.path, std::string("cannot keep its owner: ") + std::strerror(error));
    }
    if (replaces && (!Allowed(AtomicStep::keep_mode) || fchmod(fd_, old.st_mode & 07777) != 0)) {
        error = errno;
        Remove();
        throw CannotWrite(out_.path, std::string("cannot keep its mode: ") + std::strerror(error));
    }
}

AtomicFile::~AtomicFile() { Remove(); }

void AtomicFile::Remove() {
    WhileSignalsHeld([&] {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (!temporary_.empty()) {
            unlink(temporary_.c_str());
            KeepOnSignal(temporary_);
            temporary_.clear();
        }
    });
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written == 0 ? EIO : errno;
            Remove();
            throw CannotWrite(out_.path, Reason(error));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void AtomicFile::Commit() {
    int error = 0;
    if (!Allowed(AtomicStep::flush) || fsync(fd_) != 0) error = errno;
    // An unnamed file is given a temporary name beside the target, as rename needs one.
    std::random_device random;
    const fs::path folder = FolderOf(out_.target);
    const std::size_t name_max = NameMax(folder);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100 && error == 0 && temporary_.empty(); ++attempt) {
        const fs::path candidate =
            fs::absolute(folder / TemporaryFileName(out_.target.filename().string(), name_max, random()));
        if (candidate.native().size() >= PATH_MAX) error = ENAMETOOLONG;
        WhileSignalsHeld([&] {
            if (error != 0) return;
            if (!Allowed(AtomicStep::link) ||
                linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                error = errno;
                return;
            }
            temporary_ = candidate;
            RemoveOnSignal(temporary_);
        });
        if (error == EEXIST) error = 0;
    }
    if (error == 0) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) error = errno;
    }
    if (error != 0) {
        Remove();
        throw CannotWrite(out_.path, Reason(error));
    }
    WhileSignalsHeld([&] {
        if (!Allowed(AtomicStep::rename) || rename(temporary_.c_str(), out_.target.c_str()) != 0) {
            error = errno;
            return;
        }
        KeepOnSignal(temporary_);
        temporary_.clear();
    });
    if (error != 0) {
        Remove();
        throw CannotWrite(out_.path, std::strerror(error));
    }
    SyncFolder(out_.target);
}

}  // namespace meshtool
