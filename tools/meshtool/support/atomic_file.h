// Writes a regular file whole or not at all, and refuses an OUT that is no regular file or is the input.
//
// The bytes go to a new temporary file in the target's folder: an unnamed one where the file system
// makes one (O_TMPFILE on Linux), which nothing can leave behind, else one named beside the target.
// It is flushed to the disk, given the old file's owner and group (where the writer may: root may,
// a user may keep the group) and mode (a new file gets what the umask gives), named if it was
// unnamed, renamed over the target, and the folder flushed. On any failure, and when SIGINT,
// SIGTERM, SIGHUP or SIGQUIT arrives while a named temporary file exists, it is removed and the old
// file stays as it was; such a signal then ends the process as it would have. A write past the
// file-size limit (ulimit -f) fails with a message instead of ending the process. A symbolic link
// OUT that leads to a regular file is written through: its target is replaced and the link stays. A
// link that leads nowhere is refused, as is one to anything but a regular file, since following it
// would make a file where the user did not name one.
//
// What is shared by every system (the texts, the temporary file's name, the steps' hook) is
// atomic_file.cpp; the calls on the file system are atomic_file_<system>.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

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

// The temporary file of one write. While it has a name, the four signals above remove it before
// they end the process. From the first one made, a write past the file-size limit anywhere in the
// process fails as a write (EFBIG) instead of ending it.
class AtomicFile {
public:
    // Creates the temporary file in the target's folder (unnamed, or O_EXCL with a name that fits
    // the file system's limit on names) and gives it the old file's owner, group and mode. Throws
    // std::runtime_error.
    explicit AtomicFile(const OutputFile& out);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // For writers that fill the file themselves (pwrite, or a child process that inherits it).
    int fd() const { return fd_; }

    // Appends `bytes`. Throws std::runtime_error.
    void Write(std::span<const std::uint8_t> bytes);

    // Flushes the file, names it if it is unnamed, renames it over the target and flushes the
    // folder. Throws std::runtime_error; the temporary file is then removed.
    void Commit();

private:
    void Remove();

    OutputFile out_;
    std::filesystem::path temporary_;  // the temporary file's name; empty while it has none
    int fd_ = -1;
};

// Checks OUT as CheckOutputFile does, then writes `bytes` to it through an AtomicFile.
OutputFile WriteFileAtomically(const std::filesystem::path& out, std::span<const std::uint8_t> bytes);

// Writes `bytes` to an OUT already checked.
void WriteFileAtomically(const OutputFile& out, std::span<const std::uint8_t> bytes);

// The name of a temporary file beside `target_name`: ".<target_name>.tmp<8 hex digits of suffix>",
// the target's name cut (at a character's start) so that the whole stays within `name_max` bytes.
std::string TemporaryFileName(std::string_view target_name, std::size_t name_max, std::uint32_t suffix);

// The steps a write takes on the file system, in the order it takes those it needs.
enum class AtomicStep {
    create_unnamed,  // an unnamed temporary file in the target's folder
    create_named,    // a named one, where the file system has no unnamed ones
    keep_owner,      // the old file's owner and group
    keep_mode,       // the old file's mode
    flush,           // the file's bytes to the disk
    link,            // the unnamed file given its temporary name
    rename,          // the temporary file renamed over the target
    flush_folder,    // the folder's entry to the disk
};

// Called before each step with the step; false fails it as the system would (an unnamed file as
// a file system without them, any other step with an input/output error). For tests that watch
// the steps or make them fail; none is set unless a test sets one.
using AtomicStepHook = bool (*)(AtomicStep step);
void SetAtomicStepHook(AtomicStepHook hook);

// The system's part asks before each step: true unless a hook refuses it.
bool AtomicStepAllowed(AtomicStep step);

}  // namespace meshtool
