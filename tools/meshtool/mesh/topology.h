// How the triangles of a mesh hang together: the triangles around each vertex, the edges with the
// triangles that use them, each triangle's neighbours, and the connected pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/meshtool/mesh/indexed_triangles.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {

// The triangles around each vertex, in triangle order: around[offsets[v]] to around[offsets[v + 1]].
// A triangle with two corners at one vertex is listed there twice.
struct VertexTriangles {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> around;
};

VertexTriangles TrianglesAroundVertices(std::size_t vertex_count, const std::vector<IndexedTriangle>& triangles);

// One triangle's use of an edge: the edge's other vertex, the triangle's slot for it (3 * triangle
// + k for edge k, which runs from corner k to corner k + 1), and whether it runs from the edge's
// lower vertex to its other one.
struct EdgeUse {
    std::uint32_t other;
    std::uint32_t slot;
    bool forward;
};

// Every edge once, from its lower vertex, with all its uses: visit(uses, part) on the threads of
// a pass split over the vertices, `part` numbering the thread's range. An edge from a vertex to
// itself (of a triangle with two corners at one vertex) is one too, used forward.
template <typename Visit>
void ForEachEdge(const VertexTriangles& vertices, const std::vector<IndexedTriangle>& triangles, const Visit& visit) {
    ParallelFor(vertices.offsets.size() - 1, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::vector<EdgeUse> uses;
        for (std::size_t vertex = begin; vertex < end; ++vertex) {
            const auto v = static_cast<std::uint32_t>(vertex);
            uses.clear();
            for (std::uint32_t i = vertices.offsets[v]; i < vertices.offsets[v + 1]; ++i) {
                const std::uint32_t t = vertices.around[i];
                if (i > vertices.offsets[v] && vertices.around[i - 1] == t) {
                    continue;  // listed again for its second corner at v: both are taken below
                }
                const IndexedTriangle& tri = triangles[t];
                for (std::uint32_t k = 0; k < 3; ++k) {
                    if (tri[k] != v) {
                        continue;
                    }
                    const std::uint32_t next = tri[(k + 1) % 3];
                    const std::uint32_t previous = tri[(k + 2) % 3];
                    if (next >= v) {
                        uses.push_back({next, 3 * t + k, true});
                    }
                    if (previous > v) {
                        uses.push_back({previous, 3 * t + (k + 2) % 3, false});
                    }
                }
            }
            std::sort(uses.begin(), uses.end(), [](const EdgeUse& a, const EdgeUse& b) { return a.other < b.other; });
            for (std::size_t first = 0; first < uses.size();) {
                std::size_t last = first + 1;
                while (last < uses.size() && uses[last].other == uses[first].other) {
                    ++last;
                }
                visit(std::span<const EdgeUse>(uses.data() + first, last - first), part);
                first = last;
            }
        }
    });
}

// Each triangle's neighbours across its three edges (edge k runs from corner k to corner k + 1):
// the triangle sharing the edge when exactly two triangles use it, else kNone.
struct Adjacency {
    std::vector<std::uint32_t> neighbour;      // 3 per triangle
    std::vector<std::uint8_t> same_direction;  // 3 per triangle: both use the edge the same way round
    std::vector<std::uint8_t> border;          // 3 per triangle: the edge is open or shared by more than two
};

Adjacency FindNeighbours(const VertexTriangles& vertices, const std::vector<IndexedTriangle>& triangles);

// The root of i's set in a union-find forest, halving the path on the way.
inline std::uint32_t FindRoot(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The pieces the triangles join their vertices into, a shared corner alone being enough: for each
// vertex the lowest-numbered vertex of its piece, which stands for the piece.
std::vector<std::uint32_t> VertexPieces(std::size_t vertex_count, const std::vector<IndexedTriangle>& triangles);

// The connected pieces, each wound one way across its shared edges: for each triangle its piece,
// and whether it has to be turned to agree with the first triangle of its piece.
struct Pieces {
    std::vector<std::uint32_t> of_triangle;
    std::vector<std::uint8_t> flip;
    std::uint32_t count = 0;
};

Pieces WindPieces(const Adjacency& adjacency, std::size_t n);

}  // namespace meshtool
