// The import's processing of a scene record, in passes split across threads.
#include "tools/meshtool/import/processing.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <sstream>

#include "tools/meshtool/support/parallel.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/mesh/vec3d.h"

namespace meshtool {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Beyond these the working arrays alone would outgrow any machine this runs on.
constexpr std::uint64_t kMaxTrianglesRead = std::uint64_t{1} << 28;
constexpr std::uint64_t kMaxVerticesPlaced = std::uint64_t{1} << 28;

Vec3f ToFloat(Vec3d v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }
bool Finite(Vec3d v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Vec3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Unit vector along v, stored as floats; v must be finite and not zero.
Vec3f UnitFloat(Vec3d v) { return ToFloat((1.0 / Length(v)) * v); }

using Tri = std::array<std::uint32_t, 3>;

// Where one instance puts its mesh: the point transform, the matrix for its normals (the inverse
// transpose of the linear part), and whether it mirrors, which reverses the winding.
struct Placement {
    const SceneMesh* mesh = nullptr;
    std::uint32_t mesh_index = 0;
    double point[12] = {};  // rows of the 3 x 4 affine part
    double normal[9] = {};  // rows
    bool mirrors = false;
    bool normals_invertible = false;
    std::uint64_t first_vertex = 0;  // of this instance in the list of all placed vertices
};

Vec3d ApplyPoint(const Placement& p, const Vec3f& v) {
    const double* m = p.point;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

Vec3d ApplyNormal(const Placement& p, const Vec3f& v) {
    const double* m = p.normal;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// The instance's transform turned by the pose: pose * transform, each row summed over the
// pose's non-zero entries only, so that a quarter or half turn moves the transform's numbers
// exactly (a negative zero among them too) and the identity leaves them as they are.
Placement MakePlacement(const SceneRecord& scene, const SceneInstance& instance, const Rotation& pose) {
    Placement p;
    p.mesh_index = instance.mesh;
    p.mesh = &scene.meshes[instance.mesh];
    const std::array<double, 16>& t = instance.transform;
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            double value = 0.0;
            bool first = true;
            for (std::size_t k = 0; k < 3; ++k) {
                if (pose[row][k] == 0.0) {
                    continue;
                }
                const double term = pose[row][k] * t[4 * k + column];
                value = first ? term : value + term;
                first = false;
            }
            p.point[4 * row + column] = value;
        }
    }
    const double* m = p.point;
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], k = m[10];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    p.mirrors = det < 0.0;
    p.normals_invertible = std::isfinite(det) && det != 0.0;
    // The inverse transpose up to the factor 1 / det, which normalising removes (its sign is kept
    // so that a mirror still maps outward normals outward).
    const double s = det < 0.0 ? -1.0 : 1.0;
    const double cof[9] = {e * k - f * h, f * g - d * k, d * h - e * g, c * h - b * k, a * k - c * g,
                           b * g - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
    for (int i = 0; i < 9; ++i) {
        p.normal[i] = s * cof[i];
    }
    return p;
}

// The bit pattern that identifies a position, with -0 folded into 0.
std::uint32_t KeyBits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }

// What identifies an item for matching: equal items have equal keys.
using Key = std::array<std::uint32_t, 3>;

// A position's key: its bit patterns.
Key PositionKey(const Vec3f& p) { return {KeyBits(p.x), KeyBits(p.y), KeyBits(p.z)}; }

// A triangle's key: its corners in increasing order, the same in either winding.
Key TriangleKey(Tri t) {
    std::sort(t.begin(), t.end());
    return t;
}

std::uint32_t HashKey(const Key& k) {
    std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ull ^ k[1] * 0xC2B2AE3D27D4EB4Full ^ k[2] * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h * 0xBF58476D1CE4E5B9ull >> 32);
}

