// Three 32-bit floats x, y, z: positions, normals and the light direction.
#pragma once

struct Vec3 {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vec3) == 12);
