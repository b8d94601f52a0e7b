// Simplified: down to --max-triangles, by the mesh optimisation library.
#include "tools/meshtool/import/steps.h"

#include <meshoptimizer.h>

#include "tools/meshtool/mesh/undrawable.h"

namespace meshtool {
namespace {

void SimplifyTriangles(const std::vector<Vec3f>& positions, std::vector<IndexedTriangle>& triangles,
                       std::uint32_t target) {
    static_assert(sizeof(Vec3f) == 3 * sizeof(float) && sizeof(IndexedTriangle) == 3 * sizeof(std::uint32_t));
    const auto* vertex_floats = reinterpret_cast<const float*>(positions.data());
    const auto* indices = reinterpret_cast<const unsigned int*>(triangles.data());
    std::vector<IndexedTriangle> simplified(triangles.size());
    auto* out = reinterpret_cast<unsigned int*>(simplified.data());
    // An error bound of 1 (the whole model's extent) lets the simplifier go as far as the count
    // asks; it still removes the edges whose loss changes the shape least first, and keeps the
    // open borders, so the outline stays.
    std::size_t count = meshopt_simplify(out, indices, 3 * triangles.size(), vertex_floats, positions.size(),
                                         sizeof(Vec3f), 3 * std::size_t{target}, 1.0f, 0, nullptr);
    if (count > 3 * std::size_t{target}) {
        // Topology stopped it (many small pieces, for instance): merge nearby vertices instead.
        std::vector<IndexedTriangle> coarse(count / 3);
        count = meshopt_simplifySloppy(reinterpret_cast<unsigned int*>(coarse.data()), out, count, vertex_floats,
                                       positions.size(), sizeof(Vec3f), 3 * std::size_t{target}, 1.0f, nullptr);
        coarse.resize(count / 3);
        triangles = std::move(coarse);
        return;
    }
    simplified.resize(count / 3);
    triangles = std::move(simplified);
}

}  // namespace

// Simplified: down to --max-triangles, when the model has more; the simplified triangles have no
// normals of the file, and what the simplifier leaves undrawable is dropped again.
void Simplify(const ImportOptions& options, ImportWork& work, ImportSummary& summary) {
    if (options.max_triangles == 0 || work.triangles.size() <= options.max_triangles) {
        return;
    }
    if (options.normals == NormalSource::file) {
        throw ImportError("--normals file: simplified triangles have no normals in the file");
    }
    summary.simplified_from = work.triangles.size();
    SimplifyTriangles(work.positions, work.triangles, options.max_triangles);
    work.keep_file_normals = false;
    std::vector<std::uint32_t>().swap(work.corners);
    DropUndrawable(work.positions, work.triangles, work.corners);
}

}  // namespace meshtool