// For each of n items, the first item with its key (itself when it is the first), or kNone for
// the items `include` leaves out. Items are spread over buckets by the top bits of their key's
// hash, listed there with their keys, and each bucket is matched on its own, in item order, with
// a table small enough to stay in cache; matching then reads only the bucket's own list.
template <typename Include, typename KeyOf>
std::vector<std::uint32_t> FirstOfEqual(std::size_t n, const Include& include, const KeyOf& key_of) {
    constexpr int kBucketBits = 8;
    constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
    std::vector<std::uint32_t> first(n, kNone);
    const std::size_t parts = PartsFor(n);
    std::vector<std::uint32_t> counts(parts * kBuckets, 0);
    ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t* count = &counts[part * kBuckets];
        for (std::size_t i = begin; i < end; ++i) {
            if (include(i)) {
                ++count[HashKey(key_of(i)) >> (32 - kBucketBits)];
            }
        }
    });
    // Offsets in bucket order, parts in order within a bucket, so each bucket lists its items in order.
    std::vector<std::uint32_t> starts(kBuckets + 1, 0);
    std::uint32_t total = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        starts[b] = total;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint32_t c = counts[part * kBuckets + b];
            counts[part * kBuckets + b] = total;
            total += c;
        }
    }
    starts[kBuckets] = total;
    struct Entry {
        std::uint32_t item;
        Key key;
    };
    std::vector<Entry> order(total);
    ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t* next = &counts[part * kBuckets];
        for (std::size_t i = begin; i < end; ++i) {
            if (include(i)) {
                const Key key = key_of(i);
                order[next[HashKey(key) >> (32 - kBucketBits)]++] = {static_cast<std::uint32_t>(i), key};
            }
        }
    });
    ParallelFor(
        kBuckets,
        [&](std::size_t begin, std::size_t end, std::size_t) {
            // Each slot holds the place in `order` of the first item with a key, and that key's hash.
            struct Slot {
                std::uint32_t at;
                std::uint32_t hash;
            };
            std::vector<Slot> table;
            for (std::size_t b = begin; b < end; ++b) {
                const std::size_t size = starts[b + 1] - starts[b];
                table.assign(std::bit_ceil(std::max<std::size_t>(2 * size, 16)), Slot{kNone, 0});
                const std::size_t mask = table.size() - 1;
                for (std::uint32_t k = starts[b]; k < starts[b + 1]; ++k) {
                    const Entry& entry = order[k];
                    const std::uint32_t hash = HashKey(entry.key);
                    std::size_t slot = hash & mask;
                    while (table[slot].at != kNone &&
                           !(table[slot].hash == hash && order[table[slot].at].key == entry.key)) {
                        slot = (slot + 1) & mask;
                    }
                    if (table[slot].at == kNone) {
                        table[slot] = {k, hash};
                    }
                    first[entry.item] = order[table[slot].at].item;
                }
            }
        },
        n < (std::size_t{1} << 16) ? kBuckets : 1);
    return first;
}

Vec3d FaceCross(const std::vector<Vec3f>& positions, const Tri& t) {
    const Vec3d p0 = ToDouble(positions[t[0]]);
    return Cross(ToDouble(positions[t[1]]) - p0, ToDouble(positions[t[2]]) - p0);
}

// A triangle the program cannot draw: two corners at one position, or no area.
bool Degenerate(const std::vector<Vec3f>& positions, const Tri& t) {
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
        return true;
    }
    const Vec3d face = FaceCross(positions, t);
    return Dot(face, face) == 0.0;
}

// Drops degenerate triangles and repeats of a triangle over the same three positions (in either
// winding), keeping the first, and `corners` (three per triangle, when not empty) in step.
void DropUndrawable(const std::vector<Vec3f>& positions, std::vector<Tri>& triangles,
                    std::vector<std::uint32_t>& corners, ImportSummary& summary) {
    std::vector<std::uint8_t> degenerate(triangles.size());
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            degenerate[i] = Degenerate(positions, triangles[i]) ? 1 : 0;
        }
    });
    const std::vector<std::uint32_t> first = FirstOfEqual(
        triangles.size(), [&](std::size_t i) { return degenerate[i] == 0; },
        [&](std::size_t i) { return TriangleKey(triangles[i]); });
    // A clean model drops nothing: then the triangles stay where they are.
    std::vector<std::uint64_t> dropped(WorkerCount(), 0);
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        for (std::size_t i = begin; i < end; ++i) {
            dropped[part] += first[i] != i ? 1 : 0;
        }
    });
    if (std::all_of(dropped.begin(), dropped.end(), [](std::uint64_t d) { return d == 0; })) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (degenerate[i] != 0) {
            ++summary.degenerate;
        } else if (first[i] != i) {
            ++summary.duplicates;
        } else {
            triangles[kept] = triangles[i];
            if (!corners.empty()) {
                std::copy_n(&corners[3 * i], 3, &corners[3 * kept]);
            }
            ++kept;
        }
    }
    triangles.resize(kept);
    if (!corners.empty()) {
        corners.resize(3 * kept);
    }
}

