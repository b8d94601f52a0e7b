// Simplified: down to --max-triangles, by the mesh optimisation library, with what its collapses
// fold onto itself mended so that closed pieces stay closed.
#include "tools/meshtool/import/steps.h"

#include <meshoptimizer.h>

#include <atomic>

#include "tools/meshtool/mesh/undrawable.h"
#include "tools/meshtool/mesh/weld.h"

namespace meshtool {
namespace {

using Triangles = std::vector<IndexedTriangle>;

// The most triangles round a vertex that the mending takes away.
constexpr std::uint32_t kLargestPocketRing = 16;
// Simplifying again when mending left fewer triangles than asked for by more than a twentieth,
// at most this often in all.
constexpr std::size_t kShortfallAllowed = 20;
constexpr int kAttempts = 5;

// The library's edge collapses, down to `target` triangles or as far as the shape lets them go.
Triangles Collapse(const std::vector<Vec3f>& positions, const Triangles& triangles, std::size_t target) {
    static_assert(sizeof(Vec3f) == 3 * sizeof(float) && sizeof(IndexedTriangle) == 3 * sizeof(std::uint32_t));
    Triangles simplified(triangles.size());
    // An error bound of 1 (the whole model's extent) lets the simplifier go as far as the count
    // asks; it still removes the edges whose loss changes the shape least first, and keeps the
    // open borders, so the outline stays.
    const std::size_t count = meshopt_simplify(reinterpret_cast<unsigned int*>(simplified.data()),
                                               reinterpret_cast<const unsigned int*>(triangles.data()),
                                               3 * triangles.size(), reinterpret_cast<const float*>(positions.data()),
                                               positions.size(), sizeof(Vec3f), 3 * target, 1.0f, 0, nullptr);
    simplified.resize(count / 3);
    simplified.shrink_to_fit();  // the next try's buffer is as large as the model
    return simplified;
}

// Nearby vertices merged, for a model whose topology stops the collapses (many small pieces, for
// instance); this keeps no piece closed.
Triangles MergeNearby(const std::vector<Vec3f>& positions, const Triangles& triangles, std::size_t target) {
    Triangles coarse(triangles.size());
    const std::size_t count = meshopt_simplifySloppy(
        reinterpret_cast<unsigned int*>(coarse.data()), reinterpret_cast<const unsigned int*>(triangles.data()),
        3 * triangles.size(), reinterpret_cast<const float*>(positions.data()), positions.size(), sizeof(Vec3f),
        3 * target, 1.0f, nullptr);
    coarse.resize(count / 3);
    coarse.shrink_to_fit();
    return coarse;
}

// The edges of the pieces `watched` (by their root vertex, all pieces when empty) that are not
// shared by exactly two triangles, and the pieces that have one.
struct EdgeFaults {
    std::vector<std::uint8_t> of_piece;           // by root vertex
    std::uint64_t open = 0;                       // used by one triangle
    std::uint64_t overshared = 0;                 // used by more than two
    std::vector<std::uint32_t> overshared_slots;  // one use of each overshared edge
};

EdgeFaults FindEdgeFaults(std::size_t vertex_count, const Triangles& triangles, const std::vector<std::uint32_t>& piece,
                          const std::vector<std::uint8_t>& watched) {
    EdgeFaults faults;
    faults.of_piece.assign(vertex_count, 0);
    const VertexTriangles around = TrianglesAroundVertices(vertex_count, triangles);
    std::vector<std::uint64_t> open(WorkerCount(), 0);
    std::vector<std::uint64_t> overshared(WorkerCount(), 0);
    std::vector<std::vector<std::uint32_t>> slots(WorkerCount());
    ForEachEdge(around, triangles, [&](std::span<const EdgeUse> uses, std::size_t part) {
        if (uses.size() == 2) {
            return;
        }
        const std::uint32_t root = piece[triangles[uses[0].slot / 3][0]];
        if (!watched.empty() && watched[root] == 0) {
            return;
        }
        std::atomic_ref<std::uint8_t>(faults.of_piece[root]).store(1, std::memory_order_relaxed);
        if (uses.size() == 1) {
            ++open[part];
        } else {
            ++overshared[part];
            slots[part].push_back(uses[0].slot);
        }
    });
    for (std::size_t part = 0; part < WorkerCount(); ++part) {
        faults.open += open[part];
        faults.overshared += overshared[part];
        faults.overshared_slots.insert(faults.overshared_slots.end(), slots[part].begin(), slots[part].end());
    }
    return faults;
}

// Drops both triangles of every pair over the same three vertices: such a pair is a fin, folded
// flat onto itself, and dropping one of them alone would open its piece. A closed piece folded
// flat all over goes with them, as simplified away; an open one that is nothing but fins, or a
// model that would lose every triangle, is left as it is (the later drop of repeats keeps one of
// each pair).
void DropFins(Triangles& triangles, const std::vector<std::uint32_t>& piece, const std::vector<std::uint8_t>& closed) {
    const std::vector<std::uint32_t> first = FirstOfEqual(
        triangles.size(), [](std::size_t) { return true; }, [&](std::size_t i) { return TriangleKey(triangles[i]); });
    // Each triangle repeating an earlier one cancels the one left standing before it.
    std::vector<std::uint32_t> standing(triangles.size(), kNone);
    std::vector<std::uint8_t> drop(triangles.size(), 0);
    bool dropped = false;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (first[i] == kNone || first[i] == i) {
            continue;
        }
        std::uint32_t& other = standing[first[i]];
        if (other == kNone) {
            other = drop[first[i]] == 0 ? first[i] : kNone;
        }
        if (other != kNone) {
            drop[other] = drop[i] = 1;
            other = kNone;
            dropped = true;
        } else {
            other = static_cast<std::uint32_t>(i);
        }
    }
    if (!dropped) {
        return;
    }
    std::vector<std::uint8_t> keeps_some(closed);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (drop[i] == 0) {
            keeps_some[piece[triangles[i][0]]] = 1;
        }
    }
    const auto stays = [&](std::size_t i) { return drop[i] == 0 || keeps_some[piece[triangles[i][0]]] == 0; };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        kept += stays(i) ? 1 : 0;
    }
    if (kept == 0) {
        return;
    }
    kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (stays(i)) {
            triangles[kept++] = triangles[i];
        }
    }
    triangles.resize(kept);
}

