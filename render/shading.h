// Shade coordinates of mesh vertices: each normal turned with the model, against the light.
#pragma once

#include <cstdint>

#include "state/mesh.h"
#include "state/vec3.h"

// Writes the shade coordinates of the count triangles' vertices into shades, three a triangle, in
// the order stored. Each normal is turned by the upper-left 3 x 3 block of the column-major
// modelview matrix and normalised, and its dot product with the light is rounded to float; a
// value below zero, or not a number, becomes 0, either zero passes as it is, and there is no
// upper bound. The triangles are only read.
void ShadeTriangles(const float modelview[16], const Vec3& light, const MeshTriangle* triangles, int32_t count,
                    float* shades);