void SimplifyTriangles(const std::vector<Vec3f>& positions, std::vector<Tri>& triangles, std::uint32_t target) {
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
    if (count > 3 * std::size_t{target}) {
        // Topology stopped it (many small pieces, for instance): merge nearby vertices instead.
        std::vector<Tri> coarse(count / 3);
        count = meshopt_simplifySloppy(reinterpret_cast<unsigned int*>(coarse.data()), out, count, vertex_floats,
                                       positions.size(), sizeof(Vec3f), 3 * std::size_t{target}, 1.0f, nullptr);
        coarse.resize(count / 3);
        triangles = std::move(coarse);
        return;
    }
    simplified.resize(count / 3);
    triangles = std::move(simplified);
}

// The triangles around each vertex, in triangle order: around[offsets[v]] to around[offsets[v + 1]].
struct VertexTriangles {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> around;
};

VertexTriangles TrianglesAroundVertices(std::size_t vertex_count, const std::vector<Tri>& triangles) {
    VertexTriangles result;
    result.offsets.assign(vertex_count + 1, 0);
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            for (std::uint32_t v : triangles[i]) {
                std::atomic_ref<std::uint32_t>(result.offsets[v + 1]).fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    for (std::size_t v = 0; v < vertex_count; ++v) {
        result.offsets[v + 1] += result.offsets[v];
    }
    // Filled side by side in any order, then each vertex's few triangles put in triangle order.
    result.around.resize(3 * triangles.size());
    std::vector<std::uint32_t> fill(result.offsets.begin(), result.offsets.end() - 1);
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            for (std::uint32_t v : triangles[i]) {
                const std::uint32_t at =
                    std::atomic_ref<std::uint32_t>(fill[v]).fetch_add(1, std::memory_order_relaxed);
                result.around[at] = static_cast<std::uint32_t>(i);
            }
        }
    });
    ParallelFor(vertex_count, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t v = begin; v < end; ++v) {
            std::sort(result.around.begin() + result.offsets[v], result.around.begin() + result.offsets[v + 1]);
        }
    });
    return result;
}

// Each triangle's neighbours across its three edges (edge k runs from corner k to corner k + 1):
// the triangle sharing the edge when exactly two triangles use it, else kNone.
struct Adjacency {
    std::vector<std::uint32_t> neighbour;      // 3 per triangle
    std::vector<std::uint8_t> same_direction;  // 3 per triangle: both use the edge the same way round
    std::vector<std::uint8_t> border;          // 3 per triangle: the edge is open or shared by more than two
};

// The corner of triangle t at vertex v.
std::uint32_t CornerAt(const Tri& t, std::uint32_t v) { return t[0] == v ? 0 : t[1] == v ? 1 : 2; }

Adjacency FindNeighbours(const VertexTriangles& vertices, const std::vector<Tri>& triangles) {
    Adjacency adjacency;
    adjacency.neighbour.assign(3 * triangles.size(), kNone);
    adjacency.same_direction.assign(3 * triangles.size(), 0);
    adjacency.border.assign(3 * triangles.size(), 0);
    // Every edge once, from its lower vertex: the uses of the edges from v to higher vertices.
    // Each edge's slots are written by the one pass that handles its lower vertex.
    struct Use {
        std::uint32_t other;
        std::uint32_t slot;  // 3 * triangle + edge
        bool forward;        // runs from v to other
    };
    ParallelFor(vertices.offsets.size() - 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        std::vector<Use> uses;
        for (std::size_t vertex = begin; vertex < end; ++vertex) {
            const auto v = static_cast<std::uint32_t>(vertex);
            uses.clear();
            for (std::uint32_t i = vertices.offsets[v]; i < vertices.offsets[v + 1]; ++i) {
                const std::uint32_t t = vertices.around[i];
                const Tri& tri = triangles[t];
                const std::uint32_t k = CornerAt(tri, v);
                const std::uint32_t next = tri[(k + 1) % 3];
                const std::uint32_t previous = tri[(k + 2) % 3];
                if (next > v) {
                    uses.push_back({next, 3 * t + k, true});
                }
                if (previous > v) {
                    uses.push_back({previous, 3 * t + (k + 2) % 3, false});
                }
            }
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
                    adjacency.same_direction[a.slot] = adjacency.same_direction[b.slot] = a.forward == b.forward;
                } else {
                    for (std::size_t i = first; i < last; ++i) {
                        adjacency.border[uses[i].slot] = 1;
                    }
                }
                first = last;
            }
        }
    });
    return adjacency;
}