// The other corners of v's triangles in the order they run round v, when those triangles make a
// disk about v: each triangle's side away from v, in its winding, follows the one before, once
// round a loop. Empty when they do not.
std::vector<std::uint32_t> RingAround(const Triangles& triangles, const VertexTriangles& around, std::uint32_t v) {
    const std::uint32_t begin = around.offsets[v];
    const std::uint32_t count = around.offsets[v + 1] - begin;
    std::vector<std::uint32_t> ring;
    if (count < 3 || count > kLargestPocketRing) {
        return ring;
    }
    std::uint32_t from[kLargestPocketRing];
    std::uint32_t to[kLargestPocketRing];
    for (std::uint32_t k = 0; k < count; ++k) {
        const IndexedTriangle& t = triangles[around.around[begin + k]];
        const std::uint32_t c = CornerAt(t, v);
        from[k] = t[(c + 1) % 3];
        to[k] = t[(c + 2) % 3];
        if (from[k] == v || to[k] == v) {
            return ring;
        }
    }
    ring.push_back(from[0]);
    for (std::uint32_t next = to[0]; ring.size() < count && next != ring[0];) {
        const std::uint32_t* found = std::find(from, from + count, next);
        if (found == from + count || std::find(ring.begin(), ring.end(), next) != ring.end()) {
            return {};
        }
        ring.push_back(next);
        next = to[found - from];
    }
    if (ring.size() != count || to[std::find(from, from + count, ring.back()) - from] != ring[0]) {
        return {};
    }
    return ring;
}

// True when some triangle around a has b as a corner.
bool Joined(const Triangles& triangles, const VertexTriangles& around, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t i = around.offsets[a]; i < around.offsets[a + 1]; ++i) {
        const IndexedTriangle& t = triangles[around.around[i]];
        if (t[0] == b || t[1] == b || t[2] == b) {
            return true;
        }
    }
    return false;
}

