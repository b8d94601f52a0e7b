// The shared text of the file-system questions.
#include "tools/meshtool/support/files.h"

#include <stdexcept>
#include <system_error>

#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {

// Turns away directories and other special files before the open, since opening a FIFO that no one
// writes would block. The error_code overloads keep these checks from throwing; a missing path
// passes both and fails at the open.
std::ifstream OpenFileToRead(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw std::runtime_error("cannot read " + Quoted(path) + ": it is a directory");
    }
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error("cannot read " + Quoted(path) + ": not a regular file");
    }
    // Binary mode keeps Windows from translating line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + Quoted(path) + " for reading");
    return in;
}

// Makes sense only where a limit is set, as FileSizeLimit gives 0 for none.
std::string FileSizeLimitReason() {
    return "it would be larger than the file-size limit of " + FormatMemorySize(FileSizeLimit()) + " (ulimit -f)";
}

}  // namespace meshtool