std::uint32_t FindRoot(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Smooth normals per corner: corners at one vertex are averaged (weighted by their angle) across
// each edge whose two faces meet at less than the crease angle, and kept apart across the others.
// Written in the triangles' corner order.
std::vector<Vec3f> SmoothNormals(const std::vector<Vec3f>& positions, const std::vector<Tri>& triangles,
                                 const std::vector<std::uint8_t>& flip, const VertexTriangles& vertices,
                                 const Adjacency& adjacency, const std::vector<Vec3f>& unit_faces,
                                 double crease_degrees) {
    std::vector<Vec3f> normals(3 * triangles.size());
    const double limit = std::cos(crease_degrees * std::numbers::pi / 180.0);
    ParallelFor(vertices.offsets.size() - 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        std::vector<std::uint32_t> parent;
        std::vector<Vec3d> sums;
        for (std::size_t vertex = begin; vertex < end; ++vertex) {
            const auto v = static_cast<std::uint32_t>(vertex);
            const std::uint32_t* first = &vertices.around[0] + vertices.offsets[v];
            const std::uint32_t* last = &vertices.around[0] + vertices.offsets[v + 1];
            const auto count = static_cast<std::uint32_t>(last - first);
            parent.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                parent[i] = i;
            }
            // Join the corners at v of two triangles across each of the two edges at v.
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t t = first[i];
                const std::uint32_t k = CornerAt(triangles[t], v);
                for (std::uint32_t slot : {3 * t + k, 3 * t + (k + 2) % 3}) {
                    const std::uint32_t u = adjacency.neighbour[slot];
                    if (u == kNone || u < t) {
                        continue;
                    }
                    // After turning, the two must use their edge in opposite directions to be one surface.
                    const bool opposite = (adjacency.same_direction[slot] != 0) == (flip[t] != flip[u]);
                    const double turned = flip[t] != flip[u] ? -1.0 : 1.0;
                    if (!opposite || (crease_degrees < 180.0 &&
                                      turned * Dot(ToDouble(unit_faces[t]), ToDouble(unit_faces[u])) < limit)) {
                        continue;
                    }
                    const auto j = static_cast<std::uint32_t>(std::lower_bound(first, last, u) - first);
                    const std::uint32_t a = FindRoot(parent, i);
                    const std::uint32_t b = FindRoot(parent, j);
                    parent[std::max(a, b)] = std::min(a, b);
                }
            }
            sums.assign(count, Vec3d{});
            const Vec3d here = ToDouble(positions[v]);
            for (std::uint32_t i = 0; i < count; ++i) {
                const Tri& tri = triangles[first[i]];
                const std::uint32_t k = CornerAt(tri, v);
                const Vec3d e1 = ToDouble(positions[tri[(k + 1) % 3]]) - here;
                const Vec3d e2 = ToDouble(positions[tri[(k + 2) % 3]]) - here;
                const double angle = std::atan2(Length(Cross(e1, e2)), Dot(e1, e2));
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

// Where the placed vertex g comes from.
const Placement& PlacementOf(const std::vector<Placement>& placements, std::uint64_t g) {
    return *std::prev(std::upper_bound(placements.begin(), placements.end(), g,
                                       [](std::uint64_t v, const Placement& p) { return v < p.first_vertex; }));
}

// Welds the placed vertices (those with `used` set) onto distinct positions, numbered in the order
// they first occur, and returns each placed vertex's number (kNone for the unused ones). `used`
// is left marking the first vertex at each position with 2.
std::vector<std::uint32_t> WeldPositions(const std::vector<Vec3f>& placed, std::vector<std::uint8_t>& used,
                                         std::vector<Vec3f>& positions) {
    std::vector<std::uint32_t> welded = FirstOfEqual(
        placed.size(), [&](std::size_t g) { return used[g] != 0; },
        [&](std::size_t g) { return PositionKey(placed[g]); });
    // Number the first of each position in order: count them per part, then give each part
    // its range of numbers; the others take the number of their first.
    const std::size_t parts = PartsFor(welded.size());
    std::vector<std::uint32_t> firsts(parts + 1, 0);
    ParallelFor(welded.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t count = 0;
        for (std::size_t g = begin; g < end; ++g) {
            count += welded[g] == g ? 1 : 0;
        }
        firsts[part + 1] = count;
    });
    for (std::size_t part = 0; part < parts; ++part) {
        firsts[part + 1] += firsts[part];
    }
    positions.resize(firsts[parts]);
    ParallelFor(welded.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t next = firsts[part];
        for (std::size_t g = begin; g < end; ++g) {
            if (welded[g] == g) {
                used[g] = 2;
                welded[g] = next;
                positions[next++] = placed[g];
            }
        }
    });
    ParallelFor(welded.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t g = begin; g < end; ++g) {
            if (used[g] == 1) {
                welded[g] = welded[welded[g]];
            }
        }
    });
    return welded;
}

