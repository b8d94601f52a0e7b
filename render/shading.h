// Shade coordinates of mesh vertices: each normal turned with the model, against the light.
#pragma once

#include <cstdint>

#include "state/mesh.h"
#include "state/vec3.h"

// Writes the shade coordinate of each of the count vertices into shades, in the same order. The
// normal is turned by the upper-left 3 x 3 block of the column-major modelview matrix, normalised,
// and its dot product with the light is rounded to float; a value below zero, or not a number,
// becomes 0, either zero passes as it is, and there is no upper bound. The vertices are only read.
void ShadeVertices(const float modelview[16], const Vec3& light, const MeshVertex* vertices, int32_t count,
                   float* shades);
