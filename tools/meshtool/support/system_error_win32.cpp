// The reason of a failed Windows call, in the POSIX build's words where it has them.
#include "tools/meshtool/support/system_error_win32.h"

namespace meshtool {

// Turns a Windows error code into the reason part of a message. Codes with a POSIX counterpart get
// a fixed text, several codes sharing one where POSIX makes no distinction; the others get the
// system's text, trimmed so that it can stand inside a longer sentence.
std::string SystemReason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "Permission denied";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "File exists";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "No space left on device";
        case ERROR_WRITE_PROTECT:
            return "Read-only file system";
        case ERROR_FILENAME_EXCED_RANGE:
            return "File name too long";
        case ERROR_DIRECTORY:
            return "Not a directory";
        case ERROR_NOT_SAME_DEVICE:
            return "Invalid cross-device link";
        default:
            break;
    }
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast. Placeholders
    // such as %1 stay as they are, since no arguments are passed for them.
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // Without a system text the number stands in, as in "error 1234".
    std::string message = size != 0 && text != nullptr ? std::string(text, size) : "error " + std::to_string(error);
    LocalFree(text);
    // System texts end in a full stop and a line break: "The handle is invalid.\r\n" becomes "The
    // handle is invalid".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace meshtool
