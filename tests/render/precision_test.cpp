// Vector math, the shade value and the rotation advance at the precision the program computes in.
// Most inputs are chosen so that rounding a sum to double or to float changes the float result;
// the same computations done in double and in float, next to each case, show that they do.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "render/frame.h"
#include "render/vec_math.h"
#include "runtime/fpu.h"
#include "state/app_state.h"
#include "tests/support/program_state.h"

namespace {

// Every test runs under the control word that the program's start-up sets.
class ProgramFpuMode : public testing::Environment {
  public:
    void SetUp() override { SetFpuControlWord(kProgramFpuControlWord); }
};
testing::Environment* const program_fpu_mode = testing::AddGlobalTestEnvironment(new ProgramFpuMode);

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

std::string Text(const Vec3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", v.x, v.y, v.z);
    return text;
}

// Equal bit for bit, so that the sign of a zero counts; any NaN matches any NaN.
bool SameFloat(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

testing::AssertionResult SameVec3(const Vec3& actual, const Vec3& expected) {
    if (SameFloat(actual.x, expected.x) && SameFloat(actual.y, expected.y) && SameFloat(actual.z, expected.z))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << Text(actual) << " is not " << Text(expected);
}

// The routines again with every operation done in T, to show what each case tells apart.
template <typename T>
float DotIn(const Vec3& a, const Vec3& b) {
    const T partial = T(a.x) * T(b.x) + T(a.y) * T(b.y);
    return float(partial + T(a.z) * T(b.z));
}

template <typename T>
Vec3 NormalizeIn(Vec3 v) {
    const T sum_of_squares = (T(v.x) * T(v.x) + T(v.y) * T(v.y)) + T(v.z) * T(v.z);
    float length = float(std::sqrt(sum_of_squares));
    if (length == 0.0f) length = 1.0f;
    return {float(T(v.x) / T(length)), float(T(v.y) / T(length)), float(T(v.z) / T(length))};
}

TEST(Dot3, SumsInExtendedAndReturnsTheUnroundedResult) {
    struct Case {
        const char* name;
        Vec3 a, b;
        long double exact;  // what Dot3 returns
        float shade;        // that value stored into a float, as DrawFrame does
        float via_double;   // the same sums rounded to double
        float via_float;    // the same sums rounded to float
    };
    const Case cases[] = {
        {"2^24 + 1 is no float", {0x1p24f, 1.0f, -0x1p24f}, {1.0f, 1.0f, 1.0f}, 1.0L, 1.0f, 1.0f, 0.0f},
        {"2^60 + 2^24 + 2 is no double", {0x1p30f, 1.0f, -0x1p30f}, {0x1p30f, 16777218.0f, 0x1p30f},
         16777218.0L, 16777218.0f, 16777216.0f, 0.0f},
        // 1 + 2^-24 is the midpoint between two floats; only the 2^-60 kept in extended lifts the
        // shade above it, so rounding the result to double first drops it to the even float 1.
        {"result above a float midpoint", {1.0f, 0x1p-24f, 0x1p-60f}, {1.0f, 1.0f, 1.0f},
         1.0L + 0x1p-24L + 0x1p-60L, 0x1.000002p0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long double dot = Dot3(c.a, c.b);
        EXPECT_EQ(dot, c.exact);
        const float shade = static_cast<float>(dot);
        EXPECT_EQ(shade, c.shade);
        EXPECT_EQ(DotIn<double>(c.a, c.b), c.via_double);
        EXPECT_EQ(DotIn<float>(c.a, c.b), c.via_float);
        EXPECT_TRUE(c.shade != c.via_double || c.shade != c.via_float);
    }
}

TEST(NormalizeVec3, RoundsLengthToFloatAndKeepsZeroVectors) {
    struct Case {
        const char* name;
        Vec3 v;
        Vec3 expected;
        Vec3 via_double;
        Vec3 via_float;
    };
    const Vec3 three_four{0x1.333334p-1f, 0.0f, 0x1.99999ap-1f};  // nearest floats of 0.6 and 0.8
    // Length exactly 1 + 2^-24, a float midpoint, plus a 2^-56 in the sum of squares that only
    // extended precision keeps: the length rounds up to 1 + 2^-23 instead of to the even 1.
    const Vec3 midpoint{0x1.fffffep-1f, 0x1p-11f, 0x1p-28f};
    const Vec3 midpoint_normalized{0x1.fffffap-1f, 0x1.fffffcp-12f, 0x1.fffffcp-29f};
    // Squares below the float range: in float the length is 0, so the vector stays as it is.
    const Vec3 tiny{1e-30f, 0.0f, 0.0f};
    const Case cases[] = {
        {"3, 0, 4", {3.0f, 0.0f, 4.0f}, three_four, three_four, three_four},
        {"unit vector", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
        {"zero vector", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"zeros keep their signs", {-0.0f, 0.0f, -0.0f}, {-0.0f, 0.0f, -0.0f}, {-0.0f, 0.0f, -0.0f},
         {-0.0f, 0.0f, -0.0f}},
        {"length beyond float range", {3e38f, 3e38f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 0.0f}},
        {"infinite component", {kInfinity, 1.0f, 0.0f}, {kNan, 0.0f, 0.0f}, {kNan, 0.0f, 0.0f}, {kNan, 0.0f, 0.0f}},
        {"length on a float midpoint", midpoint, midpoint_normalized, midpoint, midpoint},
        {"squares below float range", tiny, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, tiny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 v = c.v;
        NormalizeVec3(v);
        EXPECT_TRUE(SameVec3(v, c.expected));
        EXPECT_TRUE(SameVec3(NormalizeIn<double>(c.v), c.via_double));
        EXPECT_TRUE(SameVec3(NormalizeIn<float>(c.v), c.via_float));
    }
}

TEST(RotateByMatrix, TakesTheUpperLeftBlockColumnByColumn) {
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(SameVec3(RotateByMatrix(m, {1.0f, 0.0f, 0.0f}), {1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(SameVec3(RotateByMatrix(m, {0.0f, 1.0f, 0.0f}), {5.0f, 6.0f, 7.0f}));
    EXPECT_TRUE(SameVec3(RotateByMatrix(m, {0.0f, 0.0f, 1.0f}), {9.0f, 10.0f, 11.0f}));
}

TEST(RotateByMatrix, SumsEachRowInExtended) {
    // Row 0 is 2^30·2^30 + 1·16777218 − 2^30·2^30: 16777218 in extended, 16777216 in double, 0 in float.
    const float m[16] = {0x1p30f, 0, 0, 0, 1, 1, 0, 0, -0x1p30f, 0, 1, 0, 0, 0, 0, 1};
    const Vec3 v{0x1p30f, 16777218.0f, 0x1p30f};
    EXPECT_TRUE(SameVec3(RotateByMatrix(m, v), {16777218.0f, 16777218.0f, 0x1p30f}));
    EXPECT_EQ(DotIn<double>({m[0], m[4], m[8]}, v), 16777216.0f);
    EXPECT_EQ(DotIn<float>({m[0], m[4], m[8]}, v), 0.0f);
}

// Under the program's control word no operation traps: NaN inputs, quiet or signalling, come out
// as NaN where they take part, and NormalizeVec3 returns whatever it makes of them.
TEST(VectorMath, NanInputsDoNotFault) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const float nan : {kNan, std::numeric_limits<float>::signaling_NaN()}) {
        const Vec3 v{nan, 0.0f, 1.0f};
        EXPECT_TRUE(std::isnan(Dot3(v, {1.0f, 1.0f, 1.0f})));
        const Vec3 turned = RotateByMatrix(identity, v);
        EXPECT_TRUE(std::isnan(turned.x));
        Vec3 normalized = v;
        NormalizeVec3(normalized);
    }
}

// model_angle + (smoothed_ms − previous_smoothed_ms) / 10.0, formed in extended and rounded to
// float once. No input tells extended from double here: an exact sum with a tenth in it is never
// near enough to a float midpoint for double rounding to matter. Float arithmetic differs.
TEST(DrawFrame, RotationAdvanceRoundsToFloatOnce) {
    struct Case {
        float angle;
        int32_t previous_ms;
        int32_t smoothed_ms;
        float expected;
        float via_float;
    };
    const Case cases[] = {
        {0.1f, 0, 6, 0.7f, 0x1.666668p-1f},
        {0x1.df421ap+7f, 1000, 156, 0x1.36754ep+7f, 0x1.36754cp+7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test_support::ResetProgramState();
        render_options.rotation_enabled = true;
        render_options.model_angle = c.angle;
        frame_clock.previous_smoothed_ms = c.previous_ms;
        frame_clock.smoothed_ms = c.smoothed_ms;
        DrawFrame();
        EXPECT_EQ(render_options.model_angle, c.expected);
        const float elapsed = static_cast<float>(c.smoothed_ms - c.previous_ms);
        EXPECT_EQ(c.angle + elapsed / 10.0f, c.via_float);
        EXPECT_NE(c.expected, c.via_float);
    }
}

// Whatever SSE state the frame finds (here flush-to-zero, denormals-are-zero, rounding toward
// zero and every exception unmasked), it shades under the program's own, on both targets.
TEST(DrawFrame, SetsTheProgramsSseStateForItsShading) {
    constexpr uint32_t kExceptionFlags = 0x3F;
    const uint32_t saved = GetSseControl();
    test_support::ResetProgramState();
    SetSseControl(0xE040);

    DrawFrame();

    const uint32_t state = GetSseControl();
    SetSseControl(saved);
    EXPECT_EQ(state & ~kExceptionFlags, kProgramSseControl);
}

}  // namespace
