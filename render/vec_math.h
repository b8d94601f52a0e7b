// Vector arithmetic on Vec3 in extended precision, rounded to 32-bit floats only where stored.
#pragma once

#include "state/vec3.h"

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "extended precision means an x87 long double with a 64-bit significand");

long double Dot3(const Vec3& a, const Vec3& b);
void NormalizeVec3(Vec3& v);
Vec3 RotateByMatrix(const float m[16], const Vec3& v);
