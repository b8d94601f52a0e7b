// Vector arithmetic on Vec3 in extended precision, rounded to 32-bit floats only where stored.
// Every product of two floats is exact in long double, every sum is rounded to extended
// precision, and a value is rounded to float only where it is stored into a Vec3 component or a
// float variable, so the shades do not depend on the compiler's choice of registers. The routines
// are inline: the renderer runs them for every vertex of every frame, and a call costs about as
// much as the work.
#pragma once

#include <cmath>

#include "state/vec3.h"

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "extended precision means an x87 long double with a 64-bit significand");

inline long double Dot3(const Vec3& a, const Vec3& b) {
    const long double partial = static_cast<long double>(a.x) * b.x + static_cast<long double>(a.y) * b.y;
    return partial + static_cast<long double>(a.z) * b.z;
}

// The square root of the sum of squares, both in extended precision, rounded to float.
inline float LengthOfVec3(const Vec3& v) {
    const long double x = v.x;
    const long double y = v.y;
    const long double z = v.z;
    const long double sum_of_squares = (x * x + y * y) + z * z;
    // With every exception masked, the root of a NaN sum is NaN and does not fault.
    return static_cast<float>(std::sqrt(sum_of_squares));
}

// What NormalizeVec3 divides by: the length, or 1 for a zero length, so that a zero vector keeps
// its (signed) zero components instead of becoming NaN.
inline float NormalizingDivisor(float length) { return length == 0.0f ? 1.0f : length; }

// Each quotient is of two floats, so rounding it to extended first and then to float gives the
// float that rounding it once gives (64 >= 2 x 24 + 2 bits, subnormal results included): a float
// division computes exactly the stored value, without the slower x87 division.
inline void NormalizeVec3(Vec3& v) {
    const float length = NormalizingDivisor(LengthOfVec3(v));
    v.x = v.x / length;
    v.y = v.y / length;
    v.z = v.z / length;
}

// The matrix elements are read as floats at each use, each one operand of an x87 multiply.
// Inlined into a loop, they would otherwise be widened to extended once, outside it, and the
// x87 register stack has no room for nine of them: each would be reloaded from memory on every
// vertex in its 80-bit form, which is several times slower to load than a float.
inline Vec3 RotateByMatrix(const float matrix[16], const Vec3& v) {
    const volatile float* m = matrix;
    const long double x = v.x;
    const long double y = v.y;
    const long double z = v.z;
    Vec3 r;
    r.x = static_cast<float>((m[0] * x + m[4] * y) + m[8] * z);
    r.y = static_cast<float>((m[1] * x + m[5] * y) + m[9] * z);
    r.z = static_cast<float>((m[2] * x + m[6] * y) + m[10] * z);
    return r;
}
