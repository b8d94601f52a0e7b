// The file-system questions over POSIX: open and fstat, stat's device and inode, mkdtemp,
// RLIMIT_FSIZE and isatty.
#include "tools/meshtool/support/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace meshtool {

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
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::filesystem::path MakePrivateFolder(std::string_view prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    }
    return name;
}

std::uint64_t FileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return limit.rlim_cur;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace meshtool
