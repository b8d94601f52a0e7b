// Test support: a private Xvfb for the real-window tests.
#include <gtest/gtest.h>

#include "tests/platform/linux/x_server.h"
#include "tests/support/xvfb.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Gives tests a display: a non-empty DISPLAY is kept, otherwise an Xvfb is started, held here, and
// stopped by the environment's TearDown after the tests.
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
        // FAIL returns from this function, leaving DISPLAY unchanged, so a later EnsureXServer
        // call tries again.
        FAIL() << "Xvfb did not start: " << error.what();
    }
    // Later EnsureXServer calls find this value and return early instead of starting another
    // server.
    setenv("DISPLAY", xvfb.DisplayName().c_str(), 1);
}

}  // namespace

void EnsureXServer() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return;
    StartXvfb();
}
