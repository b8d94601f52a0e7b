// Smooth and flat normals per corner, in passes split across threads.
#include "tools/meshtool/mesh/normals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/meshtool/support/angles.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {

// Computes one normal per triangle corner, stored at 3 * t + k for corner k of triangle t.
// SmoothNormals groups the corners at each vertex into surfaces, joining them across edges that
// are consistently wound and within the crease angle, and gives each group the angle-weighted sum
// of its faces. FlatNormals gives all three corners the face's own normal. Both turn a face whose
// `flip` is set, whereas MendNormalsAgainstFaces takes no flips and judges normals by the winding
// of the triangles it is given.
std::vector<Vec3f> SmoothNormals(const std::vector<Vec3f>& positions, const std::vector<IndexedTriangle>& triangles,
                                 const std::vector<std::uint8_t>& flip, const VertexTriangles& vertices,
                                 const Adjacency& adjacency, const std::vector<Vec3f>& unit_faces,
                                 double crease_degrees) {
    std::vector<Vec3f> normals(3 * triangles.size());
    // Angles are compared by their cosines, which fall as the angle grows: a crease of 60 degrees
    // gives 0.5, and faces with a smaller dot product stay apart.
    const double limit = Cosine(crease_degrees * std::numbers::pi / 180.0);
    // `offsets` has one entry more than there are vertices, so that v + 1 is valid for the last.
    // Work is split by vertex and a corner belongs to one vertex, so threads write different
    // normals; the scratch vectors are local to each part.
    ParallelFor(vertices.offsets.size() - 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        std::vector<std::uint32_t> parent;
        std::vector<Vec3d> sums;
        for (std::size_t vertex = begin; vertex < end; ++vertex) {
            const auto v = static_cast<std::uint32_t>(vertex);
            const std::uint32_t* first = &vertices.around[0] + vertices.offsets[v];
            const std::uint32_t* last = &vertices.around[0] + vertices.offsets[v + 1];
            const auto count = static_cast<std::uint32_t>(last - first);
            parent.resize(count);
            // Each corner starts as a group of its own; `i` numbers the corners at this vertex,
            // not the triangles of the mesh.
            for (std::uint32_t i = 0; i < count; ++i) {
                parent[i] = i;
            }
            // Join the corners at v of two triangles across each of the two edges at v.
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t t = first[i];
                const std::uint32_t k = CornerAt(triangles[t], v);
                // These are the edge leaving corner k and the one arriving at it: for k = 0, slots
                // 0 and 2 of the triangle.
                for (std::uint32_t slot : {3 * t + k, 3 * t + (k + 2) % 3}) {
                    const std::uint32_t u = adjacency.neighbour[slot];
                    // Both triangles are listed at v, so each pair is handled once, from the lower
                    // number. kNone needs its own test because it is larger than a real triangle
                    // number.
                    if (u == kNone || u < t) {
                        continue;
                    }
                    // After turning, the two must use their edge in opposite directions to be one surface.
                    const bool opposite = (adjacency.same_direction[slot] != 0) == (flip[t] != flip[u]);
                    const double turned = flip[t] != flip[u] ? -1.0 : 1.0;
                    // When just one face is turned the dot product changes sign. From 180 degrees
                    // up the test is skipped, so rounding cannot part faces folded right back.
                    if (!opposite || (crease_degrees < 180.0 &&
                                      turned * Dot(ToDouble(unit_faces[t]), ToDouble(unit_faces[u])) < limit)) {
                        continue;
                    }
                    // The binary search needs the triangles around a vertex in ascending order.
                    const auto j = static_cast<std::uint32_t>(std::lower_bound(first, last, u) - first);
                    const std::uint32_t a = FindRoot(parent, i);
                    const std::uint32_t b = FindRoot(parent, j);
                    // Joining is transitive: with a crease of 30 degrees, three faces each 20
                    // degrees apart form one group although the outer two differ by 40.
                    parent[std::max(a, b)] = std::min(a, b);
                }
            }
            sums.assign(count, Vec3d{});
            const Vec3d here = ToDouble(positions[v]);
            for (std::uint32_t i = 0; i < count; ++i) {
                const IndexedTriangle& tri = triangles[first[i]];
                const std::uint32_t k = CornerAt(tri, v);
                const Vec3d e1 = ToDouble(positions[tri[(k + 1) % 3]]) - here;
                const Vec3d e2 = ToDouble(positions[tri[(k + 2) % 3]]) - here;
                // Weighting by the angle at the vertex makes the result independent of how a flat
                // face is cut: a 90-degree corner counts the same as two of 45.
                const double angle = ArcTangent2(Length(Cross(e1, e2)), Dot(e1, e2));
                const double sign = flip[first[i]] != 0 ? -1.0 : 1.0;
                sums[FindRoot(parent, i)] = sums[FindRoot(parent, i)] + (sign * angle) * ToDouble(unit_faces[first[i]]);
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t t = first[i];
                const Vec3d sum = sums[FindRoot(parent, i)];
                const Vec3d face = (flip[t] != 0 ? -1.0 : 1.0) * ToDouble(unit_faces[t]);
                // A corner whose neighbours cancel out, or lean past its own face, takes the face's normal.
                normals[3 * t + CornerAt(triangles[t], v)] =
                    Finite(sum) && Dot(sum, face) > 0.0 ? UnitFloat(sum) : ToFloat(face);
            }
        }
    });
    return normals;
}

// `flip` needs an entry for each face; the result has three equal normals per face.
std::vector<Vec3f> FlatNormals(const std::vector<Vec3f>& unit_faces, const std::vector<std::uint8_t>& flip) {
    const std::size_t n = unit_faces.size();
    std::vector<Vec3f> normals(3 * n);
    ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t t = begin; t < end; ++t) {
            const Vec3f f = unit_faces[t];
            const Vec3f face = flip[t] != 0 ? Vec3f{-f.x, -f.y, -f.z} : f;
            normals[3 * t] = normals[3 * t + 1] = normals[3 * t + 2] = face;
        }
    });
    return normals;
}

std::uint64_t MendNormalsAgainstFaces(const std::vector<Vec3f>& positions,
                                      const std::vector<IndexedTriangle>& triangles, std::vector<Vec3f>& normals) {
    // One counter per part lets the threads count without locking; they are added up after the
    // parallel pass.
    std::vector<std::uint64_t> replaced(WorkerCount(), 0);
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        for (std::size_t t = begin; t < end; ++t) {
            const Vec3d face = FaceCross(positions, triangles[t]);
            Vec3d sum;
            for (std::size_t k = 0; k < 3; ++k) {
                sum = sum + ToDouble(normals[3 * t + k]);
            }
            // Written as a negation so that NaN, which fails every comparison, is replaced as
            // well, like a sum of zero or a triangle without area. Only the sign matters, so the
            // face need not be of unit length, and one stray corner is kept while the sum still
            // agrees.
            if (!(Dot(face, sum) > 0.0)) {
                ++replaced[part];
                normals[3 * t] = normals[3 * t + 1] = normals[3 * t + 2] = UnitFloat(face);
            }
        }
    });
    std::uint64_t total = 0;
    for (std::uint64_t count : replaced) {
        total += count;
    }
    return total;
}

}  // namespace meshtool
