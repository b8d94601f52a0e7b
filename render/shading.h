// Shade coordinates of mesh vertices: each normal turned with the model, against the light.
#pragma once

#include <cstdint>

#include "state/mesh.h"
#include "state/vec3.h"

// Writes the shade coordinates of the count triangles' vertices into shades, three a triangle, in
// the order stored. Each normal is turned by the upper-left 3 x 3 block of the column-major
// modelview matrix and normalised, and its dot product with the light is rounded to float; a
// value below zero, or not a number, becomes 0, either zero passes as it is, and there is no
// upper bound. The triangles are only read. Runs on the widest vector unit the processor has,
// under the SSE control and status register's defaults (round to nearest, exceptions masked, no
// flushing of subnormals); every shade is the one the x87 path computes.
void ShadeTriangles(const float modelview[16], const Vec3& light, const MeshTriangle* triangles, int32_t count,
                    float* shades);

// The same shades computed on the x87 unit alone, one step of the arithmetic at a time: the
// definition that the vector units' results are certified against.
void ShadeTrianglesOnX87(const float modelview[16], const Vec3& light, const MeshTriangle* triangles, int32_t count,
                         float* shades);

// The vector units that the certified shading is built for. SSE2 is in every build; AVX2 and
// AVX-512 in the 64-bit Linux build.
enum class VectorUnit { kSse2, kAvx2, kAvx512 };

// The instruction set extensions that a processor and its system let a program use, as far as the
// wider units' shading needs them (SSE2 the program needs anyway).
struct ProcessorFeatures {
    bool avx2 = false;
    bool fma = false;
    bool avx512f = false;
    bool avx512vl = false;
    bool avx512dq = false;
};

// The features of the processor this program runs on.
ProcessorFeatures ThisProcessorsFeatures();

// Whether this build has the unit's shading.
bool IsBuiltWith(VectorUnit unit);

// Whether a processor with the given features runs the unit's shading: every instruction set its
// file is compiled for (the AVX-512 file for AVX2 and fused multiply-add too).
bool RunsOn(VectorUnit unit, const ProcessorFeatures& features);

// The widest unit of this build that a processor with the given features runs.
VectorUnit WidestVectorUnitFor(const ProcessorFeatures& features);

// Whether this build has the unit's shading and this processor and system can run it.
bool CanShadeOn(VectorUnit unit);

// The widest unit that CanShadeOn, as ShadeTriangles uses it.
VectorUnit WidestVectorUnit();

// ShadeTriangles on the given unit, which must be one that CanShadeOn; returns how many vertices
// the unit could not certify and shaded on the x87 path.
int32_t ShadeTrianglesOn(VectorUnit unit, const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                         int32_t count, float* shades);
