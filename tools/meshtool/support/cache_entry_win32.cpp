// The cache's folder operations on Windows: %LOCALAPPDATA%, attributes read without following a
// reparse point (a link or junction), a folder made beside the entry with a random name, and
// MoveFileExW to put an entry in place.
#include "tools/meshtool/support/cache_entry.h"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include "tools/meshtool/support/system_error_win32.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// Turns a Windows error code into an exception naming the path; the probes and clean-up functions
// return a value or ignore the error instead. New entries and folders set aside both get their
// names from MakeFolderBeside under one prefix, which RemoveStaleTemporaries later searches for.
// EntryAt decides there what may be deleted, so its refusal of reparse points also protects the
// clean-up. The functions share no state in memory, only names on disk.
[[noreturn]] void Fail(const std::string& what, const fs::path& path, DWORD error) {
    throw std::runtime_error(what + " " + Quoted(path) + ": " + SystemReason(error));
}

// Closes a handle when it goes out of scope.
struct Handle {
    // INVALID_HANDLE_VALUE, which CreateFileW returns on failure, is the one value not closed, so
    // callers wrap first and test afterwards.
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

void WriteAll(HANDLE file, const char* bytes, std::size_t size, const fs::path& path) {
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so a larger size must be split: 2.5 MiB goes out as 1, 1
        // and 0.5 MiB when each call takes its whole chunk.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 20));
        if (!WriteFile(file, bytes, chunk, &written, nullptr)) Fail("cannot write", path, GetLastError());
        bytes += written;
        size -= written;
    }
}

// The start of the names of an entry's temporary folders.
std::string TemporaryPrefix(const fs::path& entry) {
    // The cut keeps the finished name to at most 1 + 200 + 5 + 6 = 212 bytes, below the usual
    // limit of 255 characters for one name.
    return "." + Utf8FromPath(entry.filename()).substr(0, 200) + ".new-";
}

// A new folder beside `entry` named `prefix` and a random part.
fs::path MakeFolderBeside(const fs::path& entry, const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // 36 is the number of letters and digits, so the array's closing null is never picked.
        for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
        const fs::path candidate = entry.parent_path() / PathFromUtf8(name);
        // CreateDirectoryW fails on an existing name, so success means this call made the folder
        // and no other writer shares it.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
        error = GetLastError();
        // Only a name collision is worth another random name; any other error would meet each
        // candidate alike.
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    Fail("cannot make a folder beside", entry, error);
}

}  // namespace

fs::path UserCacheDir() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // Absolute here needs both a drive or share and a root: neither C:cache nor \cache passes.
    if (local != nullptr && fs::path(local).is_absolute()) return fs::path(local);
    throw std::runtime_error("no cache folder: LOCALAPPDATA is not an absolute path");
}

fs::path OwnExecutable() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) return fs::path();
        // A name that doesn't fit is cut and the buffer's full size returned, so only a smaller
        // result is complete. The buffer grows from 260 to 520, then 1040, until it is.
        if (size < name.size()) {
            name.resize(size);
            return fs::path(name);
        }
        name.resize(name.size() * 2);
    }
}

FileIdentity IdentityOf(const fs::path& path) {
    // Asking for attributes only, with all sharing allowed, works while others have the file open.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
    const Handle file{CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION information{};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.handle, &information)) {
        Fail("cannot look at", path, GetLastError());
    }
    const std::uint64_t ticks = (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                information.ftLastWriteTime.dwLowDateTime;
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
            (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
            static_cast<std::int64_t>(ticks) * 100};
}

EntryKind EntryAt(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only these two errors mean that the name is free; any other, such as denied access,
        // counts as foreign.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::missing
                                                                               : EntryKind::foreign;
    }
    // The cache lies in the user's own profile: a folder there that is no reparse point is theirs.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
               ? EntryKind::ours
               : EntryKind::foreign;
}

