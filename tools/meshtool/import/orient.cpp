// Winding: each connected piece wound one way and turned outward.
#include "tools/meshtool/import/steps.h"

#include "tools/meshtool/mesh/orientation.h"

namespace meshtool {

// Winding: each connected piece wound one way across its shared edges, then turned where it
// faces inward; the file's normals of a piece that point against its final winding turned too.
void Orient(ImportWork& work, ImportSummary& summary) {
    const std::size_t n = work.triangles.size();
    work.around = TrianglesAroundVertices(work.positions.size(), work.triangles);
    work.adjacency = FindNeighbours(work.around, work.triangles);
    work.unit_faces.resize(n);
    ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t t = begin; t < end; ++t) {
            work.unit_faces[t] = UnitFloat(FaceCross(work.positions, work.triangles[t]));
        }
    });
    Pieces pieces = WindPieces(work.adjacency, n);
    std::vector<PieceMeasure> measures =
        MeasurePieces(work.positions, work.triangles, work.adjacency, work.unit_faces, work.normals, pieces);
    for (PieceMeasure& p : measures) {
        p.turn = FacesInward(p, !work.normals.empty());
        summary.open_pieces += p.closed ? 0 : 1;
    }
    summary.pieces = measures.size();
    for (std::size_t t = 0; t < n; ++t) {
        PieceMeasure& p = measures[pieces.of_triangle[t]];
        pieces.flip[t] = static_cast<std::uint8_t>(pieces.flip[t] ^ (p.turn ? 1 : 0));
        if (pieces.flip[t] != 0) {
            ++summary.triangles_turned;
            p.any_turned = true;
        }
    }
    for (const PieceMeasure& p : measures) {
        summary.pieces_turned += p.any_turned ? 1 : 0;
    }
    if (!work.normals.empty()) {
        summary.pieces_with_normals_turned = TurnNormalsAgainstWinding(measures, pieces, work.normals);
    }
    work.flip = std::move(pieces.flip);
}

// The triangles that face inward turned, corners and normals together.
void TurnInward(ImportWork& work) {
    ParallelFor(work.triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t t = begin; t < end; ++t) {
            if (work.flip[t] != 0) {
                std::swap(work.triangles[t][1], work.triangles[t][2]);
                std::swap(work.normals[3 * t + 1], work.normals[3 * t + 2]);
            }
        }
    });
}

}  // namespace meshtool
