// The triangles around each vertex, the neighbours across each edge and the connected pieces.
#include "tools/meshtool/mesh/topology.h"

#include <atomic>
#include <numeric>

namespace meshtool {

VertexTriangles TrianglesAroundVertices(std::size_t vertex_count, const std::vector<IndexedTriangle>& triangles) {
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

Adjacency FindNeighbours(const VertexTriangles& vertices, const std::vector<IndexedTriangle>& triangles) {
    Adjacency adjacency;
    adjacency.neighbour.assign(3 * triangles.size(), kNone);
    adjacency.same_direction.assign(3 * triangles.size(), 0);
    adjacency.border.assign(3 * triangles.size(), 0);
    // Each edge's slots are written by the one pass that handles its lower vertex.
    ForEachEdge(vertices, triangles, [&](std::span<const EdgeUse> uses, std::size_t) {
        if (uses.size() == 2) {
            const EdgeUse& a = uses[0];
            const EdgeUse& b = uses[1];
            adjacency.neighbour[a.slot] = b.slot / 3;
            adjacency.neighbour[b.slot] = a.slot / 3;
            adjacency.same_direction[a.slot] = adjacency.same_direction[b.slot] = a.forward == b.forward;
        } else {
            for (const EdgeUse& use : uses) {
                adjacency.border[use.slot] = 1;
            }
        }
    });
    return adjacency;
}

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

std::vector<std::uint32_t> VertexPieces(std::size_t vertex_count, const std::vector<IndexedTriangle>& triangles) {
    std::vector<std::uint32_t> parent(vertex_count);
    std::iota(parent.begin(), parent.end(), 0u);
    for (const IndexedTriangle& t : triangles) {
        for (std::uint32_t k = 1; k < 3; ++k) {
            const std::uint32_t a = FindRoot(parent, t[0]);
            const std::uint32_t b = FindRoot(parent, t[k]);
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        parent[v] = FindRoot(parent, v);
    }
    return parent;
}

}  // namespace meshtool
