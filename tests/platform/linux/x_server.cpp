// Test support: a private Xvfb for the real-window tests, and Xlib/XTest helpers.
// GoogleTest comes before Xlib, whose macro None would clash with a GoogleTest type.
#include <gtest/gtest.h>

#include "tests/platform/linux/x_server.h"
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

test_support::Xvfb xvfb;

class XServerEnvironment : public testing::Environment {
  public:
    void TearDown() override { xvfb.Stop(); }
};

const testing::Environment* const x_server_environment = testing::AddGlobalTestEnvironment(new XServerEnvironment);

void StartXvfb() {
    try {
        xvfb = test_support::Xvfb(test_support::XvfbOptions{});
    } catch (const std::runtime_error& error) {
        FAIL() << "Xvfb did not start: " << error.what();
    }
    setenv("DISPLAY", xvfb.DisplayName().c_str(), 1);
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
