/*
 * Turns a scene of placed meshes into one list of triangles with a normal at each corner, wound to
 * face outward, and reports in a summary what was done on the way. ProcessScene checks the record,
 * fits and welds the placed vertices, drops undrawable triangles, simplifies if asked, settles the
 * winding piece by piece and then chooses the normals. The order matters: neighbours are found
 * through shared position indices, so welding comes first, and normals are made from faces that
 * have already been turned. Until the output is assembled, turning a triangle only sets its entry
 * in `flip`, while the index triples keep their order. FormatSummary puts the collected counts
 * into text.
 */
#include "import_processing.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <sstream>

namespace meshtool {
namespace {

// Marks an empty hash slot, an edge without a single neighbour, a vertex not welded and a triangle
// not yet in a piece. Real indices stay far below it because of the two limits that follow.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Beyond these the working arrays alone would outgrow any machine this runs on.
constexpr std::uint64_t kMaxTrianglesRead = std::uint64_t{1} << 28;
// With at most 2^28 triangles, a corner number 3 * t + k stays below 805306368, so corners, edges
// and placed vertices can all be numbered in 32 bits.
constexpr std::uint64_t kMaxVerticesPlaced = std::uint64_t{1} << 28;

// Geometry is worked out in doubles and rounded to floats when stored. The zero defaults matter:
// sums start from them, and an unset centre leaves positions where they are.
struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d operator*(double s, Vec3d a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3d a) { return std::sqrt(Dot(a, a)); }
Vec3d ToDouble(const Vec3f& v) { return {v.x, v.y, v.z}; }
Vec3f ToFloat(Vec3d v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }
bool Finite(Vec3d v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Vec3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Unit vector along v, stored as floats; v must be finite and not zero.
Vec3f UnitFloat(Vec3d v) { return ToFloat((1.0 / Length(v)) * v); }

using Tri = std::array<std::uint32_t, 3>;

// Where one instance puts its mesh: the point transform, the matrix for its normals (the inverse
// transpose of the linear part), and whether it mirrors, which reverses the winding.
struct Placement {
    // Points into the scene record, which therefore has to outlive the placement and keep its mesh
    // list unchanged.
    const SceneMesh* mesh = nullptr;
    std::uint32_t mesh_index = 0;
    double point[12] = {};   // rows of the 3 x 4 affine part
    double normal[9] = {};   // rows
    bool mirrors = false;
    // False when the determinant is zero or not finite. The file's normals under such a placement
    // are counted as unusable.
    bool normals_invertible = false;
    std::uint64_t first_vertex = 0;  // of this instance in the list of all placed vertices
};

// Rows of four: entries 3, 7 and 11 are the translation, the others the linear part.
Vec3d ApplyPoint(const Placement& p, const Vec3f& v) {
    const double* m = p.point;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

// Takes no translation, since a normal is a direction. The result is not of unit length, so
// callers normalise it after making sure that it is finite and not zero.
Vec3d ApplyNormal(const Placement& p, const Vec3f& v) {
    const double* m = p.normal;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Expects an instance whose mesh index has been checked against the scene, as it is used here
// without a test.
Placement MakePlacement(const SceneRecord& scene, const SceneInstance& instance, UpAxis up) {
    Placement p;
    p.mesh_index = instance.mesh;
    p.mesh = &scene.meshes[instance.mesh];
    const std::array<double, 16>& t = instance.transform;
    // The first twelve of the sixteen values are the three affine rows; the last row of the matrix
    // is not read.
    for (int i = 0; i < 12; ++i) {
        p.point[i] = t[static_cast<std::size_t>(i)];
    }
    if (up == UpAxis::z) {
        // (x, y, z) -> (x, z, -y): a turn about x that brings +z up and keeps the winding.
        for (int column = 0; column < 4; ++column) {
            // The old second row is saved before it is overwritten, because its negative becomes
            // the third row. The turn is applied to the translation column as well, so the whole
            // placement turns about the origin.
            const double y = p.point[4 + column];
            p.point[4 + column] = p.point[8 + column];
            p.point[8 + column] = -y;
        }
    }
    // Read after the turn, so the determinant and the normal matrix belong to the final placement.
    // The turn itself has determinant 1 and cannot change whether the instance mirrors.
    const double* m = p.point;
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], k = m[10];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    p.mirrors = det < 0.0;
    p.normals_invertible = std::isfinite(det) && det != 0.0;
    // The inverse transpose up to the factor 1 / det, which normalising removes (its sign is kept
    // so that a mirror still maps outward normals outward).
    const double s = det < 0.0 ? -1.0 : 1.0;
    // The cofactors of the linear part. A stretch by 2 along x gives the diagonal 1, 2, 2, which
    // is the inverse transpose (1/2, 1, 1) times the determinant 2. A mirror in x gives 1, -1, -1,
    // and the sign s = -1 makes that -1, 1, 1, so a normal along +x turns to -x as the surface
    // does.
    const double cof[9] = {e * k - f * h, f * g - d * k, d * h - e * g, c * h - b * k, a * k - c * g,
                           b * g - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
    for (int i = 0; i < 9; ++i) {
        p.normal[i] = s * cof[i];
    }
    return p;
}

// The bit pattern that identifies a position, with -0 folded into 0.
std::uint32_t KeyBits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }

// Has to hash the same bits that SamePosition compares: if 0 and -0 hashed apart, equal positions
// could start at different slots and stay unwelded. The shifts and multiplications spread the
// bits, as callers use only the low ones of the result.
std::uint32_t HashPosition(const Vec3f& p) {
    std::uint64_t h = KeyBits(p.x) * 0x9E3779B97F4A7C15ull;
    h ^= KeyBits(p.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= KeyBits(p.z) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h * 0xBF58476D1CE4E5B9ull >> 32);
}

// Equality is exact, with no tolerance: two coordinates that differ in the last bit of a float
// remain two positions.
bool SamePosition(const Vec3f& a, const Vec3f& b) {
    return KeyBits(a.x) == KeyBits(b.x) && KeyBits(a.y) == KeyBits(b.y) && KeyBits(a.z) == KeyBits(b.z);
}

// A power of two, so that a slot can be found with a mask, and at least twice the number of
// entries, so that probing reaches an empty slot. 100 entries give 256 slots, 3 entries the
// minimum of 16.
std::size_t TableSizeFor(std::uint64_t entries) {
    return std::bit_ceil(static_cast<std::size_t>(std::max<std::uint64_t>(2 * entries, 16)));
}

// The cross product of the two edges from corner 0. Its length is twice the area, and it points to
// the side from which the corners run counter-clockwise.
Vec3d FaceCross(const std::vector<Vec3f>& positions, const Tri& t) {
    const Vec3d p0 = ToDouble(positions[t[0]]);
    return Cross(ToDouble(positions[t[1]]) - p0, ToDouble(positions[t[2]]) - p0);
}

// A triangle the viewer cannot draw: two corners at one position, or no area.
bool Degenerate(const std::vector<Vec3f>& positions, const Tri& t) {
    // Comparing indices is enough to find corners at one position, because welding gives each
    // distinct position a single index.
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
        return true;
    }
    const Vec3d face = FaceCross(positions, t);
    // Only an area of exactly zero counts; thin slivers stay. Passing this test is what later
    // allows dividing by the length of a face's cross product.
    return Dot(face, face) == 0.0;
}

// Drops degenerate triangles and repeats of a triangle over the same three positions (in either
// winding), keeping `corners` (one entry per triangle corner, when given) in step.
void DropUndrawable(const std::vector<Vec3f>& positions, std::vector<Tri>& triangles, std::vector<std::uint32_t>* corners,
                    ImportSummary& summary) {
    std::vector<std::uint32_t> table(TableSizeFor(triangles.size()), kNone);
    const std::size_t mask = table.size() - 1;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        // A copy, since the kept triangles are moved down within the same vector while it is read.
        // `kept` does not exceed i, so no unread triangle is overwritten.
        const Tri t = triangles[i];
        if (Degenerate(positions, t)) {
            ++summary.degenerate;
            continue;
        }
        // Sorting makes the key independent of winding and of the starting corner: (5, 2, 9) and
        // (9, 2, 5) both become (2, 5, 9). The triangle itself is stored unsorted, which preserves
        // its winding.
        Tri sorted = t;
        std::sort(sorted.begin(), sorted.end());
        std::uint64_t h = sorted[0] * 0x9E3779B97F4A7C15ull ^ sorted[1] * 0xC2B2AE3D27D4EB4Full ^
                          sorted[2] * 0x165667B19E3779F9ull;
        std::size_t slot = static_cast<std::size_t>((h ^ h >> 31) * 0xBF58476D1CE4E5B9ull >> 32) & mask;
        bool repeat = false;
        while (table[slot] != kNone) {
            // The table holds indices rather than keys, so the stored triangle is sorted again for
            // the comparison. A full comparison is needed because different triangles can land on
            // the same slot.
            Tri other = triangles[table[slot]];
            std::sort(other.begin(), other.end());
            if (other == sorted) {
                repeat = true;
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (repeat) {
            ++summary.duplicates;
            continue;
        }
        // Records the place the triangle moves to, not where it was read. If one of the first
        // three was dropped, triangle 3 is stored as 2, and looking up 3 later could find a
        // different triangle.
        table[slot] = static_cast<std::uint32_t>(kept);
        triangles[kept] = t;
        if (corners != nullptr) {
            for (int k = 0; k < 3; ++k) {
                (*corners)[3 * kept + k] = (*corners)[3 * i + k];
            }
        }
        ++kept;
    }
    triangles.resize(kept);
    if (corners != nullptr) {
        corners->resize(3 * kept);
    }
}

// Replaces `triangles` with a coarser list over the same positions. Positions that lose their last
// triangle stay in the vector, and the result may contain undrawable triangles, so the caller runs
// DropUndrawable again.
void Simplify(const std::vector<Vec3f>& positions, std::vector<Tri>& triangles, std::uint32_t target) {
    // The casts below hand both vectors to the library as flat arrays of floats and indices, which
    // needs elements without padding.
    static_assert(sizeof(Vec3f) == 3 * sizeof(float) && sizeof(Tri) == 3 * sizeof(std::uint32_t));
    const auto* vertex_floats = reinterpret_cast<const float*>(positions.data());
    const auto* indices = reinterpret_cast<const unsigned int*>(triangles.data());
    std::vector<Tri> simplified(triangles.size());
    auto* out = reinterpret_cast<unsigned int*>(simplified.data());
    // An error bound of 1 (the whole model's extent) lets the simplifier go as far as the count
    // asks; it still removes the edges whose loss changes the shape least first, and keeps the
    // open borders, so the outline stays.
    std::size_t count = meshopt_simplify(out, indices, 3 * triangles.size(), vertex_floats, positions.size(),
                                         sizeof(Vec3f), 3 * std::size_t{target}, 1.0f, 0, nullptr);
    // The library counts indices, three to a triangle, and may return more than the target. A
    // target of 1000 triangles is compared as 3000 indices.
    if (count > 3 * std::size_t{target}) {
        // Topology stopped it (many small pieces, for instance): merge nearby vertices instead.
        std::vector<Tri> coarse(count / 3);
        // Starts from the result of the first pass rather than from the full mesh, so `out` is the
        // input here and a separate buffer takes the output. That buffer holds as many indices as
        // go in.
        count = meshopt_simplifySloppy(reinterpret_cast<unsigned int*>(coarse.data()), out, count, vertex_floats,
                                       positions.size(), sizeof(Vec3f), 3 * std::size_t{target}, 1.0f, nullptr);
        coarse.resize(count / 3);
        triangles = std::move(coarse);
        return;
    }
    simplified.resize(count / 3);
    triangles = std::move(simplified);
}

// Each triangle's neighbours across its three edges (edge k runs from corner k to corner k + 1):
// the triangle sharing the edge when exactly two triangles use it, else kNone.
struct Adjacency {
    std::vector<std::uint32_t> neighbour;  // 3 per triangle
    std::vector<std::uint8_t> same_direction;  // 3 per triangle: both use the edge the same way round
    std::vector<std::uint8_t> on_border;  // per triangle: one of its edges is open or shared by more than two
};

// Expects three different corners in each triangle, which DropUndrawable has ensured. Triangles
// are grouped by vertex with a counting sort, then the edges at each vertex are matched by their
// other end.
Adjacency FindNeighbours(std::size_t vertex_count, const std::vector<Tri>& triangles) {
    // Triangles around each vertex, in one array (offsets per vertex).
    std::vector<std::uint32_t> offsets(vertex_count + 1, 0);
    for (const Tri& t : triangles) {
        for (std::uint32_t v : t) {
            // Counted one place further on, so that the running sum turns the counts into start
            // offsets. With 2, 0 and 3 triangles at three vertices the offsets become 0, 2, 2, 5.
            ++offsets[v + 1];
        }
    }
    for (std::size_t v = 0; v < vertex_count; ++v) {
        offsets[v + 1] += offsets[v];
    }
    std::vector<std::uint32_t> around(3 * triangles.size());
    {
        // A second copy of the starts serves as write cursors, because `offsets` must stay intact
        // for the walk below.
        std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            for (std::uint32_t v : triangles[i]) {
                around[fill[v]++] = static_cast<std::uint32_t>(i);
            }
        }
    }

    Adjacency adjacency;
    adjacency.neighbour.assign(3 * triangles.size(), kNone);
    adjacency.same_direction.assign(3 * triangles.size(), 0);
    adjacency.on_border.assign(triangles.size(), 0);

    // Every edge once, from its lower vertex: the uses of the edges from v to higher vertices.
    struct Use {
        std::uint32_t other;
        std::uint32_t slot;  // 3 * triangle + edge
        bool forward;        // runs from v to other
    };
    std::vector<Use> uses;
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        uses.clear();
        for (std::uint32_t i = offsets[v]; i < offsets[v + 1]; ++i) {
            const std::uint32_t t = around[i];
            const Tri& tri = triangles[t];
            const std::uint32_t k = tri[0] == v ? 0 : tri[1] == v ? 1 : 2;
            const std::uint32_t next = tri[(k + 1) % 3];
            const std::uint32_t previous = tri[(k + 2) % 3];
            // An edge is taken at its lower vertex only: edge 4-7 is collected while v is 4 and
            // passed over while v is 7. Without this it would be handled twice.
            if (next > v) {
                uses.push_back({next, 3 * t + k, true});
            }
            if (previous > v) {
                // This edge arrives at v from the previous corner, so its number is that of the
                // previous corner, and seen from v it runs backwards.
                uses.push_back({previous, 3 * t + (k + 2) % 3, false});
            }
        }
        // Brings the uses of one edge next to each other, so that each run of equal `other` is one
        // edge.
        std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.other < b.other; });
        for (std::size_t first = 0; first < uses.size();) {
            std::size_t last = first + 1;
            while (last < uses.size() && uses[last].other == uses[first].other) {
                ++last;
            }
            if (last - first == 2) {
                const Use& a = uses[first];
                const Use& b = uses[first + 1];
                adjacency.neighbour[a.slot] = b.slot / 3;
                adjacency.neighbour[b.slot] = a.slot / 3;
                // Two triangles wound alike run along their common edge in opposite directions:
                // (0, 1, 2) goes from 1 to 2 and (2, 1, 3) from 2 to 1, which stores 0. A 1 means
                // that one of the two has to be turned.
                adjacency.same_direction[a.slot] = adjacency.same_direction[b.slot] = a.forward == b.forward;
            } else {
                // One use is an open edge, and three or more leave no single partner. Both keep
                // kNone as neighbour, so neither winding nor smoothing passes across them.
                for (std::size_t i = first; i < last; ++i) {
                    adjacency.on_border[uses[i].slot / 3] = 1;
                }
            }
            first = last;
        }
    }
    return adjacency;
}

