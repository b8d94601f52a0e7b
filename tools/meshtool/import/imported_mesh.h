// The model as an import writes it: welded positions, triangles wound as written, and a normal
// for each triangle corner.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/mesh.h"

namespace meshtool {

struct ImportedMesh {
    std::vector<Vec3f> positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<Vec3f> normals;  // three per triangle, in the order of its corners
};

// Triangle i as the model file stores it.
Triangle TriangleAt(const ImportedMesh& mesh, std::size_t i);
TriangleList ToTriangleList(const ImportedMesh& mesh);

}  // namespace meshtool
