// The list of names to remove when the console ends the process (Ctrl-C, Ctrl-Break, the console
// closed, the user logging off or the system shutting down: Windows' counterparts of SIGINT,
// SIGQUIT, SIGHUP and SIGTERM), and its console control handler.
#include "tools/meshtool/support/signal_removal.h"

#include <windows.h>

#include <cwchar>
#include <stdexcept>

#include "tools/meshtool/support/signal_removal_win32.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// A command lists a temporary file, or a folder with a few names in it.
constexpr int kSlots = 8;
constexpr std::size_t kNameMax = 32768;

// The names listed, in the order listed; changed and read only inside the lock, which the
// handler (on a thread of its own) takes too.
wchar_t g_names[kSlots][kNameMax];
int g_listed = 0;

CRITICAL_SECTION& Lock() {
    static CRITICAL_SECTION lock;
    static const bool initialised = (InitializeCriticalSection(&lock), true);
    (void)initialised;
    return lock;
}

// Holds the handler back for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld() { EnterCriticalSection(&Lock()); }
    ~SignalsHeld() { LeaveCriticalSection(&Lock()); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Removes what is listed; returning FALSE lets the next handler, in the end the system's, end the
// process as it would have. The lock stays taken, so nothing is listed again before the end.
BOOL WINAPI RemoveAndEnd(DWORD) {
    EnterCriticalSection(&Lock());
    for (int i = g_listed - 1; i >= 0; --i) {
        if (!DeleteFileW(g_names[i])) RemoveDirectoryW(g_names[i]);
    }
    g_listed = 0;
    return FALSE;
}

}  // namespace

void RemoveOnSignal(const std::filesystem::path& path) {
    const std::wstring name = std::filesystem::absolute(path).native();
    if (name.size() >= kNameMax) {
        throw std::runtime_error("cannot list " + Quoted(path) + " for removal: its name is too long");
    }
    const SignalsHeld held;
    if (g_listed == kSlots) throw std::logic_error("too many names to remove on a signal");
    std::wmemcpy(g_names[g_listed], name.c_str(), name.size() + 1);
    if (g_listed++ == 0) SetConsoleCtrlHandler(RemoveAndEnd, TRUE);
}

void KeepOnSignal(const std::filesystem::path& path) {
    const std::wstring name = std::filesystem::absolute(path).native();
    const SignalsHeld held;
    for (int i = 0; i < g_listed; ++i) {
        if (name != g_names[i]) continue;
        for (int j = i + 1; j < g_listed; ++j) std::wmemcpy(g_names[j - 1], g_names[j], kNameMax);
        if (--g_listed == 0) SetConsoleCtrlHandler(RemoveAndEnd, FALSE);
        return;
    }
}

void WhileSignalsHeld(const std::function<void()>& step) {
    const SignalsHeld held;
    step();
}

void RemoveListed() {
    const SignalsHeld held;
    for (int i = g_listed - 1; i >= 0; --i) {
        if (!DeleteFileW(g_names[i])) RemoveDirectoryW(g_names[i]);
    }
    if (g_listed != 0) SetConsoleCtrlHandler(RemoveAndEnd, FALSE);
    g_listed = 0;
}

}  // namespace meshtool
