// The fatal run-time error: the text of its box, the order of the exit clean-up, the box and the
// exit, and how the process ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fake/fake_platform.h"
#include "runtime/run_error.h"
#include "tests/support/fake_test.h"

extern "C" char __executable_start[];

namespace {

struct TextCase {
    int32_t number;
    uintptr_t address;
    const char* text;
};

void PrintTo(const TextCase& text_case, std::ostream* out) {
    *out << text_case.number << " at 0x" << std::hex << text_case.address << std::dec;
}

// "100_at_0040123A", "minus1_at_FFFFFFFF": case names take letters, digits and underscores only.
std::string TextCaseName(const testing::TestParamInfo<TextCase>& info) {
    char address[24];
    std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(info.param.address));
    const int64_t number = info.param.number;
    return (number < 0 ? "minus" + std::to_string(-number) : std::to_string(number)) + "_at_" + address;
}

class RunErrorTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(RunErrorTextTest, Format) {
    EXPECT_EQ(RunErrorText(GetParam().number, GetParam().address), GetParam().text);
}

// Signed decimal without leading zeros; the address as exactly 8 upper-case hexadecimal digits.
INSTANTIATE_TEST_SUITE_P(Text, RunErrorTextTest, testing::Values(
    TextCase{100, 0x0040123A, "\r\nRunError #100 at 0040123A\r\n"},
    TextCase{0, 0, "\r\nRunError #0 at 00000000\r\n"},
    TextCase{-1, 0xFFFFFFFF, "\r\nRunError #-1 at FFFFFFFF\r\n"},
    TextCase{INT32_MIN, 0xABCDEF01, "\r\nRunError #-2147483648 at ABCDEF01\r\n"},
    TextCase{INT32_MAX, 0x10, "\r\nRunError #2147483647 at 00000010\r\n"}),
    TextCaseName);

TEST(RunErrorText, AddressBeyond32BitsIsShownAsOffsetFromLoadAddress) {
    const uintptr_t load_address = reinterpret_cast<uintptr_t>(__executable_start);
    if (load_address + 0x1234 <= 0xFFFFFFFFu) GTEST_SKIP() << "the program is loaded below 4 GiB";
    EXPECT_EQ(RunErrorText(5, load_address + 0x1234), "\r\nRunError #5 at 00001234\r\n");
}

using RunErrorTest = test_support::FakeTest;

[[gnu::noinline]] void RaiseFromHere(int32_t number) { RaiseRunError(number); }

uint32_t ShownAddress(const std::string& text) {
    const size_t at = text.find(" at ");
    return static_cast<uint32_t>(std::strtoul(text.substr(at + 4, 8).c_str(), nullptr, 16));
}

// Only the exception filter is removed before the box; nothing else is released. The address is
// the raiser's: just after its call.
TEST_F(RunErrorTest, FilterRemovedThenBoxThenExit) {
    fake::SetExitThrows(true);
    unsigned exit_code = 0;
    try {
        RaiseFromHere(203);
    } catch (const fake::ProcessExit& exit) {
        exit_code = exit.code;
    }
    EXPECT_EQ(exit_code, 4u);
    ASSERT_THAT(fake::Trace(), testing::ElementsAre(
        "SetUnhandledExceptionFilter(NULL)",
        testing::MatchesRegex(
            R"(MessageBoxExA\(NULL, "\\r\\nRunError #203 at [0-9A-F]{8}\\r\\n", "Error!", 0x2010, 0\))"),
        "ExitProcess(4)"));
    const uint32_t raiser = ShownAddress(RunErrorText(203, reinterpret_cast<uintptr_t>(&RaiseFromHere)));
    const uint32_t shown = ShownAddress(fake::Trace()[1]);
    EXPECT_GT(shown, raiser);
    EXPECT_LE(shown - raiser, 256u);
}

using RunErrorDeathTest = RunErrorTest;

TEST_F(RunErrorDeathTest, ProcessEndsWithCode4AfterTheBox) {
    EXPECT_EXIT(RaiseRunError(30), testing::ExitedWithCode(4), "^Error!\n\r\nRunError #30 at [0-9A-F]{8}\r\n\n$");
    EXPECT_EXIT(RaiseRunError(-7), testing::ExitedWithCode(4), "^Error!\n\r\nRunError #-7 at [0-9A-F]{8}\r\n\n$");
}

}  // namespace
