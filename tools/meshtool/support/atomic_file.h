// Writes a regular file whole or not at all, and refuses an OUT that is no regular file or is the input.
//
// The bytes go to a new temporary file in the target's folder, which is flushed to the disk, given
// the old file's mode (a new file gets what the umask gives), renamed over the target, and the
// folder flushed. On any failure, and when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives while the
// temporary file exists, it is removed and the old file stays as it was; such a signal then ends
// the process as it would have. A symbolic link OUT that leads to a regular file is written through:
// its target is replaced and the link stays. A link that leads nowhere is refused, as is one to
// anything but a regular file, since following it would make a file where the user did not name one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace meshtool {

struct OutputFile {
    std::filesystem::path path;    // OUT as given
    std::filesystem::path target;  // the file that is written: OUT, or the file a link OUT leads to
    bool through_link = false;     // OUT is a symbolic link, and `target` is where it leads
};

// Checks OUT before a command reads anything. Throws std::runtime_error with one line when OUT
// names no file, or exists as (or links to) something other than a regular file, or is a link
// that leads nowhere.
OutputFile CheckOutputFile(const std::filesystem::path& out);

// Throws std::runtime_error with one line when OUT is the very file `in` (the same device and
// inode: the same name, a hard link or a symbolic link to it).
void CheckNotInput(const OutputFile& out, const std::filesystem::path& in);

// "written through the link 'OUT' to 'target'": a line for a command's summary, empty when OUT
// is no link.
std::string ThroughLinkNote(const OutputFile& out);

// The temporary file of one write. While it exists, the four signals above remove it before they
// end the process; one such write runs at a time in a process.
class AtomicFile {
public:
    // Creates the temporary file (O_EXCL, in the target's folder). Throws std::runtime_error.
    explicit AtomicFile(const OutputFile& out);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // For writers that fill the file themselves (pwrite, or a child process that inherits it).
    int fd() const { return fd_; }

    // Appends `bytes`. Throws std::runtime_error.
    void Write(std::span<const std::uint8_t> bytes);

    // Flushes the file, gives it the old file's mode, renames it over the target and flushes the
    // folder. Throws std::runtime_error; the temporary file is then removed.
    void Commit();

private:
    void Remove();

    OutputFile out_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

// Checks OUT as CheckOutputFile does, then writes `bytes` to it through an AtomicFile.
OutputFile WriteFileAtomically(const std::filesystem::path& out, std::span<const std::uint8_t> bytes);

// Writes `bytes` to an OUT already checked.
void WriteFileAtomically(const OutputFile& out, std::span<const std::uint8_t> bytes);

}  // namespace meshtool
