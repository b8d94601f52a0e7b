// The list of names to remove on a terminating signal, and its handler, over POSIX signals.
#include "tools/meshtool/support/signal_removal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace meshtool {
namespace {

constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kGuardedCount = 4;
// A command lists a temporary file, or a folder with a few names in it.
constexpr int kSlots = 8;

// The names listed, in the order listed; written only while the signals are held, read by the handler.
char g_names[kSlots][PATH_MAX];
int g_listed = 0;
struct sigaction g_previous[kGuardedCount];

void RemoveAndEnd(int signal_number) {
    for (int i = g_listed - 1; i >= 0; --i) {
        if (unlink(g_names[i]) != 0) rmdir(g_names[i]);
    }
    g_listed = 0;
    for (int i = 0; i < kGuardedCount; ++i) {
        if (kGuardedSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
    }
    // Blocked until this handler returns; then it does what it would have done without the guard.
    raise(signal_number);
}

sigset_t GuardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kGuardedSignals) sigaddset(&set, signal_number);
    return set;
}

// Holds the guarded signals back for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = GuardedSet();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void InstallGuard() {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    action.sa_mask = GuardedSet();
    for (int i = 0; i < kGuardedCount; ++i) {
        sigaction(kGuardedSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kGuardedSignals[i], &action, nullptr);
    }
}

void RemoveGuard() {
    for (int i = 0; i < kGuardedCount; ++i) {
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kGuardedSignals[i], &g_previous[i], nullptr);
    }
}

}  // namespace

void RemoveOnSignal(const std::filesystem::path& path) {
    const std::string name = std::filesystem::absolute(path).string();
    if (name.size() >= PATH_MAX)
        throw std::runtime_error("cannot list '" + path.string() + "' for removal: its name is too long");
    const SignalsHeld held;
    if (g_listed == kSlots) throw std::logic_error("too many names to remove on a signal");
    std::memcpy(g_names[g_listed], name.c_str(), name.size() + 1);
    if (g_listed++ == 0) InstallGuard();
}

void KeepOnSignal(const std::filesystem::path& path) {
    const std::string name = std::filesystem::absolute(path).string();
    const SignalsHeld held;
    for (int i = 0; i < g_listed; ++i) {
        if (name != g_names[i]) continue;
        for (int j = i + 1; j < g_listed; ++j) std::memcpy(g_names[j - 1], g_names[j], sizeof g_names[j]);
        if (--g_listed == 0) RemoveGuard();
        return;
    }
}

void WhileSignalsHeld(const std::function<void()>& step) {
    const SignalsHeld held;
    step();
}

}  // namespace meshtool
