// The imported model's triangles as the model file stores them.
#include "tools/meshtool/import/imported_mesh.h"

namespace meshtool {

Triangle TriangleAt(const ImportedMesh& mesh, std::size_t i) {
    Triangle triangle;
    for (std::size_t k = 0; k < 3; ++k) {
        triangle.vertices[k] = {mesh.normals[3 * i + k], mesh.positions[mesh.triangles[i][k]]};
    }
    return triangle;
}

TriangleList ToTriangleList(const ImportedMesh& mesh) {
    TriangleList triangles(mesh.triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        triangles[i] = TriangleAt(mesh, i);
    }
    return triangles;
}

}  // namespace meshtool