// The corner of triangle t at vertex v.
std::uint32_t CornerAt(const Tri& t, std::uint32_t v) { return t[0] == v ? 0 : t[1] == v ? 1 : 2; }

std::uint32_t FindRoot(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        // Points each visited entry at its grandparent, which shortens the path for later lookups.
        // The parent vector therefore changes even in a plain search.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void Join(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = FindRoot(parent, a);
    b = FindRoot(parent, b);
    if (a != b) {
        // The smaller index becomes the root, so parents are never larger than their children and
        // no cycle can form.
        parent[std::max(a, b)] = std::min(a, b);
    }
}

// Smooth normals per corner: corners at one vertex are averaged (weighted by their angle) across
// each edge whose two faces meet at less than the crease angle, and kept apart across the others.
std::vector<Vec3f> SmoothNormals(const std::vector<Vec3f>& positions, const std::vector<Tri>& triangles,
                                 const std::vector<std::uint8_t>& flip, const Adjacency& adjacency,
                                 const std::vector<Vec3d>& unit_faces, double crease_degrees) {
    const std::size_t n = triangles.size();
    // A disjoint set over corners, not vertices: corner k of triangle t is entry 3 * t + k and
    // starts out alone. Corners in one set at the end share one normal, so a vertex can carry
    // several.
    std::vector<std::uint32_t> parent(3 * n);
    for (std::size_t i = 0; i < parent.size(); ++i) {
        parent[i] = static_cast<std::uint32_t>(i);
    }
    // Faces are compared by the cosine of the angle between their unit normals, which falls as the
    // angle grows. A crease of 60 degrees gives 0.5, and a dot product below that keeps the
    // corners apart.
    const double limit = std::cos(crease_degrees * std::numbers::pi / 180.0);
    for (std::size_t t = 0; t < n; ++t) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t u = adjacency.neighbour[3 * t + k];
            // Each pair of neighbours is handled once, from the triangle with the lower number.
            if (u == kNone || u < t) {
                continue;
            }
            // After turning, the two must use their edge in opposite directions to be one surface.
            const bool opposite = (adjacency.same_direction[3 * t + k] != 0) == (flip[t] != flip[u]);
            // At 180 degrees the angle test is skipped altogether, since rounding could put the
            // dot product of opposite faces just below -1 and split them.
            if (!opposite || (crease_degrees < 180.0 && Dot(unit_faces[t], unit_faces[u]) < limit)) {
                continue;
            }
            const std::uint32_t a = triangles[t][k];
            const std::uint32_t b = triangles[t][(k + 1) % 3];
            // The two ends of the edge are joined separately, each with the neighbour's corner at
            // the same vertex. Corners further round a vertex join through a chain of such edges.
            Join(parent, static_cast<std::uint32_t>(3 * t + k), 3 * u + CornerAt(triangles[u], a));
            Join(parent, static_cast<std::uint32_t>(3 * t + (k + 1) % 3), 3 * u + CornerAt(triangles[u], b));
        }
    }
    std::vector<Vec3f> sums(3 * n);
    for (std::size_t t = 0; t < n; ++t) {
        const Tri& tri = triangles[t];
        for (int k = 0; k < 3; ++k) {
            const Vec3d here = ToDouble(positions[tri[k]]);
            const Vec3d e1 = ToDouble(positions[tri[(k + 1) % 3]]) - here;
            const Vec3d e2 = ToDouble(positions[tri[(k + 2) % 3]]) - here;
            // The arctangent of sine over cosine needs no unit edges and stays accurate near 0 and
            // 180 degrees. Weighting by angle makes the cut of a face irrelevant: a right-angled
            // corner split by a diagonal adds 45 + 45 degrees, the same as the whole.
            const double angle = std::atan2(Length(Cross(e1, e2)), Dot(e1, e2));
            // The faces passed in are already turned to their final side, so the sums need no sign
            // from `flip`.
            const Vec3d add = angle * unit_faces[t];
            Vec3f& sum = sums[FindRoot(parent, static_cast<std::uint32_t>(3 * t + k))];
            sum = {sum.x + static_cast<float>(add.x), sum.y + static_cast<float>(add.y),
                   sum.z + static_cast<float>(add.z)};
        }
    }
    std::vector<Vec3f> normals(3 * n);
    for (std::size_t c = 0; c < normals.size(); ++c) {
        // Each corner reads the sum at its root, where all contributions of its set were gathered.
        const Vec3d sum = ToDouble(sums[FindRoot(parent, static_cast<std::uint32_t>(c))]);
        const Vec3d face = unit_faces[c / 3];
        // A corner whose neighbours cancel out, or lean past its own face, takes the face's normal.
        normals[c] = Finite(sum) && Dot(sum, face) > 0.0 ? UnitFloat(sum) : ToFloat(face);
    }
    return normals;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The scene is only read. Input that cannot be used raises ImportError, and no partial result is
