// The file-system questions on Windows: CreateFileW and the file's type, the volume serial number
// and file index, a folder made with a random name, hard links, positioned WriteFile, SetEndOfFile,
// and the console.
#include "tools/meshtool/support/files.h"

#include <windows.h>
#include <io.h>

#include <random>
#include <stdexcept>

#include "tools/meshtool/support/system_error_win32.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// Answers the file questions through Win32 handles. Two names are one file when the volume serial
// number and both halves of the file index agree, so each path is opened just long enough to read
// those three values. The writing functions are given a C runtime descriptor and reach the system
// handle beneath it through HandleOf. Where a reason is reported, the GetLastError code becomes
// text through SystemReason.
struct Identity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
};

bool IdentityOf(const fs::path& path, Identity& identity) {
    // Asks for attributes only and shares everything, so that other users of the file are not
    // disturbed. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return true;
}

// The handle still belongs to the descriptor, so callers must not close it.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

FileToRead ProbeFileToRead(const fs::path& path) {
    FileToRead file;
    // With backup semantics a folder opens too, and is then reported as opened but not regular.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.error = SystemReason(GetLastError());
        return file;
    }
    file.opened = true;
    BY_HANDLE_FILE_INFORMATION information{};
    // GetFileType rules out pipes and consoles; a folder also counts as a disk file, hence the
    // attribute test.
    file.regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return file;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    Identity first;
    Identity second;
    if (!IdentityOf(a, first) || !IdentityOf(b, second)) return false;
    return first.volume == second.volume && first.index_high == second.index_high &&
           first.index_low == second.index_low;
}

fs::path MakePrivateFolder(std::string_view prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const fs::path folder = fs::temp_directory_path();
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        // Six characters out of 36 give about 2.2 billion names.
        for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
        const fs::path candidate = folder / PathFromUtf8(name);
        // The folder takes the temporary directory's access list, which is the user's own.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
        error = GetLastError();
        // Only a name already taken is worth another try; after 100 of them the last error is
        // thrown.
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder: " + SystemReason(error));
}

void MakeFileLink(const fs::path& target, const fs::path& link) {
    // The new name comes first here, the reverse of symlink's order.
    if (!CreateHardLinkW(link.c_str(), target.c_str(), nullptr)) {
        throw std::runtime_error("cannot link " + Quoted(link) + " to " + Quoted(target) + ": " +
                                 SystemReason(GetLastError()));
    }
}

std::string WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const HANDLE file = HandleOf(fd);
    while (!bytes.empty()) {
        // The offset travels with the write itself, so threads do not depend on a shared file
        // position. Offset 0x100000002 splits into OffsetHigh 1 and Offset 2.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        // WriteFile counts in a DWORD, so a large span goes out in pieces of at most 16 MiB.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 24));
        if (!WriteFile(file, bytes.data(), chunk, &written, &at)) return SystemReason(GetLastError());
        if (written == 0) return "Input/output error";
        bytes = bytes.subspan(written);
        offset += written;
    }
    return "";
}

std::string ReserveFileSpace(int fd, std::uint64_t size) {
    const HANDLE file = HandleOf(fd);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile acts at the current position, so the position must be moved first, and it stays
    // there afterwards.
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return SystemReason(GetLastError());
    return "";
}

// 0 is how the interface says there is no limit.
std::uint64_t FileSizeLimit() { return 0; }

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails on a file or pipe, so redirected errors give false.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace meshtool
