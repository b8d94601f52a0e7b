// The renderer's shading of many vertices against the plain per-vertex form, bit for bit: turn,
// normalise with extended-precision quotients, dot with the light, clamp. Millions of shades over
// many model angles, general matrices, lights, and normals drawn from every kind of float (zero
// of either sign, infinite, NaN, subnormal, huge), in blocks of every length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "render/shading.h"
#include "runtime/fpu.h"

namespace {

// The shade of one vertex as the renderer first computed it, every step written out: each sum in
// extended precision, each quotient in extended and then rounded to float.
float PlainShade(const float m[16], const Vec3& light, const Vec3& normal) {
    const long double nx = normal.x;
    const long double ny = normal.y;
    const long double nz = normal.z;
    Vec3 turned;
    turned.x = static_cast<float>((m[0] * nx + m[4] * ny) + m[8] * nz);
    turned.y = static_cast<float>((m[1] * nx + m[5] * ny) + m[9] * nz);
    turned.z = static_cast<float>((m[2] * nx + m[6] * ny) + m[10] * nz);
    const long double x = turned.x;
    const long double y = turned.y;
    const long double z = turned.z;
    float length = static_cast<float>(std::sqrt((x * x + y * y) + z * z));
    if (length == 0.0f) length = 1.0f;
    Vec3 normalized;
    normalized.x = static_cast<float>(x / length);
    normalized.y = static_cast<float>(y / length);
    normalized.z = static_cast<float>(z / length);
    const long double dot = (static_cast<long double>(light.x) * normalized.x +
                             static_cast<long double>(light.y) * normalized.y) +
                            static_cast<long double>(light.z) * normalized.z;
    float shade = static_cast<float>(dot);
    if (!(shade >= 0.0f)) shade = 0.0f;
    return shade;
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

const float kSpecial[] = {0.0f, -0.0f, kInfinity, -kInfinity, kNan, -kNan,
                          std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::denorm_min(),
                          -0x1.8p-140f, 0x1.fffffcp-127f, std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max(), -3e38f, 1e19f, 1e-19f, 1.0f, -1.0f, 0x1p24f,
                          0x1.000002p0f, 0.5f};

// Floats of every kind from one generator whose sequence is the same on every target: any bit
// pattern, a special value, or an ordinary number of modest size.
class FloatSource {
  public:
    float Next() {
        const uint32_t kind = random_() % 8;
        if (kind == 0) return std::bit_cast<float>(static_cast<uint32_t>(random_()));
        if (kind == 1) return kSpecial[random_() % std::size(kSpecial)];
        return Modest();
    }

    // A number in (-2, 2) with a random significand; no NaN, no infinity, no subnormal.
    float Modest() {
        const uint32_t bits = static_cast<uint32_t>(random_());
        const uint32_t exponent = 100u + (bits >> 24) % 28u;  // 2^-27 to 2^0
        return std::bit_cast<float>((bits & 0x807FFFFFu) | (exponent << 23));
    }

    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  private:
    std::mt19937 random_{20261222u};
};

// The modelview matrix of a frame: the model turned by the angle about y and moved 2 units away.
void ModelMatrix(float degrees, float m[16]) {
    const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    const float turned[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, -2, 1};
    std::copy(std::begin(turned), std::end(turned), m);
}

std::string Text(const float m[16], const Vec3& light, const Vec3& normal) {
    char text[512];
    std::snprintf(text, sizeof text, "matrix %a %a %a / %a %a %a / %a %a %a, light (%a, %a, %a), normal (%a, %a, %a)",
                  m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10], light.x, light.y, light.z, normal.x,
                  normal.y, normal.z);
    return text;
}

TEST(ShadeTriangles, MatchesThePlainPerVertexFormBitForBit) {
    SetFpuControlWord(kProgramFpuControlWord);
    FloatSource source;

    // Normals: half of them near unit length, as a model has them, the rest anything at all.
    constexpr int kTriangles = 2'000;
    constexpr int kNormals = kTriangles * 3;
    std::vector<MeshTriangle> triangles(kTriangles);
    for (int i = 0; i < kNormals; ++i) {
        MeshVertex& vertex = triangles[i / 3].vertices[i % 3];
        vertex.normal = i % 2 == 0 ? Vec3{source.Modest(), source.Modest(), source.Modest()}
                                   : Vec3{source.Next(), source.Next(), source.Next()};
        vertex.position = {kNan, kNan, kNan};  // never read
    }

    std::vector<std::vector<float>> matrices;
    for (int i = 0; i < 120; ++i) {
        matrices.emplace_back(16);
        // Whole and fractional degrees, and the large angles a long run reaches.
        const float degrees = i < 90 ? static_cast<float>(i) * 4.01f : std::ldexp(1.37f, i - 80);
        ModelMatrix(degrees, matrices.back().data());
    }
    for (int i = 0; i < 40; ++i) {
        matrices.emplace_back(16);
        for (float& element : matrices.back()) element = i < 30 ? source.Modest() : source.Next();
    }
    const Vec3 lights[] = {{0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}, {-0.0f, 0.0f, 2.0f},
                           {source.Modest(), source.Modest(), source.Modest()}, {source.Next(), source.Next(), 1}};

    std::vector<float> shades(kNormals);
    int failures = 0;
    for (const std::vector<float>& m : matrices) {
        for (const Vec3& light : lights) {
            // One call over all the normals, then a short one, so that full and partial blocks
            // are both taken.
            const int32_t short_count = static_cast<int32_t>(source.Below(200));
            const int short_start = kNormals - 3 * short_count;
            ShadeTriangles(m.data(), light, triangles.data(), kTriangles, shades.data());
            ShadeTriangles(m.data(), light, triangles.data() + 1, short_count, shades.data() + short_start);
            for (int i = 0; i < kNormals; ++i) {
                const int vertex = i >= short_start ? i - short_start + 3 : i;
                const Vec3& normal = triangles[vertex / 3].vertices[vertex % 3].normal;
                const float expected = PlainShade(m.data(), light, normal);
                if (std::bit_cast<uint32_t>(shades[i]) != std::bit_cast<uint32_t>(expected) && failures++ < 10)
                    ADD_FAILURE() << std::hexfloat << shades[i] << " is not " << expected << " for "
                                  << Text(m.data(), light, normal);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Inputs where one step's precision decides the shade: with that step done in double, or a zero
// length not replaced, the shade differs. Each is checked among other vertices of one block.
TEST(ShadeTriangles, KeepsEachStepsRounding) {
    SetFpuControlWord(kProgramFpuControlWord);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Turned x is 2^30 * 2^30 + 16777218 - 2^30 * 2^30: 16777218 in extended, 16777216 in double;
    // turned y is 16777218 either way, so the turned normal is (1, 1, 0) times 16777218.
    const float cancelling[16] = {0x1p30f, 0, 0, 0, 1, 1, 0, 0, -0x1p30f, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        const float* matrix;
        Vec3 light;
        Vec3 normal;
        float expected;
    };
    const Case cases[] = {
        {"turn sums in extended", cancelling, {1, 0, 0}, {0x1p30f, 16777218.0f, 0x1p30f}, 0x1.6a09e6p-1f},
        // The length is 1 + 2^-24, a float midpoint, plus what only extended keeps of the sum of
        // squares: it rounds up, and x / length falls below 1 - 2^-24.
        {"length in extended", identity, {1, 0, 0}, {0x1.fffffep-1f, 0x1p-11f, 0x1p-28f}, 0x1.fffffap-1f},
        // 1 + 2^-24 + 2^-60: above a float midpoint in extended, on it in double.
        {"dot in extended", identity, {1, 0x1p-4f, 0x1p-20f}, {1, 0x1p-20f, 0x1p-40f}, 0x1.000002p0f},
        // Zero length: divided by 1, the negative zeros give a dot of -0, which passes.
        {"zero vector keeps its signs", identity, {0, 0, 1}, {-0.0f, -0.0f, -0.0f}, -0.0f},
        {"not a number becomes 0", identity, {0, 0, 1}, {kInfinity, 0, 1}, 0.0f},
        // 2^-130 / 3 rounds to the subnormal 174763 x 2^-149; the light scales it back up exactly.
        {"subnormal quotient", identity, {0x1p100f, 0, 0}, {0x1p-130f, 0, 3}, 0x1.55558p-32f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshTriangle triangles[2] = {};
        triangles[1].vertices[1].normal = c.normal;
        float shades[6];
        ShadeTriangles(c.matrix, c.light, triangles, 2, shades);
        EXPECT_EQ(std::bit_cast<uint32_t>(shades[4]), std::bit_cast<uint32_t>(c.expected))
            << std::hexfloat << shades[4] << " is not " << c.expected;
        EXPECT_EQ(std::bit_cast<uint32_t>(PlainShade(c.matrix, c.light, c.normal)), std::bit_cast<uint32_t>(c.expected));
    }
}

// A triangle count of zero or less shades nothing and writes nothing.
TEST(ShadeTriangles, WritesNothingForNoVertices) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const MeshTriangle triangle{{{{0, 0, 1}, {0, 0, 0}}, {{0, 0, 1}, {0, 0, 0}}, {{0, 0, 1}, {0, 0, 0}}}};
    for (const int32_t count : {0, -1}) {
        float shade = -5.0f;
        ShadeTriangles(identity, {0, 0, 1}, &triangle, count, &shade);
        EXPECT_EQ(shade, -5.0f);
    }
}

}  // namespace
