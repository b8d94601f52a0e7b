// The certified shading of every vector unit the processor has against the x87 path: on inputs
// built to land on or beside float rounding boundaries, and on cases where one step's precision
// decides the shade, which a unit must leave to the x87 path, next to ordinary ones it must not.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/shading.h"
#include "runtime/fpu.h"
#include "tests/render/hard_shading_cases.h"

namespace {

std::vector<VectorUnit> Units() {
    std::vector<VectorUnit> units;
    for (VectorUnit unit : {VectorUnit::kSse2, VectorUnit::kAvx2, VectorUnit::kAvx512})
        if (CanShadeOn(unit)) units.push_back(unit);
    return units;
}

// Each unit runs only where the processor has every instruction set its file is compiled for, and
// the widest such unit of the build is chosen: a unit chosen beyond them would stop the program on
// its first shade with an illegal instruction.
TEST(CertifiedShading, ChoosesTheWidestUnitTheProcessorRuns) {
    constexpr VectorUnit kSse2 = VectorUnit::kSse2;
    constexpr VectorUnit kAvx2 = VectorUnit::kAvx2;
    constexpr VectorUnit kAvx512 = VectorUnit::kAvx512;
    struct Case {
        const char* name;
        ProcessorFeatures features;  // avx2, fma, avx512f, avx512vl, avx512dq
        bool avx2_runs;
        bool avx512_runs;
        VectorUnit chosen;  // by a build with every unit; a build with SSE2 alone always takes it
    };
    const Case cases[] = {
        {"SSE2 only", {}, false, false, kSse2},
        {"AVX2 without FMA", {true, false, false, false, false}, false, false, kSse2},
        {"FMA without AVX2", {false, true, false, false, false}, false, false, kSse2},
        {"AVX2 with FMA", {true, true, false, false, false}, true, false, kAvx2},
        {"AVX-512 without AVX2", {false, true, true, true, true}, false, false, kSse2},
        {"AVX-512 without FMA", {true, false, true, true, true}, false, false, kSse2},
        {"AVX-512 without the vector length extension", {true, true, true, false, true}, true, false, kAvx2},
        {"AVX-512 without the double-word extension", {true, true, true, true, false}, true, false, kAvx2},
        {"all", {true, true, true, true, true}, true, true, kAvx512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RunsOn(kSse2, c.features));
        EXPECT_EQ(RunsOn(kAvx2, c.features), c.avx2_runs);
        EXPECT_EQ(RunsOn(kAvx512, c.features), c.avx512_runs);
        const VectorUnit chosen = IsBuiltWith(c.chosen) ? c.chosen : kSse2;
        EXPECT_EQ(static_cast<int>(WidestVectorUnitFor(c.features)), static_cast<int>(chosen));
    }
}

TEST(CertifiedShading, EveryUnitMatchesTheX87PathOnHardCases) {
    SetFpuControlWord(kProgramFpuControlWord);
    const HardCaseReport report = RunHardCases(20261224u, 1'000'000);
    EXPECT_EQ(report.first_difference, "");
    for (const UnitCounts& counts : report.units) {
        EXPECT_EQ(counts.differences, 0) << "unit " << static_cast<int>(counts.unit);
        // Every case a plain double computation gets wrong is one the unit must not certify.
        EXPECT_GE(counts.fallbacks, report.plain_double_differences) << "unit " << static_cast<int>(counts.unit);
    }
    // The cases are hard: done in double without the tests, a good share of shades would differ.
    EXPECT_GT(report.plain_double_differences, report.shades / 1000);
    std::printf("%lld hard shades, %lld wrong in plain double;", static_cast<long long>(report.shades),
                static_cast<long long>(report.plain_double_differences));
    for (const UnitCounts& counts : report.units)
        std::printf(" unit %d: %lld fallbacks", static_cast<int>(counts.unit), static_cast<long long>(counts.fallbacks));
    std::printf("\n");
}

// Each case's vertex sits among ordinary ones in a whole block and alone in a short call.
TEST(CertifiedShading, LeavesToTheX87PathExactlyWhatItCannotProve) {
    SetFpuControlWord(kProgramFpuControlWord);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A frame's turn by 30 degrees about y.
    const float turn[16] = {0x1.bb67aep-1f, 0, -0.5f, 0, 0, 1, 0, 0, 0.5f, 0, 0x1.bb67aep-1f, 0, 0, 0, -2, 1};
    const float cancelling[16] = {0x1p30f, 0, 0, 0, 1, 1, 0, 0, -0x1p30f, 0, 0, 0, 0, 0, 0, 1};
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
    const float huge[16] = {0x1p100f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // At the proof's margin: a sum a + b + c of products that double rounds up twice, by almost a
    // unit of 2^-53 each time, past the float midpoint 1 - 2^-25 below 1. a is 1 and b just over
    // half a unit of double above it, so a + b rounds up to 1 + 2^-52; c, a product of two floats
    // of 1.0000000056 x 2^-25, takes it below 1, where double rounds it up once more to one unit
    // of 2^-53 above the midpoint. The exact sum, and the x87 one, stay about 2^-54 below the
    // midpoint and round to 1 - 2^-24; the double sum rounds to 1. The interval reaches 4 units
    // of 2^-53 below the double sum; narrowed by more than 2.67 times it ends on the midpoint,
    // which rounds to 1 as the double sum does, and the wrong shade would pass.
    constexpr float kJustOverHalfAUnit = 0x1.00001p-53f;  // b
    constexpr float kCoefficient = 0x1.000f3cp0f;         // c = kCoefficient x kBelowMidpoint
    constexpr float kBelowMidpoint = -0x1.ffe18ap-26f;
    // Row x sums 1, b and c for the turned x; row y gives y = 2^-12, so that the length is 1 for
    // either x and the shade is the turned x.
    const float margin_turn[16] = {1, 0x1p-12f, 0, 0, 1, 0, 0, 0, kCoefficient, 0, 0, 0, 0, 0, 0, 1};
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // How many times the case's vertex falls back: never, always, or either.
    constexpr int kEither = -1;
    struct Case {
        const char* name;
        const float* matrix;
        Vec3 light;
        Vec3 normal;
        int falls_back;
    };
    const Case cases[] = {
        {"unit normal", turn, {0, 0, 1}, {0.48f, 0.6f, 0.64f}, 0},
        {"axis normal: exact zeros in the turn", turn, {0, 0, 1}, {0, 1, 0}, 0},
        {"zero normal", turn, {0, 0, 1}, {0.0f, 0.0f, 0.0f}, 0},
        // Sums of zeros only are exact, with their signs: the shade is -0.
        {"zero normal of negative zeros", turn, {0, 0, 1}, {-0.0f, -0.0f, -0.0f}, 0},
        {"negative zeros in the turn", turn, {0, 0, 1}, {-0.6f, -0.0f, -0.8f}, 0},
        {"negative shade", turn, {0, 0, 1}, {0, 0, -1}, 0},
        {"subnormal normal", identity, {0x1p100f, 0, 0}, {0x1p-130f, 0, 3}, 0},
        {"turn sums past double", cancelling, {1, 0, 0}, {0x1p30f, 16777218.0f, 0x1p30f}, 1},
        {"length past double", identity, {1, 0, 0}, {0x1.fffffep-1f, 0x1p-11f, 0x1p-28f}, 1},
        {"dot past double", identity, {1, 0x1p-4f, 0x1p-20f}, {1, 0x1p-20f, 0x1p-40f}, 1},
        // Half of the smallest subnormal: the midpoint between it and zero.
        {"turned component on a subnormal midpoint", half, {0, 0, 1}, {0x1p-149f, 0, 1}, 1},
        // NaN on both paths from the turn on, and so a shade of +0 on both: a unit may certify it
        // or not, as its NaNs at the interval's ends agree or not.
        {"not a number", turn, {0, 0, 1}, {std::numeric_limits<float>::quiet_NaN(), 0, 1}, kEither},
        {"infinite normal", turn, {0, 0, 1}, {kInfinity, 0, 1}, 1},
        {"shade beyond float range", identity, {3e38f, 3e38f, 0}, {1, 1, 0}, 0},
        // The dot product is -2^-150, the midpoint between -0 and the negative subnormal next to
        // it: the x87 path's shade is -0, not the 0 that a negative float would give.
        {"shade on zero's rounding boundary", identity, {-0x1p-100f, 0, 0}, {0x1p-50f, 0, 1}, 1},
        {"turn beyond float range", huge, {0, 0, 1}, {0x1p100f, 0, 1}, 1},
        {"turn sum rounded twice past a float midpoint", margin_turn, {1, 0, 0},
         {1, kJustOverHalfAUnit, kBelowMidpoint}, 1},
        // The same sum in the dot product: the normal turns to itself with a length of 1.
        {"dot product rounded twice past a float midpoint", identity,
         {1, kJustOverHalfAUnit * 0x1p27f, kCoefficient * 0x1p-13f}, {1, 0x1p-27f, kBelowMidpoint * 0x1p13f}, 1},
    };
    for (VectorUnit unit : Units()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(unit) << ", " << c.name);
            std::vector<MeshTriangle> triangles(96);
            for (MeshTriangle& triangle : triangles)
                for (MeshVertex& vertex : triangle.vertices) vertex.normal = {0.6f, 0.0f, 0.8f};
            triangles[33].vertices[1].normal = c.normal;
            std::vector<float> expected(96 * 3);
            std::vector<float> shades(96 * 3);
            ShadeTrianglesOnX87(c.matrix, c.light, triangles.data(), 96, expected.data());
            const int32_t in_block = ShadeTrianglesOn(unit, c.matrix, c.light, triangles.data(), 96, shades.data());
            if (c.falls_back != kEither) {
                EXPECT_EQ(in_block, c.falls_back);
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(shades[100]), std::bit_cast<uint32_t>(expected[100]))
                << std::hexfloat << shades[100] << " is not " << expected[100];
            const int32_t alone = ShadeTrianglesOn(unit, c.matrix, c.light, triangles.data() + 33, 1, shades.data());
            if (c.falls_back != kEither) {
                EXPECT_EQ(alone, c.falls_back);
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(shades[1]), std::bit_cast<uint32_t>(expected[100]));
        }
    }
}

}  // namespace