// The connected pieces, each wound one way across its shared edges: for each triangle its piece,
// and whether it has to be turned to agree with the first triangle of its piece.
struct Pieces {
    std::vector<std::uint32_t> of_triangle;
    std::vector<std::uint8_t> flip;
    std::uint32_t count = 0;
};

Pieces WindPieces(const Adjacency& adjacency, std::size_t n) {
    Pieces pieces;
    pieces.flip.assign(n, 0);
    pieces.of_triangle.assign(n, kNone);
    std::vector<std::uint8_t>& flip = pieces.flip;
    std::vector<std::uint32_t>& piece = pieces.of_triangle;
    // A stack of the triangles still to visit. It holds each triangle at most once, and the
    // visit writes without branching: an edge without a neighbour, or a neighbour already
    // reached, leaves its values as they were and its slot on the stack is overwritten.
    std::vector<std::uint32_t> stack(n + 3);
    for (std::size_t start = 0; start < n; ++start) {
        if (piece[start] != kNone) {
            continue;
        }
        const std::uint32_t id = pieces.count++;
        piece[start] = id;
        stack[0] = static_cast<std::uint32_t>(start);
        std::size_t size = 1;
        while (size > 0) {
            const std::uint32_t t = stack[--size];
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t neighbour = adjacency.neighbour[3 * t + k];
                const std::uint32_t u = neighbour == kNone ? t : neighbour;
                const bool reached = piece[u] == kNone;
                piece[u] = reached ? id : piece[u];
                flip[u] = reached ? static_cast<std::uint8_t>(flip[t] ^ adjacency.same_direction[3 * t + k]) : flip[u];
                stack[size] = u;
                size += reached ? 1 : 0;
            }
        }
    }
    return pieces;
}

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

// Each piece's measure, over its triangles as WindPieces winds them.
std::vector<PieceMeasure> MeasurePieces(const std::vector<Vec3f>& positions, const std::vector<Tri>& triangles,
                                        const Adjacency& adjacency, const std::vector<Vec3f>& unit_faces,
                                        const std::vector<Vec3f>& normals, const Pieces& pieces) {
    const std::size_t n = triangles.size();
    const std::vector<std::uint8_t>& flip = pieces.flip;
    const auto add_triangle = [&](PieceMeasure& p, std::size_t t) {
        p.closed = p.closed && adjacency.border[3 * t] == 0 && adjacency.border[3 * t + 1] == 0 &&
                   adjacency.border[3 * t + 2] == 0;
        const Tri& tri = triangles[t];
        const Vec3d a = ToDouble(positions[tri[0]]);
        const Vec3d b = ToDouble(positions[tri[1]]);
        const Vec3d c = ToDouble(positions[tri[2]]);
        const double sign = flip[t] != 0 ? -1.0 : 1.0;
        const Vec3d face = Cross(b - a, c - a);
        const double area = 0.5 * Length(face);
        p.area += area;
        p.kept_area += flip[t] == 0 ? area : 0.0;
        p.centre_sum = p.centre_sum + (area / 3.0) * (a + b + c);
        p.face_sum = p.face_sum + sign * face;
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
        for (std::size_t t = 0; t < n; ++t) {
            add_triangle(measures[pieces.of_triangle[t]], t);
        }
    }
    return measures;
}

// Whether a piece faces inward as wound: a closed one by its enclosed volume; an open one by the
// file's normals when it has them, else by the volume about its centre, else (a flat sheet) as
// most of it was wound in the file.
bool FacesInward(const PieceMeasure& p, bool has_file_normals) {
    const Vec3d centre_of_piece = (1.0 / p.area) * p.centre_sum;
    const double volume = (p.origin_volume - Dot(centre_of_piece, p.face_sum)) / 6.0;
    const double extent = Length(p.high - p.low);
    if (!p.closed && has_file_normals && p.normal_vote != 0.0) {
        return p.normal_vote < 0.0;
    }
    if (p.closed || std::abs(volume) > 1e-4 * p.area * extent) {
        return volume < 0.0;
    }
    // Flat, or as much inward as outward: keep the winding most of it had in the file.
    return 2.0 * p.kept_area < p.area;
}

