// Where one instance of a scene puts its mesh, turned by the pose the import chose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/import/scene.h"
#include "tools/meshtool/mesh/vec3d.h"

namespace meshtool {

// The point transform, the matrix for its normals (the inverse transpose of the linear part), and
// whether it mirrors, which reverses the winding.
struct Placement {
    const SceneMesh* mesh = nullptr;
    std::uint32_t mesh_index = 0;
    double point[12] = {};  // rows of the 3 x 4 affine part
    double normal[9] = {};  // rows
    bool mirrors = false;
    bool normals_invertible = false;
    std::uint64_t first_vertex = 0;  // of this instance in the list of all placed vertices
};

// The instance's transform turned by the pose: pose * transform, each row summed over the
// pose's non-zero entries only, so that a quarter or half turn moves the transform's numbers
// exactly (a negative zero among them too) and the identity leaves them as they are.
Placement MakePlacement(const SceneRecord& scene, const SceneInstance& instance, const Rotation& pose);

inline Vec3d ApplyPoint(const Placement& p, const Vec3f& v) {
    const double* m = p.point;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

inline Vec3d ApplyNormal(const Placement& p, const Vec3f& v) {
    const double* m = p.normal;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Where the placed vertex g comes from.
inline const Placement& PlacementOf(const std::vector<Placement>& placements, std::uint64_t g) {
    return *std::prev(std::upper_bound(placements.begin(), placements.end(), g,
                                       [](std::uint64_t v, const Placement& p) { return v < p.first_vertex; }));
}

}  // namespace meshtool
