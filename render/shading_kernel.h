// The certified double-precision shading of a run of triangles. Each render/shading_on_*.cpp file
// includes it and compiles it for its vector unit; a vertex it cannot certify takes the x87 path.
//
// Only builtins are used here, and everything has internal linkage: this code is compiled with
// instruction sets the processor may lack, and an inline function of a shared header compiled
// here could be the copy the linker keeps for the whole program.
#pragma once

#include <cstdint>

#include "render/shading_kernels.h"

namespace {

// Why the double result, rounded to float, is the x87 result. u = 2^-53 is the unit roundoff of
// double, w = 2^-64 that of extended precision; rounding is to nearest with ties to even, without
// flushing subnormals to zero, in both units (MXCSR and x87 control word as the program sets them).
//
// 1. Products. Every product here is of two floats: 48 significant bits at most, with a magnitude
//    between 2^-298 and 2^256 unless it is zero. It is exact in double and in extended, and so is
//    every absolute value. The sums of such products stay below 3 x 2^256 and, unless zero, are at
//    least 2^-298 in magnitude, far from the subnormal range and the overflow of either format,
//    so each rounding of a sum s errs by at most u|s| (w|s|).
//
// 2. Three-term sums, as the turn and the dot product form them: V = a + b + c, exactly, from
//    products a, b, c, and M = |a| + |b| + |c|. Both units compute T = (a + b) + c with two
//    roundings: |T - V| <= u|a + b| + u(|fl(a + b)| + |c|) <= (2u + u^2) M in double, and
//    <= (2w + w^2) M in extended. So the extended result lies within
//        E = (2u + u^2 + 2w + w^2) M < 2^-52 (1 + 2^-10) M
//    of the double result T, however far the terms cancel. The code forms M with two roundings
//    (M' >= (1 - u)^2 M) and lo = fl(T - 2^-51 M'), hi = -fl(-T - 2^-51 M'), which is
//    fl(T + 2^-51 M') as rounding to nearest is symmetric (2^-51 M' is exact, and a fused
//    multiply-add rounds the same way). Then hi >= T + E: 2^-51 M' - E >= 1.99 u M while
//    the rounding of hi costs at most u(|T| + 2^-51 M') <= 1.0001 u M. Likewise lo <= T - E.
//
// 3. Square root of the sum of squares S >= 0 of three floats. Each rounding of a sum of
//    non-negative terms scales it by a factor in [1 - u, 1 + u], and so does the rounding of the
//    root; the root halves the error of its argument. So the double root R lies in
//    sqrt(S) [(1 - u)^2, (1 + u)^2] and the extended one in sqrt(S) [(1 - w)^2, (1 + w)^2]: the
//    extended root lies in R [(1 - w)^2 / (1 + u)^2, (1 + w)^2 / (1 - u)^2], which is inside
//    R [1 - 2.001 (u + w), 1 + 2.001 (u + w)]. With hi = fl(R + 2^-51 R) >= R (1 + 4u)(1 - u) and
//    lo = fl(R - 2^-51 R) <= R (1 - 4u)(1 + u), [lo, hi] holds it. R is 0 only when S is, and
//    otherwise at least 2^-149, so 2^-51 R is exact.
//
// 4. The boundary test. Rounding to float is monotonic: if lo and hi round to the same float,
//    so does every number between them, the extended result among them, whatever float
//    rounding boundary (midpoint, the overflow threshold, a subnormal midpoint) is near. The
//    test compares the two floats bit for bit, so a -0 and a +0 (an interval around zero) fail
//    it. With M = 0 all three products are zeros, which both units add exactly to the same signed
//    zero T; then lo = T - 0 and hi = -(-T - 0) are T, sign included (T + 0 would be +0 for
//    T = -0, a sum common in real models, where a normal has -0 components), and pass. For the
//    final shade the test also passes when hi rounds to a negative float: then every candidate
//    rounds below zero, and the shade is +0 whichever it is.
//
// 5. Infinities and NaNs. A NaN or infinite input makes a product, and so M, not finite. No
//    finite sum of products overflows either format, so a sum is NaN, or infinite, in both units
//    alike. An infinite sum fails the test: lo or hi is inf - inf, a NaN, and the other is not.
//    A NaN sum may pass it (lo and hi the same NaN): then the turned component, or the length, is
//    NaN on both paths, so are the quotients after it and the dot product, and the shade is +0 on
//    both. A finite turned component beyond the float range rounds to infinity in both and makes
//    the root infinite, which fails. Every vertex failing a test is shaded on the x87 path.
//
// 6. The steps in between are the x87 path's own operations: the length rounded from the
//    certified root, the zero length replaced by 1, and the quotients as float divisions (exact,
//    as the x87 path's comment explains). Each step starts from floats both paths share, so no
//    error carries from one step to the next.

// 96 triangles, 288 vertices: a multiple of the widest vector of doubles or floats, and small
// enough for the block's working arrays to stay in the first-level cache.
constexpr int32_t kBlockTriangles = 96;
constexpr int32_t kBlockVertices = kBlockTriangles * 3;

constexpr double kSumBound = 0x1p-51;
constexpr double kRootBound = 0x1p-51;

inline uint32_t FloatBits(float value) { return __builtin_bit_cast(uint32_t, value); }

// The ends of the interval around sum that holds the x87 path's sum (see the proof). The upper
// end is negated twice so that a zero sum with a zero magnitude keeps its sign at both ends.
inline float Above(double sum, double magnitude) { return -static_cast<float>(-sum - kSumBound * magnitude); }
inline float Below(double sum, double magnitude) { return static_cast<float>(sum - kSumBound * magnitude); }

// The float that a + b + c rounds to on the x87 path; certain is cleared unless that is proven.
inline float CertainSum(double a, double b, double c, uint32_t& certain) {
    const double sum = (a + b) + c;
    const double magnitude = (__builtin_fabs(a) + __builtin_fabs(b)) + __builtin_fabs(c);
    const float below = Below(sum, magnitude);
    certain &= static_cast<uint32_t>(FloatBits(Above(sum, magnitude)) == FloatBits(below));
    return below;
}

int32_t ShadeTrianglesCertified(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                                int32_t count, float* shades) {
    // Row r of the turn is modelview[r], modelview[4 + r], modelview[8 + r].
    double m[9];
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t j = 0; j < 3; ++j) m[3 * r + j] = modelview[4 * j + r];
    const double lx = light.x;
    const double ly = light.y;
    const double lz = light.z;

