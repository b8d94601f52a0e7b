// The checks of OUT, the temporary file with its Ctrl-C clean-up, and the flushed rename, on Windows.
//
// Files are known by their volume's serial number and their file index. The temporary file is made
// with CREATE_NEW beside the target, flushed with FlushFileBuffers and moved over the target with
// MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH). While it exists, Ctrl-C, Ctrl-Break and the
// console's closing remove it before the process ends as it would have (support/signal_removal.h). In a child process that
// works for the parent (support/child_process_win32.cpp) the temporary file is the parent's.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <winioctl.h>

#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/meshtool/support/atomic_file.h"
#include "tools/meshtool/support/child_process_win32.h"
#include "tools/meshtool/support/signal_removal.h"
#include "tools/meshtool/support/system_error_win32.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

std::runtime_error CannotWrite(const fs::path& path, const std::string& reason) {
    return std::runtime_error("cannot write " + Quoted(path) + ": " + reason);
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (ok()) CloseHandle(handle_);
    }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Opens a file or folder for its attributes only, following links unless told not to.
Handle OpenForAttributes(const fs::path& path, bool follow_links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr));
}

// "a directory", "a character device": what an open file that is no regular file is; empty for a
// regular file.
std::string KindOf(HANDLE file) {
    switch (GetFileType(file)) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION information{};
            if (GetFileInformationByHandle(file, &information) &&
                (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return "a directory";
            }
            return "";
        }
        case FILE_TYPE_CHAR:
            return "a character device";
        case FILE_TYPE_PIPE:
            return "a FIFO";
        default:
            return "not a regular file";
    }
}

bool IsSymbolicLink(const fs::path& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

// Where a symbolic link leads, as it is written in the link.
fs::path LinkText(const fs::path& link) {
    // The layout of a symbolic link's reparse data, which the SDK declares only for drivers.
    struct SymbolicLinkData {
        ULONG tag;
        USHORT data_length;
        USHORT reserved;
        USHORT substitute_offset;
        USHORT substitute_length;
        USHORT print_offset;
        USHORT print_length;
        ULONG flags;
        WCHAR names[1];
    };
    const Handle file = OpenForAttributes(link, false);
    if (!file.ok()) return fs::path();
    std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got < sizeof(SymbolicLinkData)) {
        return fs::path();
    }
    SymbolicLinkData data;
    std::memcpy(&data, buffer.data(), offsetof(SymbolicLinkData, names));
    const char* names = buffer.data() + offsetof(SymbolicLinkData, names);
    const bool printable = data.print_length != 0;
    const USHORT offset = printable ? data.print_offset : data.substitute_offset;
    const USHORT length = printable ? data.print_length : data.substitute_length;
    if (offsetof(SymbolicLinkData, names) + offset + length > got) return fs::path();
    std::wstring text(length / sizeof(WCHAR), L'\0');
    std::memcpy(text.data(), names + offset, length);
    return fs::path(text);
}

// The full name of an open file, without the \\?\ the system puts before it.
fs::path FinalName(HANDLE file) {
    std::wstring name(MAX_PATH, L'\0');
    DWORD size = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (size >= name.size()) {
        name.resize(size + 1);
        size = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    if (size == 0 || size >= name.size()) return fs::path();
    name.resize(size);
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return fs::path(L"\\\\" + name.substr(8));
    if (name.rfind(L"\\\\?\\", 0) == 0) return fs::path(name.substr(4));
    return fs::path(name);
}

}  // namespace

OutputFile CheckOutputFile(const fs::path& out) {
    if (out.filename().empty()) throw CannotWrite(out, "not a file name");
    OutputFile file{out, out, false};
    const DWORD attributes = GetFileAttributesW(out.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A new file; a missing folder is reported when the temporary file cannot be made there.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return file;
    }
    if (!IsSymbolicLink(out)) {
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            throw CannotWrite(out, "it is a directory");
        }
        const Handle existing = OpenForAttributes(out, true);
        if (!existing.ok()) throw CannotWrite(out, SystemReason(GetLastError()));
        const std::string kind = KindOf(existing.get());
        if (!kind.empty()) throw CannotWrite(out, "it is " + kind + ", not a regular file");
        return file;
    }
    const std::string link = "it is a link to " + Quoted(LinkText(out));
    const Handle target = OpenForAttributes(out, true);
    if (!target.ok()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            throw CannotWrite(out, link + ", which does not exist");
        }
        throw CannotWrite(out, link + ": " + SystemReason(error));
    }
    const std::string kind = KindOf(target.get());
    if (!kind.empty()) throw CannotWrite(out, link + ", " + kind + ", not a regular file");
    file.target = FinalName(target.get());
    if (file.target.empty()) throw CannotWrite(out, link + ": " + SystemReason(GetLastError()));
    file.through_link = true;
    return file;
}

AtomicFile::AtomicFile(const OutputFile& out) : out_(out) {
    if (HANDLE inherited = InheritedOutputFile(); inherited != nullptr) {
        // A child's work writes the parent's file, which only the parent puts in place.
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), inherited, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            throw CannotWrite(out_.path, SystemReason(GetLastError()));
        }
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_BINARY);
        return;
    }
    const DWORD old = GetFileAttributesW(out_.target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw CannotWrite(out_.path, "it is a directory, not a regular file");
    }
    // A random suffix keeps two writers of the same target from sharing a temporary file.
    std::random_device random;
    DWORD error = 0;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        std::ostringstream name;
        name << '.' << Utf8FromPath(out_.target.filename()) << ".tmp" << std::hex << std::setw(8) << std::setfill('0')
             << random();
        const fs::path candidate = fs::absolute(out_.target.parent_path() / PathFromUtf8(name.str()));
        // The handler must never see a file that is not there yet or no longer this write's.
        WhileSignalsHeld([&] {
            created = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            error = GetLastError();
            if (created == INVALID_HANDLE_VALUE) return;
            temporary_ = candidate;
            RemoveOnSignal(temporary_);
        });
        if (created == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (created == INVALID_HANDLE_VALUE) {
        throw CannotWrite(out_.path, "cannot create a file in its folder: " + SystemReason(error));
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(created), _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(created);
        Remove();
        throw CannotWrite(out_.path, "cannot create a file in its folder");
    }
    ShareOutputFileWithChildren(created);
}

AtomicFile::~AtomicFile() { Remove(); }

void AtomicFile::Remove() {
    if (fd_ >= 0) {
        ShareOutputFileWithChildren(nullptr);
        _close(fd_);
    }
    fd_ = -1;
    WhileSignalsHeld([&] {
        if (temporary_.empty()) return;
        DeleteFileW(temporary_.c_str());
        KeepOnSignal(temporary_);
        temporary_.clear();
    });
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            const DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
            Remove();
            throw CannotWrite(out_.path, SystemReason(error));
        }
        bytes = bytes.subspan(written);
    }
}

void AtomicFile::Commit() {
    DWORD error = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (!FlushFileBuffers(handle)) error = GetLastError();
    ShareOutputFileWithChildren(nullptr);
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) != 0 && error == 0) error = ERROR_WRITE_FAULT;
    if (error != 0) {
        Remove();
        throw CannotWrite(out_.path, SystemReason(error));
    }
    WhileSignalsHeld([&] {
        if (!MoveFileExW(temporary_.c_str(), out_.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = GetLastError();
            return;
        }
        KeepOnSignal(temporary_);
        temporary_.clear();
    });
    if (error != 0) {
        Remove();
        throw CannotWrite(out_.path, SystemReason(error));
    }
}

}  // namespace meshtool
