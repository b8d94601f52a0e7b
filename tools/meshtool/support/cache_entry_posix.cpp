// The cache's folder operations on POSIX: lstat and O_NOFOLLOW so that no link is followed,
// mkdtemp beside the entry, and rename or renameat2's exchange to put an entry in place.
#include "tools/meshtool/support/cache_entry.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// Reports a failed call with its path and errno text; the probes and clean-up functions return a
// value or ignore the error instead. An entry starts in the folder from MakeTemporaryEntry, is
// filled by WriteNewFile and CopyIntoNewFile, and gets its real name from PlaceEntry. Nothing is
// remembered between calls: progress shows only in names on disk, and the shared name prefix is
// how RemoveStaleTemporaries recognises unfinished folders.
[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
    throw std::runtime_error(what + " '" + path.string() + "': " + std::strerror(error));
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    // Holds -1 after a failed open, so a caller can wrap the result first and test it afterwards.
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Loops because write may take only part of the range: if 4 of 10 bytes are taken, the next call
// starts at byte 4 with 6 left.
void WriteAll(int fd, const char* bytes, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            // A signal arrived before any byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            Fail("cannot write", path, errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// O_EXCL makes an existing name, even a dangling link, an error, so nothing is truncated. The
// caller owns the descriptor.
int CreateNew(const fs::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create", path, errno);
    return fd;
}

// The start of the names of an entry's temporary folders.
std::string TemporaryPrefix(const fs::path& entry) { return "." + entry.filename().string().substr(0, 200) + ".new-"; }

}  // namespace

// An empty or relative value counts as unset, so HOME=work falls through to the passwd entry. The
// folder returned may not exist yet.
fs::path UserCacheDir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache";
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') return fs::path(user->pw_dir) / ".cache";
    throw std::runtime_error("no cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
}

fs::path OwnExecutable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

FileIdentity IdentityOf(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) Fail("cannot look at", path, errno);
    // The cast comes before the multiplication to keep it in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

EntryKind EntryAt(const fs::path& path) {
    struct stat status {};
    // Only ENOENT proves the name free; any other failure, such as a denied search, counts as
    // foreign.
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? EntryKind::missing : EntryKind::foreign;
    return S_ISDIR(status.st_mode) && status.st_uid == getuid() ? EntryKind::ours : EntryKind::foreign;
}

bool IsOwnRegularFile(const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid();
}

SmallFile ReadOwnFile(const fs::path& path, std::uint64_t limit) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open. The checks below use the
    // descriptor, so they describe the file that is read even if the name changes meanwhile.
    Fd file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    struct stat status {};
    // The size is checked before memory is reserved for it; a file of exactly `limit` bytes
    // passes.
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > limit) {
        return {};
    }
    SmallFile result{true, std::string(static_cast<std::size_t>(status.st_size), '\0')};
    std::size_t got = 0;
    while (got < result.bytes.size()) {
        const ssize_t n = read(file.fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // The file ended before the size seen above, so it shrank; a result padded with zeros is
        // never returned.
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    return result;
}

fs::path MakeTemporaryEntry(const fs::path& entry) {
    // Being beside the entry keeps the later rename within one folder. For /c/model the pattern is
    // /c/.model.new-XXXXXX. The name is at most 1 + 200 + 5 + 6 = 212 bytes, below the usual limit
    // of 255.
    std::string pattern = entry.parent_path() / (TemporaryPrefix(entry) + "XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a folder beside", entry, errno);
    // mkdtemp makes it private; an entry is a folder like any other of the user's.
    chmod(
        pattern.c_str(), 0755 & ~[] {
            // The mask can be read only by setting it, so the second call puts it back. A mask of
            // 077 turns 0755 into 0700.
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    return pattern;
}

// Age is taken from the folder's own modification time, which moves when names are added or
// removed directly in it, not when a file inside grows. `age` must therefore exceed the longest
// such pause of a running writer.
void RemoveStaleTemporaries(const fs::path& entry, std::chrono::seconds age) {
    const std::string prefix = TemporaryPrefix(entry);
    const auto oldest = std::chrono::system_clock::now() - age;
    std::error_code error;
    for (const fs::directory_entry& sibling : fs::directory_iterator(entry.parent_path(), error)) {
        struct stat status {};
        const fs::path path = sibling.path();
        if (path.filename().string().rfind(prefix, 0) != 0 || lstat(path.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
            std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec) > oldest) {
            continue;
        }
        RemoveTree(path);
    }
}

void WriteNewFile(const fs::path& path, const std::string& bytes) {
    Fd file{CreateNew(path)};
    WriteAll(file.fd, bytes.data(), bytes.size(), path);
    // Flushed before returning, so the data is on disk before the folder is renamed into place.
    if (fsync(file.fd) != 0) Fail("cannot flush", path, errno);
}

void CopyIntoNewFile(const fs::path& from, const fs::path& to) {
    // Unlike ReadOwnFile, this follows a link at `from`. The source is checked before `to` is
    // created, so an unsuitable source leaves no new file.
    Fd in{open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) Fail("cannot open", from, errno);
    struct stat status {};
    if (fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw std::runtime_error("cannot read '" + from.string() + "': not a regular file");
    }
    Fd out{CreateNew(to)};
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read", from, errno);
        if (n == 0) break;
        WriteAll(out.fd, buffer.data(), static_cast<std::size_t>(n), to);
    }
    if (fsync(out.fd) != 0) Fail("cannot flush", to, errno);
}

bool PlaceEntry(const fs::path& made, const fs::path& entry, bool replace) {
    if (!replace) {
        // RENAME_NOREPLACE joins the check and the rename in one step; a plain rename would
        // silently replace an empty folder.
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, entry.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST || errno == ENOTEMPTY) return false;
        Fail("cannot put the folder in place at", entry, errno);
    }
    if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, entry.c_str(), RENAME_EXCHANGE) == 0) {
        // `made` now names what stood at the entry's name.
        RemoveTree(made);
        return true;
    }
    // An exchange needs both names to exist, so ENOENT can mean that nothing stands at `entry`.
    // The plain move still refuses to overwrite one that appears in between.
    if (errno == ENOENT && renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, entry.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    Fail("cannot replace", entry, errno);
}

void RemoveTree(const fs::path& path) {
    std::error_code error;
    // remove_all deletes a link itself, not its target, and the error_code overload reports
    // failures without throwing them.
    fs::remove_all(path, error);
}

}  // namespace meshtool