// The file's normals of a piece that point against its final winding, turned; the vote was taken
// before the piece was turned, and turning reverses it.
void TurnFileNormals(const std::vector<PieceMeasure>& measures, const Pieces& pieces, std::vector<Vec3f>& normals,
                     ImportSummary& summary) {
    std::vector<std::uint8_t> normals_turn(measures.size(), 0);
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const double vote = measures[i].turn ? -measures[i].normal_vote : measures[i].normal_vote;
        normals_turn[i] = vote < 0.0 ? 1 : 0;
        summary.pieces_with_normals_turned += normals_turn[i];
    }
    for (std::size_t c = 0; c < normals.size() && summary.pieces_with_normals_turned > 0; ++c) {
        if (normals_turn[pieces.of_triangle[c / 3]] != 0) {
            normals[c] = {-normals[c].x, -normals[c].y, -normals[c].z};
        }
    }
}

}  // namespace

Triangle TriangleAt(const ImportedMesh& mesh, std::size_t i) {
    Triangle triangle;
    for (std::size_t k = 0; k < 3; ++k) {
        triangle.vertices[k] = {mesh.normals[3 * i + k], mesh.positions[mesh.triangles[i][k]]};
    }
    return triangle;
}

TriangleList ToTriangleList(const ImportedMesh& mesh) {
    TriangleList triangles(mesh.triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        triangles[i] = TriangleAt(mesh, i);
    }
    return triangles;
}

