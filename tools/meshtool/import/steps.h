// The steps of an import, each in a file of its own, and what they hand on to each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/meshtool/import/options.h"
#include "tools/meshtool/import/placement.h"
#include "tools/meshtool/import/scene.h"
#include "tools/meshtool/import/summary.h"
#include "tools/meshtool/mesh/indexed_triangles.h"
#include "tools/meshtool/mesh/topology.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {

struct Box {
    Vec3d low{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    Vec3d high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};

inline void Widen(Box& box, Vec3d low, Vec3d high) {
    box.low = {std::min(box.low.x, low.x), std::min(box.low.y, low.y), std::min(box.low.z, low.z)};
    box.high = {std::max(box.high.x, high.x), std::max(box.high.y, high.y), std::max(box.high.z, high.z)};
}

// What the steps of an import hand on to each other, in the order they fill it.
struct ImportWork {
    // Place
    std::vector<Placement> placements;
    std::uint64_t vertices_placed = 0;
    std::vector<std::vector<std::uint8_t>> used;  // per mesh, the vertices its triangles use
    bool every_mesh_has_normals = true;
    std::uint64_t unusable_normals = 0;  // of the file, once placed
    Box box;                             // of every placed position, when fitting
    // Fit
    Vec3d centre;
    double scale = 1.0;
    // Weld
    std::vector<Vec3f> positions;       // the distinct positions
    std::vector<std::uint32_t> welded;  // each placed vertex's position
    // Triangles over the welded positions, and while the file's normals are kept the placed
    // vertex behind each corner.
    std::vector<IndexedTriangle> triangles;
    bool keep_file_normals = false;
    std::vector<std::uint32_t> corners;
    // Orient
    std::vector<Vec3f> normals;  // three per triangle: the file's, then the ones written
    VertexTriangles around;
    Adjacency adjacency;
    std::vector<Vec3f> unit_faces;
    std::vector<std::uint8_t> flip;  // the triangles to turn
};

// One pass over the used vertices of every placement: `visit(p, v, totals)` for each, with
// `totals` kept by each thread on its own and then combined with `merge(into, from)`.
template <typename Totals, typename Visit, typename Merge>
Totals ForEachUsed(const ImportWork& work, Totals totals, const Visit& visit, const Merge& merge) {
    std::vector<Totals> of_part(WorkerCount(), totals);
    for (const Placement& p : work.placements) {
        const std::vector<std::uint8_t>& marks = work.used[p.mesh_index];
        ParallelFor(marks.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
            auto local = of_part[part];
            for (std::size_t v = begin; v < end; ++v) {
                if (marks[v] != 0) {
                    visit(p, v, local);
                }
            }
            of_part[part] = local;
        });
    }
    for (std::size_t part = 1; part < of_part.size(); ++part) {
        merge(of_part[0], of_part[part]);
    }
    return of_part[0];
}

// place.cpp
void Place(const SceneRecord& scene, const ImportOptions& options, ImportWork& work, ImportSummary& summary);
void MarkUsedVertices(const SceneRecord& scene, ImportWork& work);
void SurveyPlacedVertices(const ImportOptions& options, ImportWork& work);
// fit.cpp
void Fit(const ImportOptions& options, ImportWork& work, ImportSummary& summary);
// weld.cpp
void Weld(ImportWork& work, ImportSummary& summary);
void BuildTriangles(ImportWork& work, const ImportSummary& summary);
// drop.cpp
void Drop(ImportWork& work, ImportSummary& summary);
void CheckWhatIsLeft(const ImportOptions& options, const ImportWork& work, const ImportSummary& summary);
// simplify.cpp
void Simplify(const ImportOptions& options, ImportWork& work, ImportSummary& summary);
// orient.cpp
void Orient(ImportWork& work, ImportSummary& summary);
void TurnInward(ImportWork& work);
// normals.cpp
void ChooseFileNormals(const ImportOptions& options, ImportWork& work);
void PlaceFileNormals(ImportWork& work);
void MakeNormals(const ImportOptions& options, ImportWork& work, ImportSummary& summary);
void MendNormals(ImportWork& work, ImportSummary& summary);

}  // namespace meshtool
