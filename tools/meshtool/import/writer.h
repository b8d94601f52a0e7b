// The writing side of an import: the model file written into a temporary file next to the target.
#pragma once

#include <filesystem>

#include "tools/meshtool/import/processing.h"

namespace meshtool {

// Writes the model file of `mesh` into the open file `fd`, from offset 0, on several threads.
// Throws ImportError when the system refuses (a full disk, for one).
void WriteModel(int fd, const ImportedMesh& mesh);

// A new file next to `target` that no other writer uses (opened with O_EXCL); removed again
// unless it is renamed over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }

    void Discard();
    void RenameTo(const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace meshtool
