// An instance's transform turned by the pose, with the matrix for its normals.
#include "tools/meshtool/import/placement.h"

#include <cmath>

namespace meshtool {

Placement MakePlacement(const SceneRecord& scene, const SceneInstance& instance, const Rotation& pose) {
    Placement p;
    p.mesh_index = instance.mesh;
    p.mesh = &scene.meshes[instance.mesh];
    const std::array<double, 16>& t = instance.transform;
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            double value = 0.0;
            bool first = true;
            for (std::size_t k = 0; k < 3; ++k) {
                if (pose[row][k] == 0.0) {
                    continue;
                }
                const double term = pose[row][k] * t[4 * k + column];
                value = first ? term : value + term;
                first = false;
            }
            p.point[4 * row + column] = value;
        }
    }
    const double* m = p.point;
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], k = m[10];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    p.mirrors = det < 0.0;
    p.normals_invertible = std::isfinite(det) && det != 0.0;
    // The inverse transpose up to the factor 1 / det, which normalising removes (its sign is kept
    // so that a mirror still maps outward normals outward).
    const double s = det < 0.0 ? -1.0 : 1.0;
    const double cof[9] = {e * k - f * h, f * g - d * k, d * h - e * g, c * h - b * k, a * k - c * g,
                           b * g - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
    for (int i = 0; i < 9; ++i) {
        p.normal[i] = s * cof[i];
    }
    return p;
}

}  // namespace meshtool