// Takes away the vertices next to an edge shared by more than two triangles whose triangles make
// a disk about them, filling each disk with a fan from one of its ring's corners that no edge
// joins yet to the ring's others: every other edge stays shared as often as before, so pockets
// the collapses left standing on a surface shrink until they fold flat and drop as fins.
bool RemovePocketVertices(Triangles& triangles, std::size_t vertex_count, const EdgeFaults& faults) {
    const VertexTriangles around = TrianglesAroundVertices(vertex_count, triangles);
    // A vertex whose triangles change in this pass, or next to one: the lists around it are old.
    std::vector<std::uint8_t> touched(vertex_count, 0);
    std::vector<std::uint8_t> removed(triangles.size(), 0);
    Triangles fill;
    for (const std::uint32_t slot : faults.overshared_slots) {
        const std::uint32_t edge_end = triangles[slot / 3][slot % 3];
        const std::uint32_t other_end = triangles[slot / 3][(slot + 1) % 3];
        for (std::uint32_t i = around.offsets[edge_end]; i < around.offsets[edge_end + 1]; ++i) {
            const IndexedTriangle& on_edge = triangles[around.around[i]];
            if (std::find(on_edge.begin(), on_edge.end(), other_end) == on_edge.end()) {
                continue;
            }
            for (const std::uint32_t v : on_edge) {
                if (touched[v] != 0) {
                    continue;
                }
                const std::vector<std::uint32_t> ring = RingAround(triangles, around, v);
                if (ring.empty() ||
                    std::any_of(ring.begin(), ring.end(), [&](std::uint32_t r) { return touched[r] != 0; })) {
                    continue;
                }
                const std::size_t n = ring.size();
                std::size_t apex = 0;
                for (; apex < n; ++apex) {
                    bool free = true;
                    for (std::size_t j = 2; j + 1 < n && free; ++j) {
                        free = !Joined(triangles, around, ring[apex], ring[(apex + j) % n]);
                    }
                    if (free) {
                        break;
                    }
                }
                if (apex == n) {
                    continue;
                }
                for (std::size_t j = 1; j + 1 < n; ++j) {
                    fill.push_back({ring[apex], ring[(apex + j) % n], ring[(apex + j + 1) % n]});
                }
                for (std::uint32_t k = around.offsets[v]; k < around.offsets[v + 1]; ++k) {
                    removed[around.around[k]] = 1;
                }
                touched[v] = 1;
                for (const std::uint32_t r : ring) {
                    touched[r] = 1;
                }
            }
        }
    }
    if (fill.empty()) {
        return false;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (removed[i] == 0) {
            triangles[kept++] = triangles[i];
        }
    }
    triangles.resize(kept);
    triangles.insert(triangles.end(), fill.begin(), fill.end());
    return true;
}

// Drops each closed piece of four triangles, a tetrahedron, that hangs by a corner from a larger
// piece: the collapses pinched it off the surface, where it would show as a speck.
void DropPinchedTetrahedra(Triangles& triangles, std::size_t vertex_count) {
    const VertexTriangles around = TrianglesAroundVertices(vertex_count, triangles);
    const Adjacency adjacency = FindNeighbours(around, triangles);
    const Pieces pieces = WindPieces(adjacency, triangles.size());
    std::vector<std::uint32_t> size(pieces.count, 0);
    std::vector<std::uint8_t> open(pieces.count, 0);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const std::uint32_t p = pieces.of_triangle[i];
        ++size[p];
        for (std::size_t k = 0; k < 3; ++k) {
            open[p] |= static_cast<std::uint8_t>(adjacency.neighbour[3 * i + k] == kNone);
        }
    }
    std::vector<std::uint8_t> pinched(pieces.count, 0);
    bool any = false;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const std::uint32_t p = pieces.of_triangle[i];
        if (size[p] != 4 || open[p] != 0) {
            continue;
        }
        for (const std::uint32_t v : triangles[i]) {
            for (std::uint32_t j = around.offsets[v]; j < around.offsets[v + 1]; ++j) {
                if (size[pieces.of_triangle[around.around[j]]] > 4) {
                    pinched[p] = 1;
                    any = true;
                }
            }
        }
    }
    if (!any) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (pinched[pieces.of_triangle[i]] == 0) {
            triangles[kept++] = triangles[i];
        }
    }
    triangles.resize(kept);
}

