// Normals: the file's chosen or refused, placed, or made anew, and mended where they point
// against their face.
#include "tools/meshtool/import/steps.h"

#include <string>

#include "tools/meshtool/mesh/normals.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {

// Whether the file's normals are kept: asked for (or left to the import) and every one usable.
void ChooseFileNormals(const ImportOptions& options, ImportWork& work) {
    const bool file_normals_wanted =
        options.normals == NormalSource::automatic || options.normals == NormalSource::file;
    const bool file_normals_usable = work.every_mesh_has_normals && work.unusable_normals == 0;
    if (options.normals == NormalSource::file && !file_normals_usable) {
        throw ImportError(work.every_mesh_has_normals
                              ? "--normals file: " +
                                    CountOf(work.unusable_normals, "normal of the file is", "normals of the file are") +
                                    " zero or not finite"
                              : "--normals file: the file has no normals");
    }
    work.keep_file_normals = file_normals_wanted && file_normals_usable;
}

// The file's normals per corner, turned as the placement turns them.
void PlaceFileNormals(ImportWork& work) {
    if (!work.keep_file_normals) {
        return;
    }
    work.normals.resize(3 * work.triangles.size());
    ParallelFor(work.normals.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t c = begin; c < end; ++c) {
            const Placement& p = PlacementOf(work.placements, work.corners[c]);
            work.normals[c] = UnitFloat(ApplyNormal(p, p.mesh->normals[static_cast<std::size_t>(work.corners[c] - p.first_vertex)]));
        }
    });
    std::vector<std::uint32_t>().swap(work.corners);
}

// Normals: the file's, or made anew, flat or smooth, one per corner in the triangles' corner
// order, with the reason when they were made anew without being asked to be.
void MakeNormals(const ImportOptions& options, ImportWork& work, ImportSummary& summary) {
    if (work.keep_file_normals) {
        summary.normals = NormalSource::file;
    } else if (options.normals == NormalSource::flat) {
        summary.normals = NormalSource::flat;
        work.normals = FlatNormals(work.unit_faces, work.flip);
    } else {
        summary.normals = NormalSource::smooth;
        work.normals = SmoothNormals(work.positions, work.triangles, work.flip, work.around, work.adjacency,
                                     work.unit_faces, options.crease_degrees);
    }
    if (options.normals == NormalSource::automatic && !work.keep_file_normals) {
        summary.normals_reason =
            summary.simplified_from > 0 ? "the model was simplified"
            : !work.every_mesh_has_normals
                ? "the file has none"
                : CountOf(work.unusable_normals, "normal of the file is", "normals of the file are") +
                      " zero or not finite";
    }
}

// A triangle whose normals, summed, point against its face would shade as its back: it gets its
// face's normal.
void MendNormals(ImportWork& work, ImportSummary& summary) {
    summary.triangles_with_normals_replaced += MendNormalsAgainstFaces(work.positions, work.triangles, work.normals);
}

}  // namespace meshtool
