// Read: the scene record checked, each instance that draws triangles placed by its transform,
// the vertices its triangles use marked, and those surveyed for the fit and the file's normals.
#include "tools/meshtool/import/steps.h"

#include <atomic>
#include <cmath>
#include <string>

#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// Beyond these the working arrays alone would outgrow any machine this runs on.
constexpr std::uint64_t kMaxTrianglesRead = std::uint64_t{1} << 28;
constexpr std::uint64_t kMaxVerticesPlaced = std::uint64_t{1} << 28;

}  // namespace

// Read: the record checked, and each instance that draws triangles placed by its transform.
void Place(const SceneRecord& scene, const ImportOptions& options, ImportWork& work, ImportSummary& summary) {
    summary.meshes = scene.meshes.size();
    summary.points_and_lines = scene.points_and_lines;
    summary.read_from = scene.read_from;
    const Pose pose = ChoosePose(options.up, options.turn_degrees, options.tilt_degrees, scene.up_axis);
    summary.pose = PoseSummary(pose);
    for (const SceneInstance& instance : scene.instances) {
        if (instance.mesh >= scene.meshes.size()) {
            throw ImportError("the scene draws a mesh it does not hold");
        }
        for (double value : instance.transform) {
            if (!std::isfinite(value)) {
                throw ImportError("the scene places a mesh with a non-finite transform");
            }
        }
        const SceneMesh& mesh = scene.meshes[instance.mesh];
        if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size()) {
            throw ImportError("a mesh has " + std::to_string(mesh.normals.size()) + " normals for " +
                              std::to_string(mesh.positions.size()) + " positions");
        }
        if (mesh.triangles.empty()) {
            continue;
        }
        Placement placement = MakePlacement(scene, instance, pose.rotation);
        placement.first_vertex = work.vertices_placed;
        work.vertices_placed += mesh.positions.size();
        summary.triangles_read += mesh.triangles.size();
        work.placements.push_back(placement);
    }
    if (summary.triangles_read == 0) {
        throw ImportError(scene.meshes.empty()
                              ? "the scene holds no meshes"
                              : "the scene holds no triangles" +
                                    std::string(scene.points_and_lines > 0 ? ", only points and lines" : ""));
    }
    if (summary.triangles_read > kMaxTrianglesRead || work.vertices_placed > kMaxVerticesPlaced) {
        throw ImportError("the scene is too large to import (" +
                          CountOf(summary.triangles_read, "triangle", "triangles") + ", " +
                          std::to_string(work.vertices_placed) + " vertices placed)");
    }
}

// Which vertices the triangles use, per mesh; the others (points, unused ones) are left out.
void MarkUsedVertices(const SceneRecord& scene, ImportWork& work) {
    work.used.resize(scene.meshes.size());
    for (const Placement& p : work.placements) {
        std::vector<std::uint8_t>& marks = work.used[p.mesh_index];
        if (!marks.empty()) {
            continue;
        }
        marks.assign(p.mesh->positions.size(), 0);
        const auto& triangles = p.mesh->triangles;
        // Per part, the first index outside the mesh, or -1.
        std::vector<std::int64_t> bad(WorkerCount(), -1);
        ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
            for (std::size_t i = begin; i < end && bad[part] < 0; ++i) {
                for (std::uint32_t v : triangles[i]) {
                    if (v >= marks.size()) {
                        bad[part] = v;
                        break;
                    }
                    std::atomic_ref<std::uint8_t>(marks[v]).store(1, std::memory_order_relaxed);
                }
            }
        });
        for (std::int64_t v : bad) {
            if (v >= 0) {
                throw ImportError("a triangle refers to vertex " + std::to_string(v) + " of a mesh with " +
                                  std::to_string(marks.size()));
            }
        }
    }
}

// Positions must be finite; the file's normals are kept only when every one gives a direction.
// The same pass finds the bounding box of all placed positions for the fit.
void SurveyPlacedVertices(const ImportOptions& options, ImportWork& work) {
    for (const Placement& p : work.placements) {
        work.every_mesh_has_normals = work.every_mesh_has_normals && !p.mesh->normals.empty();
    }
    struct Scan {
        std::uint64_t not_finite = 0;
        std::uint64_t unusable = 0;
        Box box;
    };
    const bool fit = options.fit;
    const Scan scan = ForEachUsed(
        work, Scan{},
        [&](const Placement& p, std::size_t v, Scan& c) {
            c.not_finite += Finite(p.mesh->positions[v]) ? 0 : 1;
            if (!p.mesh->normals.empty()) {
                // The squared length is finite and above 0 exactly when the length is.
                const Vec3d n = ApplyNormal(p, p.mesh->normals[v]);
                const double squared = Dot(n, n);
                c.unusable += (p.normals_invertible && std::isfinite(squared) && squared > 0.0) ? 0 : 1;
            }
            if (fit) {
                const Vec3d q = ApplyPoint(p, p.mesh->positions[v]);
                Widen(c.box, q, q);
            }
        },
        [&](Scan& into, const Scan& from) {
            into.not_finite += from.not_finite;
            into.unusable += from.unusable;
            Widen(into.box, from.box.low, from.box.high);
        });
    if (scan.not_finite != 0) {
        throw ImportError("the model has non-finite coordinates (NaN or infinity)");
    }
    work.unusable_normals = scan.unusable;
    work.box = scan.box;
}

}  // namespace meshtool