namespace {

struct Box {
    Vec3d low{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    Vec3d high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};

void Widen(Box& box, Vec3d low, Vec3d high) {
    box.low = {std::min(box.low.x, low.x), std::min(box.low.y, low.y), std::min(box.low.z, low.z)};
    box.high = {std::max(box.high.x, high.x), std::max(box.high.y, high.y), std::max(box.high.z, high.z)};
}

// What the steps of an import hand on to each other, in the order they fill it.
struct Work {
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
    std::vector<Tri> triangles;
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
Totals ForEachUsed(const Work& work, Totals totals, const Visit& visit, const Merge& merge) {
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

// Read: the record checked, and each instance that draws triangles placed by its transform.
void Place(const SceneRecord& scene, const ImportOptions& options, Work& work, ImportSummary& summary) {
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
void MarkUsedVertices(const SceneRecord& scene, Work& work) {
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
void SurveyPlacedVertices(const ImportOptions& options, Work& work) {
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

// Fitted: the bounding box centred and its farthest point scaled to the radius. It is worked
// out before the weld, which compares the positions as they are written.
void Fit(const ImportOptions& options, Work& work, ImportSummary& summary) {
    if (!options.fit) {
        return;
    }
    work.centre = 0.5 * (work.box.low + work.box.high);
    const Vec3d centre = work.centre;
    // The largest squared distance, and its root once: the root keeps the order of its arguments.
    const double farthest = std::sqrt(ForEachUsed(
        work, 0.0,
        [&](const Placement& p, std::size_t v, double& far) {
            const Vec3d d = ApplyPoint(p, p.mesh->positions[v]) - centre;
            far = std::max(far, Dot(d, d));
        },
        [](double& into, double from) { into = std::max(into, from); }));
    if (!std::isfinite(farthest) || !Finite(centre)) {
        throw ImportError("the model's coordinates are too large to place");
    }
    work.scale = farthest > 0.0 ? options.radius / farthest : 1.0;
    summary.fitted = true;
    summary.scale = work.scale;
}

// Welded: every placed vertex, fitted and rounded to float, onto the one distinct position it
// lands on, numbered in the order the positions first occur.
void Weld(Work& work, ImportSummary& summary) {
    std::vector<Vec3f> placed(work.vertices_placed);
    std::vector<std::uint8_t> placed_used(work.vertices_placed, 0);
    const Vec3d centre = work.centre;
    const double scale = work.scale;
    const std::uint64_t too_large = ForEachUsed(
        work, std::uint64_t{0},
        [&](const Placement& p, std::size_t v, std::uint64_t& count) {
            const Vec3f q = ToFloat(scale * (ApplyPoint(p, p.mesh->positions[v]) - centre));
            placed[p.first_vertex + v] = q;
            placed_used[p.first_vertex + v] = 1;
            count += Finite(q) ? 0 : 1;
        },
        [](std::uint64_t& into, std::uint64_t from) { into += from; });
    if (too_large != 0) {
        throw ImportError("the model's coordinates do not fit in 32-bit floats (leave out --no-fit)");
    }
    work.welded = WeldPositions(placed, placed_used, work.positions);
    summary.corners = 3 * summary.triangles_read;
    summary.positions = work.positions.size();
}

// Whether the file's normals are kept: asked for (or left to the import) and every one usable.
void ChooseFileNormals(const ImportOptions& options, Work& work) {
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

// Triangles over the welded positions, wound as the file winds them (a mirroring instance
// reverses its triangles), with the placed vertex behind each corner for the file's normals.
void BuildTriangles(Work& work, const ImportSummary& summary) {
    work.triangles.resize(summary.triangles_read);
    work.corners.resize(work.keep_file_normals ? summary.corners : 0);
    std::size_t first_triangle = 0;
    for (const Placement& p : work.placements) {
        const auto& source = p.mesh->triangles;
        ParallelFor(source.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t a = p.first_vertex + source[i][0];
                std::size_t b = p.first_vertex + source[i][1];
                std::size_t c = p.first_vertex + source[i][2];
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

// Dropped: degenerate triangles and repeats of one.
void Drop(Work& work, ImportSummary& summary) { DropUndrawable(work.positions, work.triangles, work.corners, summary); }

// Simplified: down to --max-triangles, when the model has more; the simplified triangles have no
// normals of the file, and what the simplifier leaves undrawable is dropped again.
void Simplify(const ImportOptions& options, Work& work, ImportSummary& summary) {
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
    ImportSummary ignored;
    DropUndrawable(work.positions, work.triangles, work.corners, ignored);
}

// What is left must be something the program can draw and hold.
void CheckWhatIsLeft(const ImportOptions& options, const Work& work, const ImportSummary& summary) {
    if (work.triangles.empty()) {
        throw ImportError("the model has no triangles with area (" +
                          CountOf(summary.degenerate + summary.duplicates, "was", "were") + " degenerate or repeated)");
    }
    if (work.triangles.size() > options.triangle_limit) {
        throw ImportError("the model has " + CountOf(work.triangles.size(), "triangle", "triangles") +
                          ", more than the program can hold in a 32-bit process (" +
                          std::to_string(options.triangle_limit) + "); simplify it with --max-triangles N");
    }
}

// The file's normals per corner, turned as the placement turns them.
void PlaceFileNormals(Work& work) {
    if (!work.keep_file_normals) {
        return;
    }
    work.normals.resize(3 * work.triangles.size());
    ParallelFor(work.normals.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t c = begin; c < end; ++c) {
            const Placement& p = PlacementOf(work.placements, work.corners[c]);
            work.normals[c] = UnitFloat(ApplyNormal(p, p.mesh->normals[work.corners[c] - p.first_vertex]));
        }
    });
    std::vector<std::uint32_t>().swap(work.corners);
}

// Winding: each connected piece wound one way across its shared edges, then turned where it
// faces inward; the file's normals of a piece that point against its final winding turned too.
void Orient(Work& work, ImportSummary& summary) {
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
        TurnFileNormals(measures, pieces, work.normals, summary);
    }
    work.flip = std::move(pieces.flip);
}

// Normals: the file's, or made anew, flat or smooth, one per corner in the triangles' corner
// order, with the reason when they were made anew without being asked to be.
void MakeNormals(const ImportOptions& options, Work& work, ImportSummary& summary) {
    const std::size_t n = work.triangles.size();
    if (work.keep_file_normals) {
        summary.normals = NormalSource::file;
    } else if (options.normals == NormalSource::flat) {
        summary.normals = NormalSource::flat;
        work.normals.resize(3 * n);
        ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t t = begin; t < end; ++t) {
                const Vec3f f = work.unit_faces[t];
                const Vec3f face = work.flip[t] != 0 ? Vec3f{-f.x, -f.y, -f.z} : f;
                work.normals[3 * t] = work.normals[3 * t + 1] = work.normals[3 * t + 2] = face;
            }
        });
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

// The triangles that face inward turned, corners and normals together.
void TurnInward(Work& work) {
    ParallelFor(work.triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t t = begin; t < end; ++t) {
            if (work.flip[t] != 0) {
                std::swap(work.triangles[t][1], work.triangles[t][2]);
                std::swap(work.normals[3 * t + 1], work.normals[3 * t + 2]);
            }
        }
    });
}

// A triangle whose normals, summed, point against its face would shade as its back: it gets its
// face's normal. The test is the one `meshtool info` makes, on the stored floats in their order.
void MendNormalsAgainstFaces(Work& work, ImportSummary& summary) {
    std::vector<std::uint64_t> replaced(WorkerCount(), 0);
    ParallelFor(work.triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        for (std::size_t t = begin; t < end; ++t) {
            const Vec3d face = FaceCross(work.positions, work.triangles[t]);
            Vec3d sum;
            for (std::size_t k = 0; k < 3; ++k) {
                sum = sum + ToDouble(work.normals[3 * t + k]);
            }
            if (!(Dot(face, sum) > 0.0)) {
                ++replaced[part];
                work.normals[3 * t] = work.normals[3 * t + 1] = work.normals[3 * t + 2] = UnitFloat(face);
            }
        }
    });
    for (std::uint64_t count : replaced) {
        summary.triangles_with_normals_replaced += count;
    }
}

}  // namespace

// The steps in the order their results need each other; the summary's lines name them.
ImportResult ProcessScene(const SceneRecord& scene, const ImportOptions& options) {
    ImportResult result;
    ImportSummary& summary = result.summary;
    Work work;
    Place(scene, options, work, summary);
    MarkUsedVertices(scene, work);
    SurveyPlacedVertices(options, work);
    Fit(options, work, summary);
    Weld(work, summary);
    ChooseFileNormals(options, work);
    BuildTriangles(work, summary);
    Drop(work, summary);
    Simplify(options, work, summary);
    CheckWhatIsLeft(options, work, summary);
    PlaceFileNormals(work);
    Orient(work, summary);
    MakeNormals(options, work, summary);
    TurnInward(work);
    MendNormalsAgainstFaces(work, summary);
    summary.written = work.triangles.size();
    result.mesh = {std::move(work.positions), std::move(work.triangles), std::move(work.normals)};
    return result;
}

std::string FormatSummary(const ImportSummary& s, const ImportOptions& options) {
    std::ostringstream out;
    out << "read: " << CountOf(s.triangles_read, "triangle", "triangles") << ' '
        << (s.read_from.empty() ? "in " + CountOf(s.meshes, "mesh", "meshes") : s.read_from);
    if (s.points_and_lines > 0) {
        out << ", " << s.points_and_lines << " points and lines ignored";
    }
    out << '\n';
    if (!s.pose.empty()) {
        out << s.pose << '\n';
    }
    out << "dropped: " << s.degenerate << " degenerate, " << s.duplicates << " repeated\n";
    out << "welded: " << s.corners << " corners onto " << CountOf(s.positions, "position", "positions") << '\n';
    if (s.simplified_from > 0) {
        out << "simplified: " << s.simplified_from << " to " << CountOf(s.written, "triangle", "triangles") << '\n';
    }
    out << "normals: ";
    switch (s.normals) {
        case NormalSource::file:
            out << "the file's own";
            if (s.pieces_with_normals_turned > 0) {
                out << ", turned in " << CountOf(s.pieces_with_normals_turned, "piece", "pieces")
                    << " to match the winding";
            }
            break;
        case NormalSource::smooth:
            out << "made anew, smooth";
            if (options.crease_degrees < 180.0) {
                out << " up to a crease of " << options.crease_degrees << " degrees";
            }
            break;
        case NormalSource::flat:
            out << "made anew, flat";
            break;
        case NormalSource::automatic:
            break;
    }
    if (!s.normals_reason.empty()) {
        out << " (" << s.normals_reason << ")";
    }
    if (s.triangles_with_normals_replaced > 0) {
        out << ", " << CountOf(s.triangles_with_normals_replaced, "triangle", "triangles")
            << " pointing against their face given the face's normal";
    }
    out << '\n';
    out << "winding: " << CountOf(s.pieces, "piece", "pieces");
    if (s.open_pieces > 0) {
        out << " (" << s.open_pieces << " open)";
    }
    if (s.triangles_turned == 0) {
        out << ", already counter-clockwise seen from outside\n";
    } else {
        out << ", " << CountOf(s.triangles_turned, "triangle", "triangles") << " in "
            << CountOf(s.pieces_turned, "piece", "pieces") << " turned to be counter-clockwise seen from outside\n";
    }
    if (s.fitted) {
        out << "fitted: centred and scaled by " << s.scale << " to a bounding radius of " << options.radius << '\n';
    } else {
        out << "fitted: no, coordinates kept (--no-fit)\n";
    }
    out << "written: " << CountOf(s.written, "triangle", "triangles") << ", "
        << BytesNeeded(static_cast<std::int32_t>(s.written)) << " bytes\n";
    return out.str();
}

}  // namespace meshtool
