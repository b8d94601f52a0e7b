// Triangles over numbered vertices, as the import and the analysis work on them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/vec3d.h"

namespace meshtool {

// The three vertex numbers of a triangle, in its winding order.
using IndexedTriangle = std::array<std::uint32_t, 3>;

// No vertex, triangle or item: what a search that finds none returns.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The face's cross product: its normal, twice its area long.
inline Vec3d FaceCross(const std::vector<Vec3f>& positions, const IndexedTriangle& t) {
    const Vec3d p0 = ToDouble(positions[t[0]]);
    return Cross(ToDouble(positions[t[1]]) - p0, ToDouble(positions[t[2]]) - p0);
}

// The corner of triangle t at vertex v (its first, when it has two there).
inline std::uint32_t CornerAt(const IndexedTriangle& t, std::uint32_t v) { return t[0] == v ? 0 : t[1] == v ? 1 : 2; }

}  // namespace meshtool
