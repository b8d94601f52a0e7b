// Welded: the placed vertices onto their distinct positions, and the triangles over them.
#include "tools/meshtool/import/steps.h"

#include "tools/meshtool/mesh/weld.h"
#include "tools/meshtool/support/numbers.h"

namespace meshtool {

// Welded: every placed vertex, fitted and rounded to float, onto the one distinct position it
// lands on, numbered in the order the positions first occur.
void Weld(ImportWork& work, ImportSummary& summary) {
    const std::size_t vertices = SizeInMemory(work.vertices_placed, "placed vertices");
    std::vector<Vec3f> placed(vertices);
    std::vector<std::uint8_t> placed_used(vertices, 0);
    const Vec3d centre = work.centre;
    const double scale = work.scale;
    const std::uint64_t too_large = ForEachUsed(
        work, std::uint64_t{0},
        [&](const Placement& p, std::size_t v, std::uint64_t& count) {
            const Vec3f q = ToFloat(scale * (ApplyPoint(p, p.mesh->positions[v]) - centre));
            const auto g = static_cast<std::size_t>(p.first_vertex + v);
            placed[g] = q;
            placed_used[g] = 1;
            count += Finite(q) ? 0 : 1;
        },
        [](std::uint64_t& into, std::uint64_t from) { into += from; });
    if (too_large != 0) {
        throw ImportError("the model's coordinates do not fit in 32-bit floats (leave out --no-fit)");
    }
    work.welded = WeldPositions(
        placed.size(), [&](std::size_t g) { return placed[g]; }, placed_used, work.positions);
    summary.corners = 3 * summary.triangles_read;
    summary.positions = work.positions.size();
}

// Triangles over the welded positions, wound as the file winds them (a mirroring instance
// reverses its triangles), with the placed vertex behind each corner for the file's normals.
void BuildTriangles(ImportWork& work, const ImportSummary& summary) {
    work.triangles.resize(SizeInMemory(summary.triangles_read, "triangles"));
    work.corners.resize(work.keep_file_normals ? SizeInMemory(summary.corners, "triangle corners") : 0);
    std::size_t first_triangle = 0;
    for (const Placement& p : work.placements) {
        const auto& source = p.mesh->triangles;
        ParallelFor(source.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                // Within the placed vertices, whose count fits (Weld).
                const auto a = static_cast<std::size_t>(p.first_vertex + source[i][0]);
                auto b = static_cast<std::size_t>(p.first_vertex + source[i][1]);
                auto c = static_cast<std::size_t>(p.first_vertex + source[i][2]);
                if (p.mirrors) {
                    std::swap(b, c);
                }
                work.triangles[first_triangle + i] = {work.welded[a], work.welded[b], work.welded[c]};
                if (work.keep_file_normals) {
                    work.corners[3 * (first_triangle + i)] = static_cast<std::uint32_t>(a);
                    work.corners[3 * (first_triangle + i) + 1] = static_cast<std::uint32_t>(b);
                    work.corners[3 * (first_triangle + i) + 2] = static_cast<std::uint32_t>(c);
                }
            }
        });
        first_triangle += source.size();
    }
    std::vector<std::uint32_t>().swap(work.welded);
}

}  // namespace meshtool
