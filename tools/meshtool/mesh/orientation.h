// Which way each connected piece of a mesh faces, from its measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/indexed_triangles.h"
#include "tools/meshtool/mesh/topology.h"

namespace meshtool {

// What decides which way a piece faces: its area, area-weighted centre, extent, and the volume it
// encloses about the origin together with the sum of its face vectors, which give the volume
// about its centre. For a closed piece that is its enclosed volume; for an open one (a scan with
// holes) it is still positive when most of it faces away from its middle.
struct PieceMeasure {
    bool closed = true;
    double area = 0.0;
    double kept_area = 0.0;  // of triangles the winding left as the file wound them
    Vec3d centre_sum;
    Vec3d face_sum;
    double origin_volume = 0.0;
    double normal_vote = 0.0;  // the file's normals against the faces, when there are any
    Vec3d low{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    Vec3d high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool turn = false;
    bool any_turned = false;
};

// Each piece's measure, over its triangles as WindPieces winds them; `normals` (three per
// triangle) may be empty.
std::vector<PieceMeasure> MeasurePieces(const std::vector<Vec3f>& positions,
                                        const std::vector<IndexedTriangle>& triangles, const Adjacency& adjacency,
                                        const std::vector<Vec3f>& unit_faces, const std::vector<Vec3f>& normals,
                                        const Pieces& pieces);

// Whether a piece faces inward as wound: a closed one by its enclosed volume; an open one by the
// file's normals when it has them, else by the volume about its centre, else (a flat sheet) as
// most of it was wound in the file.
bool FacesInward(const PieceMeasure& p, bool has_file_normals);

// The normals of each piece that point against its final winding, turned; the vote was taken
// before the piece was turned, and turning reverses it. Returns the number of pieces turned.
std::uint64_t TurnNormalsAgainstWinding(const std::vector<PieceMeasure>& measures, const Pieces& pieces,
                                        std::vector<Vec3f>& normals);

}  // namespace meshtool
