// Normals made for each triangle corner: smooth across gentle edges, or flat, and mended where
// they point against their face.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/indexed_triangles.h"
#include "tools/meshtool/mesh/topology.h"

namespace meshtool {

// Smooth normals per corner: corners at one vertex are averaged (weighted by their angle) across
// each edge whose two faces meet at less than the crease angle, and kept apart across the others.
// `flip` marks the triangles that will be turned. Written in the triangles' corner order.
std::vector<Vec3f> SmoothNormals(const std::vector<Vec3f>& positions, const std::vector<IndexedTriangle>& triangles,
                                 const std::vector<std::uint8_t>& flip, const VertexTriangles& vertices,
                                 const Adjacency& adjacency, const std::vector<Vec3f>& unit_faces,
                                 double crease_degrees);

// Each corner given its face's normal, turned for the triangles `flip` marks.
std::vector<Vec3f> FlatNormals(const std::vector<Vec3f>& unit_faces, const std::vector<std::uint8_t>& flip);

// A triangle whose normals, summed, point against its face would shade as its back: it gets its
// face's normal. The test is the one `meshtool info` makes, on the stored floats in their order.
// Returns the number of triangles mended.
std::uint64_t MendNormalsAgainstFaces(const std::vector<Vec3f>& positions,
                                      const std::vector<IndexedTriangle>& triangles, std::vector<Vec3f>& normals);

}  // namespace meshtool