bool IsOwnRegularFile(const fs::path& path) {
    // These are the attributes of the name itself, so a link to a regular file shows its reparse
    // flag and is refused.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

SmallFile ReadOwnFile(const fs::path& path, std::uint64_t limit) {
    if (!IsOwnRegularFile(path)) return {};
    // If a link takes the name after the check above, FILE_FLAG_OPEN_REPARSE_POINT opens the link
    // itself, not its target. Leaving out FILE_SHARE_DELETE keeps others from deleting or renaming
    // the file during the read.
    const Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    LARGE_INTEGER size{};
    // The size is checked before memory is reserved for it; a file of exactly `limit` bytes
    // passes.
    if (file.handle == INVALID_HANDLE_VALUE || GetFileType(file.handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(file.handle, &size) || static_cast<std::uint64_t>(size.QuadPart) > limit) {
        return {};
    }
    SmallFile result{true, std::string(static_cast<std::size_t>(size.QuadPart), '\0')};
    std::size_t got = 0;
    while (got < result.bytes.size()) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - got, std::size_t{1} << 20));
        // Success with no bytes is the end of the file, reached early because it shrank; the
        // partial text is dropped.
        if (!ReadFile(file.handle, result.bytes.data() + got, chunk, &n, nullptr) || n == 0) return {};
        got += n;
    }
    return result;
}

// The folder takes its access rights from its parent, so no permissions need setting afterwards as
// on POSIX.
fs::path MakeTemporaryEntry(const fs::path& entry) { return MakeFolderBeside(entry, TemporaryPrefix(entry)); }

void RemoveStaleTemporaries(const fs::path& entry, std::chrono::seconds age) {
    const std::string prefix = TemporaryPrefix(entry);
    const auto oldest = fs::file_time_type::clock::now() - age;
    std::error_code error;
    for (const fs::directory_entry& sibling : fs::directory_iterator(entry.parent_path(), error)) {
        const fs::path path = sibling.path();
        // The name alone is not enough: a file, link or junction that carries the prefix is left
        // alone.
        if (Utf8FromPath(path.filename()).rfind(prefix, 0) != 0 || EntryAt(path) != EntryKind::ours) continue;
        const auto modified = fs::last_write_time(path, error);
        if (error || modified > oldest) continue;
        RemoveTree(path);
    }
}

void WriteNewFile(const fs::path& path, const std::string& bytes) {
    // CREATE_NEW refuses an existing name, and a share mode of 0 keeps others from opening the
    // file until it is written, flushed and closed.
    const Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) Fail("cannot create", path, GetLastError());
    WriteAll(file.handle, bytes.data(), bytes.size(), path);
    if (!FlushFileBuffers(file.handle)) Fail("cannot flush", path, GetLastError());
}

void CopyIntoNewFile(const fs::path& from, const fs::path& to) {
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) Fail("cannot open", from, GetLastError());
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        throw std::runtime_error("cannot read " + Quoted(from) + ": not a regular file");
    }
    // TRUE makes the copy fail when `to` exists. CopyFileW also carries over the source's
    // attributes, such as read-only.
    if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) Fail("cannot copy into", to, GetLastError());
}

bool PlaceEntry(const fs::path& made, const fs::path& entry, bool replace) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an occupied name, so this one call both
    // tests and places.
    if (MoveFileExW(made.c_str(), entry.c_str(), 0)) return true;
    const DWORD error = GetLastError();
    // Denied access is also treated as an occupied name: without `replace` it gives false, not an
    // exception.
    const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED;
    if (!taken) Fail("cannot put the folder in place at", entry, error);
    if (!replace) return false;
    // Windows has no exchange of two names: what stands there is moved aside first, never
    // followed, then removed.
    const fs::path aside = MakeFolderBeside(entry, TemporaryPrefix(entry));
    // The folder was made only to find an unused name; it must go again because the next move
    // needs that name free.
    RemoveDirectoryW(aside.c_str());
    // A rename acts on a link itself, not its target. A folder moved here carries the temporary
    // prefix, so if the process ends before removing it, RemoveStaleTemporaries can find it.
    if (!MoveFileExW(entry.c_str(), aside.c_str(), 0)) Fail("cannot replace", entry, GetLastError());
    if (!MoveFileExW(made.c_str(), entry.c_str(), 0)) Fail("cannot replace", entry, GetLastError());
    RemoveTree(aside);
    return true;
}

void RemoveTree(const fs::path& path) {
    std::error_code error;
    // remove_all ends without an error when the path is already gone; other failures land in
    // `error` and are dropped.
    fs::remove_all(path, error);
}

}  // namespace meshtool