    float nx[kBlockVertices];
    float ny[kBlockVertices];
    float nz[kBlockVertices];
    float tx[kBlockVertices];
    float ty[kBlockVertices];
    float tz[kBlockVertices];
    float lengths[kBlockVertices];
    uint32_t certain[kBlockVertices];
    int32_t fallbacks = 0;
    while (count > 0) {
        const int32_t block = count < kBlockTriangles ? count : kBlockTriangles;
        const int32_t vertices = 3 * block;
        for (int32_t t = 0; t < block; ++t) {
            for (int32_t k = 0; k < 3; ++k) {
                const Vec3& normal = triangles[t].vertices[k].normal;
                nx[3 * t + k] = normal.x;
                ny[3 * t + k] = normal.y;
                nz[3 * t + k] = normal.z;
            }
        }
        // A row at a time: three coefficients and a vertex's work fit the registers of every unit.
        for (int32_t i = 0; i < vertices; ++i) certain[i] = 1;
        for (int32_t r = 0; r < 3; ++r) {
            float* turned = r == 0 ? tx : r == 1 ? ty : tz;
            const double a = m[3 * r];
            const double b = m[3 * r + 1];
            const double c = m[3 * r + 2];
            for (int32_t i = 0; i < vertices; ++i) turned[i] = CertainSum(a * nx[i], b * ny[i], c * nz[i], certain[i]);
        }
        for (int32_t i = 0; i < vertices; ++i) {
            const double x = tx[i];
            const double y = ty[i];
            const double z = tz[i];
            const double root = __builtin_sqrt((x * x + y * y) + z * z);
            const float above = static_cast<float>(root + kRootBound * root);
            const float below = static_cast<float>(root - kRootBound * root);
            certain[i] &= static_cast<uint32_t>(FloatBits(above) == FloatBits(below));
            lengths[i] = above;
        }
        for (int32_t i = 0; i < vertices; ++i) {
            const float divisor = lengths[i] == 0.0f ? 1.0f : lengths[i];
            tx[i] = tx[i] / divisor;
            ty[i] = ty[i] / divisor;
            tz[i] = tz[i] / divisor;
        }
        for (int32_t i = 0; i < vertices; ++i) {
            const double a = lx * tx[i];
            const double b = ly * ty[i];
            const double c = lz * tz[i];
            const double sum = (a + b) + c;
            const double magnitude = (__builtin_fabs(a) + __builtin_fabs(b)) + __builtin_fabs(c);
            const float above = Above(sum, magnitude);
            const float below = Below(sum, magnitude);
            certain[i] &= static_cast<uint32_t>(FloatBits(above) == FloatBits(below)) |
                          static_cast<uint32_t>(above < 0.0f);
            // Below zero or not a number: 0. Either zero passes as it is; there is no upper bound.
            shades[i] = below >= 0.0f ? below : 0.0f;
        }
        uint32_t uncertain = 0;
        for (int32_t i = 0; i < vertices; ++i) uncertain |= certain[i] ^ 1u;
        if (uncertain != 0) {
            for (int32_t i = 0; i < vertices; ++i) {
                if (certain[i]) continue;
                shades[i] = ShadeVertexOnX87(modelview, light, triangles[i / 3].vertices[i % 3].normal);
                ++fallbacks;
            }
        }
        triangles += block;
        shades += 3 * block;
        count -= block;
    }
    return fallbacks;
}

}  // namespace
