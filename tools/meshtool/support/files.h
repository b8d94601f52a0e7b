// The file-system questions meshtool's commands ask of the system: what a file to read is, whether
// two names are one file, a private folder, a second name for a file, writes at an offset, the
// file-size limit, and whether a stream is a terminal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace meshtool {

// What opening a file to read it found: whether it opened and is a regular file, else the system's
// reason it did not open.
struct FileToRead {
    bool opened = false;
    bool regular = false;
    std::string error;  // when it did not open
};

// Opens the regular file `path` to read its bytes. Throws std::runtime_error "cannot read 'x': it
// is a directory", "... not a regular file" or "cannot open 'x' for reading".
std::ifstream OpenFileToRead(const std::filesystem::path& path);

// Opens `path` for reading without waiting on it (a FIFO no one writes) and closes it again.
FileToRead ProbeFileToRead(const std::filesystem::path& path);

// True when both names exist and are the very same file (the same name, another spelling of it, a
// hard link or a symbolic link to it).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Makes a new folder only this user may enter under the temporary directory, named `prefix`
// followed by a random part. Throws std::runtime_error.
std::filesystem::path MakePrivateFolder(std::string_view prefix);

// Makes `link` lead to the file `target`: a symbolic link on POSIX; on Windows, where a symbolic link
// needs a privilege users lack, a hard link (so both must be on one volume). Either way, what opens
// `link` opens `target` with its own permissions. Throws std::runtime_error with one line.
void MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Writes all of `bytes` at `offset` of the open file `fd`; several threads may write other places
// of the same file at once. Returns the system's reason when it refuses, else an empty text.
std::string WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// Makes the open file `fd` `size` bytes long with its blocks reserved, so that a full disk is
// found before the writes. Returns the system's reason when it refuses, else an empty text.
std::string ReserveFileSpace(int fd, std::uint64_t size);

// The largest file this process may write, in bytes (ulimit -f); 0 when there is no limit.
std::uint64_t FileSizeLimit();

// "it would be larger than the file-size limit of 102400 bytes (ulimit -f)": the reason a write
// failed at that limit, for a message.
std::string FileSizeLimitReason();

// True when standard error is a terminal, where a progress line may show.
bool StandardErrorIsTerminal();

}  // namespace meshtool
