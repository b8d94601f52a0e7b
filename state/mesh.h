// The triangle mesh records. The mesh file holds them byte for byte, so the layout is fixed.
#pragma once

#include <cstdint>

#include "state/vec3.h"

struct MeshVertex {
    Vec3 normal;
    Vec3 position;
};
static_assert(sizeof(MeshVertex) == 24);

struct MeshTriangle {
    MeshVertex vertices[3];
};
static_assert(sizeof(MeshTriangle) == 72);

struct Mesh {
    int32_t triangle_count;
    MeshTriangle* triangles;
};
