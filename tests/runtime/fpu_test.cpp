// The program's x87 control word: it reads back as set, keeps the 64-bit significand, and masks
// the exceptions, so that divisions by zero and invalid operations give infinities and NaNs.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/fpu.h"

namespace {

class FpuTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = GetFpuControlWord();
        SetFpuControlWord(kProgramFpuControlWord);
    }
    void TearDown() override { SetFpuControlWord(previous_); }

    uint16_t previous_ = 0;
};

// Bit 6 of the control word is reserved: the processor keeps it set whatever was loaded.
TEST_F(FpuTest, ReadsBackAsSet) {
    constexpr uint16_t kReservedBit = 0x0040;
    EXPECT_EQ(GetFpuControlWord() & ~kReservedBit, 0x133F);
}

TEST_F(FpuTest, ExtendedPrecision) {
    volatile long double one = 1;
    volatile long double smallest_step = std::ldexp(1.0L, -63);
    EXPECT_EQ((one + smallest_step) - one, smallest_step);
}

TEST_F(FpuTest, MaskedExceptionsGiveInfinityAndNaN) {
    volatile long double zero = 0;
    volatile long double one = 1;
    const long double infinity = one / zero;
    EXPECT_TRUE(std::isinf(infinity));
    EXPECT_GT(infinity, 0);
    EXPECT_TRUE(std::isnan(zero / zero));
}

}  // namespace
