// Triangles the program cannot draw usefully: degenerate ones and repeats of another.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/indexed_triangles.h"

namespace meshtool {

// A triangle the program cannot draw: two corners at one position, or no area.
inline bool Degenerate(const std::vector<Vec3f>& positions, const IndexedTriangle& t) {
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
        return true;
    }
    const Vec3d face = FaceCross(positions, t);
    return Dot(face, face) == 0.0;
}

struct DropCounts {
    std::uint64_t degenerate = 0;
    std::uint64_t repeated = 0;
};

// Drops degenerate triangles and repeats of a triangle over the same three positions (in either
// winding), keeping the first, and `corners` (three per triangle, when not empty) in step.
DropCounts DropUndrawable(const std::vector<Vec3f>& positions, std::vector<IndexedTriangle>& triangles,
                          std::vector<std::uint32_t>& corners);

}  // namespace meshtool