// returned. The loops over placements share one numbering of placed vertices: a mesh's vertex v is
// first_vertex + v.
ImportResult ProcessScene(const SceneRecord& scene, const ImportOptions& options) {
    ImportResult result;
    ImportSummary& summary = result.summary;
    summary.meshes = scene.meshes.size();
    summary.points_and_lines = scene.points_and_lines;

    // Check the record and place each instance.
    std::vector<Placement> placements;
    std::uint64_t vertices_placed = 0;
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
        // An empty list means the mesh has no normals; otherwise there must be one per position,
        // because both are indexed by the same vertex number later.
        if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size()) {
            throw ImportError("a mesh has " + std::to_string(mesh.normals.size()) + " normals for " +
                              std::to_string(mesh.positions.size()) + " positions");
        }
        // A mesh without triangles gets no placement, so its missing normals and its positions
        // influence neither the choice of normals nor the fit.
        if (mesh.triangles.empty()) {
            continue;
        }
        Placement placement = MakePlacement(scene, instance, options.up);
        // Placed vertices are numbered through all instances: a mesh of 100 vertices drawn twice
        // takes 0 to 99 and 100 to 199.
        placement.first_vertex = vertices_placed;
        vertices_placed += mesh.positions.size();
        summary.triangles_read += mesh.triangles.size();
        placements.push_back(placement);
    }
    if (summary.triangles_read == 0) {
        throw ImportError(scene.meshes.empty() ? "the scene holds no meshes"
                                               : "the scene holds no triangles" +
                                                     std::string(scene.points_and_lines > 0 ? ", only points and lines" : ""));
    }
    // Tested before the arrays sized by these totals are allocated. Both totals count a mesh once
    // for each instance that draws it.
    if (summary.triangles_read > kMaxTrianglesRead || vertices_placed > kMaxVerticesPlaced) {
        throw ImportError("the scene is too large to import (" + Plural(summary.triangles_read, "triangle", "triangles") +
                          ", " + std::to_string(vertices_placed) + " vertices placed)");
    }

    // Which vertices the triangles use, per mesh; the others (points, unused ones) are left out.
    std::vector<std::vector<std::uint8_t>> used(scene.meshes.size());
    for (const Placement& p : placements) {
        std::vector<std::uint8_t>& marks = used[p.mesh_index];
        // Instances of one mesh share its marks, so a mesh is scanned at its first placement only.
        if (!marks.empty()) {
            continue;
        }
        marks.assign(p.mesh->positions.size(), 0);
        for (const auto& t : p.mesh->triangles) {
            for (std::uint32_t v : t) {
                // The later passes index positions, normals and welded vertices with these numbers
                // unchecked, and rely on this test.
                if (v >= marks.size()) {
                    throw ImportError("a triangle refers to vertex " + std::to_string(v) + " of a mesh with " +
                                      std::to_string(marks.size()));
                }
                marks[v] = 1;
            }
        }
        for (std::size_t v = 0; v < marks.size(); ++v) {
            // Only positions that a triangle uses are tested, so a NaN in an unused vertex does
            // not stop the import.
            if (marks[v] != 0 && !Finite(p.mesh->positions[v])) {
                throw ImportError("the model has non-finite coordinates (NaN or infinity)");
            }
        }
    }

    // The file's normals are kept only when every one the triangles use gives a direction.
    std::uint64_t unusable_normals = 0;
    bool every_mesh_has_normals = true;
    for (const Placement& p : placements) {
        if (p.mesh->normals.empty()) {
            every_mesh_has_normals = false;
            continue;
        }
        const std::vector<std::uint8_t>& marks = used[p.mesh_index];
        for (std::size_t v = 0; v < marks.size(); ++v) {
            if (marks[v] != 0) {
                const Vec3d n = ApplyNormal(p, p.mesh->normals[v]);
                const double length = Length(n);
                // Counted per placement, as the transform can spoil a normal too. One zero normal
                // in a mesh drawn twice counts as 2.
                unusable_normals += (p.normals_invertible && std::isfinite(length) && length > 0.0) ? 0 : 1;
            }
        }
    }

    // Fit: centre the bounding box of all placed positions and scale its farthest point to the radius.
    Vec3d centre;
    // With the centre at zero, a scale of 1 makes the placing formula below leave coordinates as
    // they are when no fit is asked for.
    double scale = 1.0;
    if (options.fit) {
        // Starting from infinities of the opposite sign, the first point sets all six bounds.
        Vec3d low{HUGE_VAL, HUGE_VAL, HUGE_VAL};
        Vec3d high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const Placement& p : placements) {
            const std::vector<std::uint8_t>& marks = used[p.mesh_index];
            for (std::size_t v = 0; v < marks.size(); ++v) {
                if (marks[v] != 0) {
                    const Vec3d q = ApplyPoint(p, p.mesh->positions[v]);
                    low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
                    high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
                }
            }
        }
        centre = 0.5 * (low + high);
        // Needs a second pass, since the centre is known only after the first. The distance is
        // measured to real points, not to the box's corners: for a ball of radius 1 it is 1, where
        // half the box's diagonal would be about 1.73.
        double farthest = 0.0;
        for (const Placement& p : placements) {
            const std::vector<std::uint8_t>& marks = used[p.mesh_index];
            for (std::size_t v = 0; v < marks.size(); ++v) {
                if (marks[v] != 0) {
                    farthest = std::max(farthest, Length(ApplyPoint(p, p.mesh->positions[v]) - centre));
                }
            }
        }
        if (!std::isfinite(farthest) || !Finite(centre)) {
            throw ImportError("the model's coordinates are too large to place");
        }
        // With a radius of 1 and a farthest point at 250 the scale is 0.004. When all points
        // coincide the distance is zero, and the scale stays 1 instead of dividing by it.
        scale = farthest > 0.0 ? options.radius / farthest : 1.0;
        summary.fitted = true;
        summary.scale = scale;
    }

    // Weld: every placed vertex onto the one distinct position it lands on.
    std::vector<std::uint32_t> welded(vertices_placed, kNone);
    std::vector<Vec3f> positions;
    {
        std::vector<std::uint32_t> table(TableSizeFor(vertices_placed), kNone);
        const std::size_t mask = table.size() - 1;
        for (const Placement& p : placements) {
            const std::vector<std::uint8_t>& marks = used[p.mesh_index];
            for (std::size_t v = 0; v < marks.size(); ++v) {
                if (marks[v] == 0) {
                    continue;
                }
                // Rounded to floats before comparing, so vertices are merged exactly when their
                // stored positions are equal, even across instances and meshes. Centring and
                // scaling in doubles first avoids a second rounding.
                const Vec3f q = ToFloat(scale * (ApplyPoint(p, p.mesh->positions[v]) - centre));
                if (!Finite(q)) {
                    throw ImportError("the model's coordinates do not fit in 32-bit floats (leave out --no-fit)");
                }
                std::size_t slot = HashPosition(q) & mask;
                // Linear probing: step on until an empty slot or the same position turns up. The
                // table stays at most half full, so the loop ends.
                while (table[slot] != kNone && !SamePosition(positions[table[slot]], q)) {
                    slot = (slot + 1) & mask;
                }
                if (table[slot] == kNone) {
                    table[slot] = static_cast<std::uint32_t>(positions.size());
                    positions.push_back(q);
                }
                // Unused vertices keep kNone here, which no triangle can reach because the marks
                // came from the triangles themselves.
                welded[p.first_vertex + v] = table[slot];
            }
        }
    }
    summary.corners = 3 * summary.triangles_read;
    summary.positions = positions.size();

    // Triangles over the welded positions, wound as the file winds them (a mirroring instance
    // reverses its triangles), with the placed vertex behind each corner for the file's normals.
    const bool file_normals_wanted = options.normals == NormalSource::automatic || options.normals == NormalSource::file;
    // One unusable normal, or one placed mesh without any, gives up the file's normals for the
    // whole model rather than mixing two sources.
    const bool file_normals_usable = every_mesh_has_normals && unusable_normals == 0;
    // Asking for the file's normals outright makes their absence an error; the automatic choice
    // falls back to smooth ones.
    if (options.normals == NormalSource::file && !file_normals_usable) {
        throw ImportError(every_mesh_has_normals
                              ? "--normals file: " + Plural(unusable_normals, "normal of the file is", "normals of the file are") +
                                    " zero or not finite"
                              : "--normals file: the file has no normals");
    }
    bool keep_file_normals = file_normals_wanted && file_normals_usable;
    std::vector<Tri> triangles;
    std::vector<std::uint32_t> corners;
    triangles.reserve(summary.triangles_read);
    if (keep_file_normals) {
        corners.reserve(summary.corners);
    }
    for (const Placement& p : placements) {
        for (const auto& source : p.mesh->triangles) {
            Tri t{welded[p.first_vertex + source[0]], welded[p.first_vertex + source[1]],
                  welded[p.first_vertex + source[2]]};
            // The unwelded vertex numbers are kept beside the welded ones, because vertices at one
            // position may carry different normals, as along a hard edge, and welding would lose
            // that difference.
            Tri from{static_cast<std::uint32_t>(p.first_vertex + source[0]),
                     static_cast<std::uint32_t>(p.first_vertex + source[1]),
                     static_cast<std::uint32_t>(p.first_vertex + source[2])};
            // Both triples are swapped alike, (0, 1, 2) to (0, 2, 1), so that each corner keeps
            // its own normal.
            if (p.mirrors) {
                std::swap(t[1], t[2]);
                std::swap(from[1], from[2]);
            }
            triangles.push_back(t);
            if (keep_file_normals) {
                corners.insert(corners.end(), from.begin(), from.end());
            }
        }
    }
    // Swapping with an empty vector gives the memory back before the following steps allocate
    // theirs; clear would keep the capacity.
    std::vector<std::uint32_t>().swap(welded);
    DropUndrawable(positions, triangles, keep_file_normals ? &corners : nullptr, summary);

    // A limit of 0 means no simplification. The count is taken after the drops, so a model that
    // fits once its repeats are gone is left alone.
    if (options.max_triangles > 0 && triangles.size() > options.max_triangles) {
        if (options.normals == NormalSource::file) {
            throw ImportError("--normals file: simplified triangles have no normals in the file");
        }
        summary.simplified_from = triangles.size();
        Simplify(positions, triangles, options.max_triangles);
        // The simplified triangles no longer correspond to the file's corners, so the recorded
        // vertex numbers have lost their meaning.
        keep_file_normals = false;
        corners.clear();
        // Triangles that simplification left undrawable are dropped without being counted, so that
        // the summary's figures speak of the file's own triangles.
        ImportSummary ignored;
        DropUndrawable(positions, triangles, nullptr, ignored);
    }
    // From here on there is at least one triangle, and each has a non-zero area, which the
    // divisions by face length and piece area depend on.
    if (triangles.empty()) {
        throw ImportError("the model has no triangles with area (" +
                          Plural(summary.degenerate + summary.duplicates, "was", "were") + " degenerate or repeated)");
    }
    if (triangles.size() > options.triangle_limit) {
        throw ImportError("the model has " + Plural(triangles.size(), "triangle", "triangles") +
                          ", more than the viewer can hold in a 32-bit process (" +
                          std::to_string(options.triangle_limit) + "); simplify it with --max-triangles N");
    }
    const std::size_t n = triangles.size();

    // The file's normals per corner, turned as the placement turns them.
    std::vector<Vec3f> file_normals;
    if (keep_file_normals) {
        file_normals.resize(3 * n);
        std::size_t owner = 0;
        for (std::size_t c = 0; c < file_normals.size(); ++c) {
            // Corners stay in placement order, so the placement holding each is found walking forward.
            const std::uint32_t from = corners[c];
            // Works because dropping triangles preserves their order and first_vertex grows from
            // one placement to the next. With placements starting at 0, 100 and 250, vertex 120
            // moves the owner to the second.
            while (owner + 1 < placements.size() && placements[owner + 1].first_vertex <= from) {
                ++owner;
            }
            const Placement& p = placements[owner];
            // The transformed normal can be normalised without a test: had any used normal been
            // zero or not finite, the file's normals would have been given up above.
            file_normals[c] = UnitFloat(ApplyNormal(p, p.mesh->normals[from - p.first_vertex]));
        }
        std::vector<std::uint32_t>().swap(corners);
    }

    // Winding: make it agree across the shared edges of each connected piece, then turn each piece
    // to face outward.
    const Adjacency adjacency = FindNeighbours(positions.size(), triangles);
    std::vector<Vec3d> unit_faces(n);
    std::vector<double> areas(n);
    for (std::size_t t = 0; t < n; ++t) {
        const Vec3d face = FaceCross(positions, triangles[t]);
        areas[t] = 0.5 * Length(face);
        unit_faces[t] = (1.0 / Length(face)) * face;
    }
    // 1 means the triangle is to be reversed against the order in `triangles`. First it holds the
    // turn relative to the piece's starting triangle, later the final one.
    std::vector<std::uint8_t> flip(n, 0);
    std::vector<std::uint32_t> piece(n, kNone);
    std::vector<std::uint32_t> queue;
    struct Piece {
        bool closed = true;
        double area = 0.0;
        double kept_area = 0.0;  // of triangles the first pass left as the file wound them
        Vec3d centroid_sum;
        double volume = 0.0;
        double normal_vote = 0.0;
        double extent = 0.0;
        bool turn = false;
        bool any_turned = false;
    };
    std::vector<Piece> pieces;
    // Each triangle not yet reached starts a new piece, and a flood across the shared edges
    // collects the rest. The pending list is used as a stack, which avoids recursion on large
    // models.
    for (std::size_t start = 0; start < n; ++start) {
        if (piece[start] != kNone) {
            continue;
        }
        const auto id = static_cast<std::uint32_t>(pieces.size());
        pieces.emplace_back();
        piece[start] = id;
        queue.assign(1, static_cast<std::uint32_t>(start));
        while (!queue.empty()) {
            const std::uint32_t t = queue.back();
            queue.pop_back();
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t u = adjacency.neighbour[3 * t + k];
                // A triangle takes its turn from the first neighbour that reaches it. On a
                // one-sided surface some edge must then still disagree, and SmoothNormals keeps
                // the corners apart there.
                if (u != kNone && piece[u] == kNone) {
                    piece[u] = id;
                    // If t stays and both run the same way along the edge, u is turned (0 ^ 1 =
                    // 1); if t is turned as well, u stays (1 ^ 1 = 0).
                    flip[u] = static_cast<std::uint8_t>(flip[t] ^ adjacency.same_direction[3 * t + k]);
                    queue.push_back(u);
                }
            }
        }
    }
    for (std::size_t t = 0; t < n; ++t) {
        Piece& p = pieces[piece[t]];
        // A single open or multiply shared edge makes the whole piece open.
        p.closed = p.closed && adjacency.on_border[t] == 0;
        p.area += areas[t];
        p.kept_area += flip[t] == 0 ? areas[t] : 0.0;
        const Tri& tri = triangles[t];
        const Vec3d middle = (1.0 / 3.0) * (ToDouble(positions[tri[0]]) + ToDouble(positions[tri[1]]) + ToDouble(positions[tri[2]]));
        // Weighted by area, so that a region cut into many small triangles does not pull the
        // centre towards itself.
        p.centroid_sum = p.centroid_sum + areas[t] * middle;
    }
    // Volume about the piece's centroid: for a closed piece its enclosed volume, for an open one (a
    // scan with holes) still positive when most of it faces away from its middle.
    for (std::size_t t = 0; t < n; ++t) {
        Piece& p = pieces[piece[t]];
        const Vec3d centroid = (1.0 / p.area) * p.centroid_sum;
        const Tri& tri = triangles[t];
        const Vec3d a = ToDouble(positions[tri[0]]) - centroid;
        const Vec3d b = ToDouble(positions[tri[1]]) - centroid;
        const Vec3d c = ToDouble(positions[tri[2]]) - centroid;
        const double sign = flip[t] != 0 ? -1.0 : 1.0;
        // The signed volume of the tetrahedron between the centroid and the triangle, positive
        // when the triangle faces away from it. Corners at unit distance along x, y and z give 1 /
        // 6. Reversing the winding changes the sign.
        p.volume += sign * Dot(a, Cross(b, c)) / 6.0;
        p.extent = std::max({p.extent, Length(a), Length(b), Length(c)});
        if (keep_file_normals) {
            for (std::size_t k = 0; k < 3; ++k) {
                // Adds up how well the file's normals agree with the winding settled so far. A
                // negative total means that they mostly point to the other side.
                p.normal_vote += sign * Dot(unit_faces[t], ToDouble(file_normals[3 * t + k]));
            }
        }
    }
    for (Piece& p : pieces) {
        // An open piece has no certain inside, so the file's normals, when kept, decide before its
        // volume does. A closed piece goes by volume even against its normals.
        if (!p.closed && keep_file_normals && p.normal_vote != 0.0) {
            p.turn = p.normal_vote < 0.0;
        } else if (p.closed || std::abs(p.volume) > 1e-4 * p.area * p.extent) {
            p.turn = p.volume < 0.0;
        } else {
            // Flat, or as much inward as outward: keep the winding most of it had in the file.
            p.turn = 2.0 * p.kept_area < p.area;
        }
        summary.open_pieces += p.closed ? 0 : 1;
    }
    summary.pieces = pieces.size();
    for (std::size_t t = 0; t < n; ++t) {
        Piece& p = pieces[piece[t]];
        // The two turns combine by exclusive or: a triangle reversed to agree with its piece, and
        // then again with the whole piece, ends up as the file had it.
        flip[t] = static_cast<std::uint8_t>(flip[t] ^ (p.turn ? 1 : 0));
        if (flip[t] != 0) {
            ++summary.triangles_turned;
            p.any_turned = true;
        }
        if (flip[t] != 0) {
            // The face normals follow the final winding from here on; flat and smooth normals both
            // rely on it.
            unit_faces[t] = -1.0 * unit_faces[t];
        }
    }
    for (const Piece& p : pieces) {
        summary.pieces_turned += p.any_turned ? 1 : 0;
    }

    // Normals, one per corner in the file's corner order.
    std::vector<Vec3f> normals;
    if (keep_file_normals) {
        summary.normals = NormalSource::file;
        std::vector<std::uint8_t> piece_turns(pieces.size(), 0);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The vote was taken before the piece was turned; turning reverses it.
            const double vote = pieces[i].turn ? -pieces[i].normal_vote : pieces[i].normal_vote;
            // Only a closed piece can still have a negative vote, because an open one was turned
            // to make its vote positive. All the normals of such a piece are reversed, so they
            // agree with the outward winding on the whole.
            piece_turns[i] = vote < 0.0 ? 1 : 0;
            summary.pieces_with_normals_turned += piece_turns[i];
        }
        normals = std::move(file_normals);
        for (std::size_t c = 0; c < normals.size(); ++c) {
            if (piece_turns[piece[c / 3]] != 0) {
                normals[c] = {-normals[c].x, -normals[c].y, -normals[c].z};
            }
        }
    } else if (options.normals == NormalSource::flat) {
        summary.normals = NormalSource::flat;
        normals.resize(3 * n);
        for (std::size_t c = 0; c < normals.size(); ++c) {
            normals[c] = ToFloat(unit_faces[c / 3]);
        }
    } else {
        // Reached for smooth normals and for the automatic choice when the file's could not be
        // kept; an explicit wish for the file's has thrown by now.
        summary.normals = NormalSource::smooth;
        normals = SmoothNormals(positions, triangles, flip, adjacency, unit_faces, options.crease_degrees);
    }
    if (options.normals == NormalSource::automatic && !keep_file_normals) {
        // Simplification is named first, because it rules out the file's normals whatever their
        // state.
        summary.normals_reason = summary.simplified_from > 0 ? "the model was simplified"
                                 : !every_mesh_has_normals  ? "the file has none"
                                                            : Plural(unusable_normals, "normal of the file is", "normals of the file are") +
                                                                 " zero or not finite";
    }

    result.triangles.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        // The turn is finally carried out here. Swapping the last two corners reverses the
        // winding, and as the normal is looked up by the same corner number, it moves with its
        // position.
        const std::array<int, 3> order = flip[t] != 0 ? std::array<int, 3>{0, 2, 1} : std::array<int, 3>{0, 1, 2};
        for (int k = 0; k < 3; ++k) {
            const int corner = order[static_cast<std::size_t>(k)];
            result.triangles[t].vertices[static_cast<std::size_t>(k)] = {normals[3 * t + static_cast<std::size_t>(corner)],
                                                                         positions[triangles[t][static_cast<std::size_t>(corner)]]};
        }
    }
    // A triangle whose normals, summed, point against its face would shade as its back: it gets its
    // face's normal. The test is the one `meshtool info` makes, on the stored floats in their order.
    for (Triangle& triangle : result.triangles) {
        const Vec3d p0 = ToDouble(triangle.vertices[0].position);
        const Vec3d face = Cross(ToDouble(triangle.vertices[1].position) - p0, ToDouble(triangle.vertices[2].position) - p0);
        Vec3d sum;
        for (const Vertex& vertex : triangle.vertices) {
            sum = sum + ToDouble(vertex.normal);
        }
        // Written as a negated comparison so that a sum at right angles to the face, or one that
        // is not a number, is replaced as well.
        if (!(Dot(face, sum) > 0.0)) {
            ++summary.triangles_with_normals_replaced;
            for (Vertex& vertex : triangle.vertices) {
                vertex.normal = UnitFloat(face);
            }
        }
    }
    summary.written = n;
    return result;
}