// The collapses down to `ask` triangles, then what they fold onto itself mended. A piece whose
// edges shared by more than two triangles the mending cannot rid it of is kept as the collapses
// left it: taking its vertices away would only lose triangles.
Triangles CollapseAndMend(const std::vector<Vec3f>& positions, const Triangles& input,
                          const std::vector<std::uint32_t>& piece, const std::vector<std::uint8_t>& closed,
                          std::size_t ask) {
    Triangles collapsed = Collapse(positions, input, ask);
    if (collapsed.size() > ask) {
        collapsed = MergeNearby(positions, collapsed, ask);
    }
    DropFins(collapsed, piece, closed);
    EdgeFaults faults = FindEdgeFaults(positions.size(), collapsed, piece, {});
    if (faults.overshared == 0) {
        DropPinchedTetrahedra(collapsed, positions.size());
        return collapsed;
    }
    Triangles mended = collapsed;
    while (faults.overshared > 0 && RemovePocketVertices(mended, positions.size(), faults)) {
        DropFins(mended, piece, closed);
        faults = FindEdgeFaults(positions.size(), mended, piece, {});
    }
    if (faults.overshared > 0) {
        std::vector<std::uint8_t> stuck(positions.size(), 0);
        for (const std::uint32_t slot : faults.overshared_slots) {
            stuck[piece[mended[slot / 3][0]]] = 1;
        }
        std::erase_if(mended, [&](const IndexedTriangle& t) { return stuck[piece[t[0]]] != 0; });
        for (const IndexedTriangle& t : collapsed) {
            if (stuck[piece[t[0]]] != 0) {
                mended.push_back(t);
            }
        }
    }
    DropPinchedTetrahedra(mended, positions.size());
    return mended;
}

}  // namespace

// Simplified: down to --max-triangles, when the model has more; the simplified triangles have no
// normals of the file, and what the simplifier leaves undrawable is dropped again. Where the
// collapses fold the surface onto itself it is mended, and the summary counts the pieces that were
// closed and are still not.
void Simplify(const ImportOptions& options, ImportWork& work, ImportSummary& summary) {
    if (options.max_triangles == 0 || work.triangles.size() <= options.max_triangles) {
        return;
    }
    if (options.normals == NormalSource::file) {
        throw ImportError("--normals file: simplified triangles have no normals in the file");
    }
    summary.simplified_from = work.triangles.size();
    const std::size_t vertex_count = work.positions.size();
    // The collapses keep every triangle in the piece its vertices came from.
    const std::vector<std::uint32_t> piece = VertexPieces(vertex_count, work.triangles);
    std::vector<std::uint8_t> closed = FindEdgeFaults(vertex_count, work.triangles, piece, {}).of_piece;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        closed[v] = piece[v] == v && closed[v] == 0 ? 1 : 0;
    }
    // Mending drops triangles. When it drops many, or leaves a closed piece open, the collapses
    // are asked for as many more, and when that overshoots, for a count between the last two
    // asked for; the result kept opens the fewest closed pieces, and of those has the most triangles.
    Triangles triangles;
    std::size_t opened = 0;
    std::size_t fits = 0;        // the largest count asked for whose result fits
    std::size_t overshoots = 0;  // the smallest count asked for whose result does not, or 0
    std::size_t ask = options.max_triangles;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Triangles mended = CollapseAndMend(work.positions, work.triangles, piece, closed, ask);
        if (mended.size() > options.max_triangles) {
            overshoots = ask;
        } else {
            fits = ask;
            const EdgeFaults faults = FindEdgeFaults(vertex_count, mended, piece, closed);
            const auto mended_opened =
                static_cast<std::size_t>(std::count(faults.of_piece.begin(), faults.of_piece.end(), 1));
            if (attempt == 0 || mended_opened < opened ||
                (mended_opened == opened && mended.size() > triangles.size())) {
                triangles = std::move(mended);
                opened = mended_opened;
            }
        }
        const std::size_t short_by = options.max_triangles - triangles.size();
        if ((opened == 0 && short_by * kShortfallAllowed <= options.max_triangles) || fits >= work.triangles.size()) {
            break;
        }
        ask = overshoots == 0 ? fits + std::max<std::size_t>(short_by, 1) : fits + (overshoots - fits) / 2;
        if (ask == fits) {
            break;
        }
    }
    work.triangles = std::move(triangles);
    work.keep_file_normals = false;
    std::vector<std::uint32_t>().swap(work.corners);
    DropUndrawable(work.positions, work.triangles, work.corners);
    const EdgeFaults faults = FindEdgeFaults(vertex_count, work.triangles, piece, closed);
    summary.closed_pieces_opened =
        static_cast<std::uint64_t>(std::count(faults.of_piece.begin(), faults.of_piece.end(), 1));
    summary.opened_open_edges = faults.open;
    summary.opened_overshared_edges = faults.overshared;
}

}  // namespace meshtool
