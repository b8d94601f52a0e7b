// The file-system questions over POSIX: open and fstat, stat's device and inode, mkdtemp, symlink,
// pwrite and posix_fallocate, RLIMIT_FSIZE and isatty.
#include "tools/meshtool/support/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/meshtool/support/text.h"

namespace meshtool {

// Puts each question to the kernel in a function that stands alone, with no state shared between
// them. A failure is thrown as one line, returned as text that is empty on success, or folded into
// a plain answer such as false or 0. The probe opens with O_NONBLOCK so that a FIFO without a
// writer cannot hold it up, and it asks fstat about the open descriptor, so the type is that of
// the very file opened.
FileToRead ProbeFileToRead(const std::filesystem::path& path) {
    FileToRead file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        file.error = std::strerror(errno);
        return file;
    }
    file.opened = true;
    struct stat status {};
    file.regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return file;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    // stat follows symbolic links, so a link and its target compare equal.
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::filesystem::path MakePrivateFolder(std::string_view prefix) {
    // mkdtemp overwrites the six X's in place, so it needs a writable string.
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    }
    return name;
}

void MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("cannot link " + Quoted(link) + " to " + Quoted(target) + ": " + std::strerror(errno));
    }
}

std::string WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO stands in and the loop ends.
        if (written <= 0) return std::strerror(written == 0 ? EIO : errno);
        // A short write is no error: if 4 of 10 bytes at offset 100 are written, 6 remain for
        // offset 104.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return "";
}

std::string ReserveFileSpace(int fd, std::uint64_t size) {
    // posix_fallocate returns its error number instead of setting errno.
    const int error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    return error == 0 ? "" : std::strerror(error);
}

std::uint64_t FileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return limit.rlim_cur;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace meshtool
