// Vector arithmetic on Vec3. Every product of two floats is exact in long double, every sum is
// rounded to extended precision, and a value is rounded to float only where it is stored into a
// Vec3 component or a float variable, so the shades do not depend on the compiler's choice of
// registers.
#include "render/vec_math.h"

#include <cmath>

long double Dot3(const Vec3& a, const Vec3& b) {
    const long double partial = static_cast<long double>(a.x) * b.x + static_cast<long double>(a.y) * b.y;
    return partial + static_cast<long double>(a.z) * b.z;
}

void NormalizeVec3(Vec3& v) {
    const long double x = v.x;
    const long double y = v.y;
    const long double z = v.z;
    const long double sum_of_squares = (x * x + y * y) + z * z;
    // With every exception masked, the root of a NaN sum is NaN and does not fault.
    float length = static_cast<float>(std::sqrt(sum_of_squares));
    // A zero vector keeps its (signed) zero components instead of becoming NaN.
    if (length == 0.0f) length = 1.0f;
    v.x = static_cast<float>(x / length);
    v.y = static_cast<float>(y / length);
    v.z = static_cast<float>(z / length);
}

Vec3 RotateByMatrix(const float m[16], const Vec3& v) {
    const long double x = v.x;
    const long double y = v.y;
    const long double z = v.z;
    Vec3 r;
    r.x = static_cast<float>((m[0] * x + m[4] * y) + m[8] * z);
    r.y = static_cast<float>((m[1] * x + m[5] * y) + m[9] * z);
    r.z = static_cast<float>((m[2] * x + m[6] * y) + m[10] * z);
    return r;
}
