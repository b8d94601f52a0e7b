// The Linux layer's message boxes on standard error, where no display can show them: the caption,
// then the text with its Windows line ends written as LF.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

[[noreturn]] void ShowBoxWithoutDisplay(LPCSTR text) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    MessageBoxExA(nullptr, text, "Error!", MB_OK | MB_ICONERROR | MB_TASKMODAL, 0);
    std::_Exit(0);
}

TEST(MessageBoxOnStandardError, CrLfAndLoneCrBecomeLineEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowBoxWithoutDisplay("\r\nRunError #100 at 0040ABCD\r\nlone\rLF\nend"), testing::ExitedWithCode(0),
                "^Error!\n\nRunError #100 at 0040ABCD\nlone\nLF\nend\n$");
}

}  // namespace
