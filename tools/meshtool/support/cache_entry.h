// The folders of the user's cache that meshtool show keeps models in: where the cache is, what
// stands at an entry's name, and an entry made in a temporary folder beside it and put in place
// whole by a rename, never through a link.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace meshtool {

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache (the passwd entry's home when
// HOME is unset). Throws std::runtime_error when there is neither.
std::filesystem::path UserCacheDir();

// The path of the running executable (/proc/self/exe), or empty when it cannot be found.
std::filesystem::path OwnExecutable();

// What identifies a file's contents without reading them: its device, inode, size and time of
// last change.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
};

// The identity of the file `path` names (links followed). Throws std::runtime_error.
FileIdentity IdentityOf(const std::filesystem::path& path);

// What stands at an entry's name, looked at without following a link.
enum class EntryKind {
    missing,
    ours,     // a folder, not a link, owned by this user
    foreign,  // anything else: a link, a file, a folder of another user
};
EntryKind EntryAt(const std::filesystem::path& path);

// Whether `path` is a regular file owned by this user and no link.
bool IsOwnRegularFile(const std::filesystem::path& path);

// Reads a file of at most `limit` bytes, not through a link; `ok` is false when it is no regular
// file, a link, larger, or unreadable.
struct SmallFile {
    bool ok = false;
    std::string bytes;
};
SmallFile ReadOwnFile(const std::filesystem::path& path, std::uint64_t limit);

// Creates a new folder beside `entry`, named after it, for an entry to be made in. Throws.
std::filesystem::path MakeTemporaryEntry(const std::filesystem::path& entry);

// Removes the temporary folders beside `entry` older than `age`: those a show ended while making
// the entry left behind. Errors are ignored.
void RemoveStaleTemporaries(const std::filesystem::path& entry, std::chrono::seconds age);

// Writes a new file `path` (which must not exist) with `bytes`, flushed. Throws.
void WriteNewFile(const std::filesystem::path& path, const std::string& bytes);

// Copies the regular file `from` into a new file `to`. Throws.
void CopyIntoNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the finished folder `made` at `entry`. With nothing there, a rename; when `replace` is set,
// whatever stands there (a link included, which is not followed) is exchanged with `made` in one
// step and then removed. Returns false, leaving `made` as it is, when an entry appeared meanwhile
// and `replace` is not set. Throws std::runtime_error.
bool PlaceEntry(const std::filesystem::path& made, const std::filesystem::path& entry, bool replace);

// Removes a folder and what it holds, never following a link; errors are ignored.
void RemoveTree(const std::filesystem::path& path);

}  // namespace meshtool
