// The shading kernels of each vector unit, and the x87 shading of one vertex they fall back on.
#pragma once

// Every shade is proven, or computed, step by step as the code is written: a build that lets the
// compiler assume no infinities or NaNs, reorder sums, take reciprocals or ignore the sign of zero
// gives other shades.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) || \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "The shading needs exact floating-point arithmetic: build it without -ffast-math, -ffinite-math-only, -fassociative-math, -freciprocal-math, -fno-signed-zeros or -funsafe-math-optimizations."
#endif

#include <cstdint>

#include "state/mesh.h"
#include "state/vec3.h"

// The shade of one vertex on the x87 path, the definition of every shade.
float ShadeVertexOnX87(const float modelview[16], const Vec3& light, const Vec3& normal);

// Each shades count triangles as ShadeTriangles does and returns how many vertices took the x87
// path. The AVX2 and AVX-512 kernels exist in the 64-bit Linux build only, and may run only where
// the processor has those units.
int32_t ShadeTrianglesOnSse2(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                             int32_t count, float* shades);
int32_t ShadeTrianglesOnAvx2(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                             int32_t count, float* shades);
int32_t ShadeTrianglesOnAvx512(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                               int32_t count, float* shades);
