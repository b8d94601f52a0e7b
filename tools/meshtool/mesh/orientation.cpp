// The measures of each connected piece and the way it faces.
#include "tools/meshtool/mesh/orientation.h"

#include <algorithm>

#include "tools/meshtool/support/parallel.h"

namespace meshtool {
namespace {

// A default PieceMeasure changes nothing here: its sums are zero, closed is true, and its low and
// high are infinities that lose every min and max. A chunk holding no triangle of a piece can
// therefore be merged like the others. The two turn flags are not merged.
void MergeMeasure(PieceMeasure& into, const PieceMeasure& from) {
    into.closed = into.closed && from.closed;
    into.area += from.area;
    into.kept_area += from.kept_area;
    into.centre_sum = into.centre_sum + from.centre_sum;
    into.face_sum = into.face_sum + from.face_sum;
    into.origin_volume += from.origin_volume;
    into.normal_vote += from.normal_vote;
    into.low = {std::min(into.low.x, from.low.x), std::min(into.low.y, from.low.y), std::min(into.low.z, from.low.z)};
    into.high = {std::max(into.high.x, from.high.x), std::max(into.high.y, from.high.y),
                 std::max(into.high.z, from.high.z)};
}

}  // namespace

std::vector<PieceMeasure> MeasurePieces(const std::vector<Vec3f>& positions,
                                        const std::vector<IndexedTriangle>& triangles, const Adjacency& adjacency,
                                        const std::vector<Vec3f>& unit_faces, const std::vector<Vec3f>& normals,
                                        const Pieces& pieces) {
    const std::size_t n = triangles.size();
    const std::vector<std::uint8_t>& flip = pieces.flip;
    // Writes to nothing but `p`, so threads can run it side by side as long as each has its own
    // measure.
    const auto add_triangle = [&](PieceMeasure& p, std::size_t t) {
        p.closed = p.closed && adjacency.border[3 * t] == 0 && adjacency.border[3 * t + 1] == 0 &&
                   adjacency.border[3 * t + 2] == 0;
        const IndexedTriangle& tri = triangles[t];
        const Vec3d a = ToDouble(positions[tri[0]]);
        const Vec3d b = ToDouble(positions[tri[1]]);
        const Vec3d c = ToDouble(positions[tri[2]]);
        // Turning a triangle swaps two corners, which negates its face vector and its volume but
        // not its area or centre.
        const double sign = flip[t] != 0 ? -1.0 : 1.0;
        const Vec3d face = Cross(b - a, c - a);
        const double area = 0.5 * Length(face);
        p.area += area;
        p.kept_area += flip[t] == 0 ? area : 0.0;
        p.centre_sum = p.centre_sum + (area / 3.0) * (a + b + c);
        p.face_sum = p.face_sum + sign * face;
        // Six times the signed volume of the tetrahedron from the origin to this triangle;
        // FacesInward divides by 6.
        p.origin_volume += sign * Dot(a, Cross(b, c));
        for (const Vec3d& q : {a, b, c}) {
            p.low = {std::min(p.low.x, q.x), std::min(p.low.y, q.y), std::min(p.low.z, q.z)};
            p.high = {std::max(p.high.x, q.x), std::max(p.high.y, q.y), std::max(p.high.z, q.z)};
        }
        if (!normals.empty()) {
            for (std::size_t k = 0; k < 3; ++k) {
                p.normal_vote += sign * Dot(ToDouble(unit_faces[t]), ToDouble(normals[3 * t + k]));
            }
        }
    };
    const std::size_t piece_count = pieces.count;
    std::vector<PieceMeasure> measures(piece_count);
    if (piece_count <= 64) {
        // Few pieces: fixed chunks of triangles summed side by side, then added up in chunk order,
        // so the sums do not depend on the number of threads.
        constexpr std::size_t kChunk = 1 << 16;
        // Rounded up: 200,000 triangles make 4 chunks, the last one short. With 3 pieces, of_chunk
        // then holds 12 measures, one row of 3 per chunk.
        const std::size_t chunks = (n + kChunk - 1) / kChunk;
        std::vector<PieceMeasure> of_chunk(chunks * piece_count);
        ParallelFor(
            chunks,
            [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t chunk = begin; chunk < end; ++chunk) {
                    for (std::size_t t = chunk * kChunk; t < std::min(n, (chunk + 1) * kChunk); ++t) {
                        add_triangle(of_chunk[chunk * piece_count + pieces.of_triangle[t]], t);
                    }
                }
            },
            1);
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            for (std::size_t i = 0; i < piece_count; ++i) {
                MergeMeasure(measures[i], of_chunk[chunk * piece_count + i]);
            }
        }
    } else {
        // One thread adds in triangle order, which avoids a row of measures per chunk when pieces
        // are many.
        for (std::size_t t = 0; t < n; ++t) {
            add_triangle(measures[pieces.of_triangle[t]], t);
        }
    }
    return measures;
}

bool FacesInward(const PieceMeasure& p, bool has_file_normals) {
    // With zero area this is NaN and so is the volume. Comparisons with NaN are false, so such a
    // piece counts as not inward unless the vote decides.
    const Vec3d centre_of_piece = (1.0 / p.area) * p.centre_sum;
    // Taking each corner relative to the centre instead of the origin subtracts centre · face_sum
    // from the sum.
    const double volume = (p.origin_volume - Dot(centre_of_piece, p.face_sum)) / 6.0;
    const double extent = Length(p.high - p.low);
    if (!p.closed && has_file_normals && p.normal_vote != 0.0) {
        return p.normal_vote < 0.0;
    }
    // Area times extent scales as a volume does, so the threshold doesn't depend on the model's
    // size: area 2 and extent 3 need more than 0.0006.
    if (p.closed || std::abs(volume) > 1e-4 * p.area * extent) {
        return volume < 0.0;
    }
    // Flat, or as much inward as outward: keep the winding most of it had in the file.
    return 2.0 * p.kept_area < p.area;
}

std::uint64_t TurnNormalsAgainstWinding(const std::vector<PieceMeasure>& measures, const Pieces& pieces,
                                        std::vector<Vec3f>& normals) {
    std::vector<std::uint8_t> normals_turn(measures.size(), 0);
    std::uint64_t turned = 0;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        // The caller must have set `turn` by now. A vote of 5 in a turned piece becomes -5, so its
        // normals are reversed; -5 becomes 5 and they stay.
        const double vote = measures[i].turn ? -measures[i].normal_vote : measures[i].normal_vote;
        normals_turn[i] = vote < 0.0 ? 1 : 0;
        turned += normals_turn[i];
    }
    // `turned` is fixed by now, so at zero the loop ends at once. Corner c belongs to triangle c /
    // 3.
    for (std::size_t c = 0; c < normals.size() && turned > 0; ++c) {
        if (normals_turn[pieces.of_triangle[c / 3]] != 0) {
            normals[c] = {-normals[c].x, -normals[c].y, -normals[c].z};
        }
    }
    return turned;
}

}  // namespace meshtool
