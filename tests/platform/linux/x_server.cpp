// Test support: a private Xvfb for the real-window tests, and Xlib/XTest helpers.
// GoogleTest comes before Xlib, whose macro None would clash with a GoogleTest type.
#include <gtest/gtest.h>

#include "tests/platform/linux/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

pid_t xvfb_pid = -1;

class XServerEnvironment : public testing::Environment {
  public:
    void TearDown() override {
        if (xvfb_pid <= 0) return;
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
        xvfb_pid = -1;
    }
};

const testing::Environment* const x_server_environment = testing::AddGlobalTestEnvironment(new XServerEnvironment);

void StartXvfb() {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipe_fds[0]);
        // Xvfb reports on standard error each display it finds taken while looking for a free one.
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        const std::string fd = std::to_string(pipe_fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    xvfb_pid = pid;
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

}  // namespace

void EnsureXServer() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return;
    StartXvfb();
}

std::string WindowName(Display* display, Window window) {
    // The bytes of WM_NAME, whether typed STRING (SDL's windows) or UTF8_STRING (SDL's message boxes).
    XTextProperty name{};
    if (XGetTextProperty(display, window, &name, XA_WM_NAME) == 0 || name.value == nullptr) return "";
    std::string result(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    return result;
}

Window FindTopLevelWindow(Display* display, const std::string& name, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = None;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == None; ++i)
                if (WindowName(display, children[i]) == name) found = children[i];
            if (children != nullptr) XFree(children);
        }
        if (found != None) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return None;
}

void PressKey(Display* display, unsigned long keysym) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
    XFlush(display);
}

void ReleaseKey(Display* display, unsigned long keysym) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
    XFlush(display);
}

void RequestClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}