// Writes one line per step, in a fixed order. The options supply only the crease angle and the
// radius; what was actually done is read from the summary.
std::string FormatSummary(const ImportSummary& s, const ImportOptions& options) {
    std::ostringstream out;
    out << "read: " << Plural(s.triangles_read, "triangle", "triangles") << " in " << Plural(s.meshes, "mesh", "meshes");
    if (s.points_and_lines > 0) {
        out << ", " << s.points_and_lines << " points and lines ignored";
    }
    out << '\n';
    out << "dropped: " << s.degenerate << " degenerate, " << s.duplicates << " repeated\n";
    out << "welded: " << s.corners << " corners onto " << Plural(s.positions, "position", "positions") << '\n';
    if (s.simplified_from > 0) {
        out << "simplified: " << s.simplified_from << " to " << Plural(s.written, "triangle", "triangles") << '\n';
    }
    out << "normals: ";
    switch (s.normals) {
        case NormalSource::file:
            out << "the file's own";
            if (s.pieces_with_normals_turned > 0) {
                out << ", turned in " << Plural(s.pieces_with_normals_turned, "piece", "pieces") << " to match the winding";
            }
            break;
        case NormalSource::smooth:
            out << "made anew, smooth";
            // At 180 degrees or more the smoothing has no crease, so no angle is named.
            if (options.crease_degrees < 180.0) {
                out << " up to a crease of " << options.crease_degrees << " degrees";
            }
            break;
        case NormalSource::flat:
            out << "made anew, flat";
            break;
        // ProcessScene stores the kind of normals it settled on, file, smooth or flat, so this
        // case adds no text.
        case NormalSource::automatic:
            break;
    }
    if (!s.normals_reason.empty()) {
        out << " (" << s.normals_reason << ")";
    }
    // Reported whatever the source of the normals, since the final check against the faces runs on
    // file, smooth and flat normals alike.
    if (s.triangles_with_normals_replaced > 0) {
        out << ", " << Plural(s.triangles_with_normals_replaced, "triangle", "triangles")
            << " pointing against their face given the face's normal";
    }
    out << '\n';
    out << "winding: " << Plural(s.pieces, "piece", "pieces");
    if (s.open_pieces > 0) {
        out << " (" << s.open_pieces << " open)";
    }
    if (s.triangles_turned == 0) {
        out << ", already counter-clockwise seen from outside\n";
    } else {
        out << ", " << Plural(s.triangles_turned, "triangle", "triangles") << " in " << Plural(s.pieces_turned, "piece", "pieces")
            << " turned to be counter-clockwise seen from outside\n";
    }
    if (s.fitted) {
        out << "fitted: centred and scaled by " << s.scale << " to a bounding radius of " << options.radius << '\n';
    } else {
        out << "fitted: no, coordinates kept (--no-fit)\n";
    }
    out << "written: " << Plural(s.written, "triangle", "triangles") << ", "
        << BytesNeeded(static_cast<std::int32_t>(s.written)) << " bytes\n";
    return out.str();
}

}  // namespace meshtool
