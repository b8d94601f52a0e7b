// How triangles hang together: neighbours across shared edges, edges used by more than two, and
// the pieces wound one way.
#include "tools/meshtool/mesh/topology.h"

#include <gtest/gtest.h>

namespace {

using meshtool::IndexedTriangle;
using meshtool::kNone;

struct Topology {
    meshtool::Adjacency adjacency;
    meshtool::Pieces pieces;
};

Topology Of(std::size_t vertex_count, const std::vector<IndexedTriangle>& triangles) {
    const meshtool::VertexTriangles around = meshtool::TrianglesAroundVertices(vertex_count, triangles);
    Topology t;
    t.adjacency = meshtool::FindNeighbours(around, triangles);
    t.pieces = meshtool::WindPieces(t.adjacency, triangles.size());
    return t;
}

TEST(Topology, TwoTrianglesOnAnEdgeAreNeighboursAndWoundAlike) {
    // Edge 0 of both runs between vertices 0 and 1: opposite ways, then the same way.
    for (const bool same_way : {false, true}) {
        const std::vector<IndexedTriangle> triangles = {{0, 1, 2},
                                                        same_way ? IndexedTriangle{0, 1, 3} : IndexedTriangle{1, 0, 3}};
        const Topology t = Of(4, triangles);
        EXPECT_EQ(t.adjacency.neighbour[0], 1u);
        EXPECT_EQ(t.adjacency.neighbour[3], 0u);
        EXPECT_EQ(t.adjacency.same_direction[0], same_way ? 1 : 0);
        EXPECT_EQ(t.adjacency.border[0] + t.adjacency.border[3], 0);
        for (std::size_t slot : {1, 2, 4, 5}) {
            EXPECT_EQ(t.adjacency.neighbour[slot], kNone) << slot;
            EXPECT_EQ(t.adjacency.border[slot], 1) << slot;
        }
        EXPECT_EQ(t.pieces.count, 1u);
        EXPECT_EQ(t.pieces.flip[1], same_way ? 1 : 0);
    }
}

TEST(Topology, AnEdgeOfThreeTrianglesJoinsNone) {
    const Topology t = Of(6, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {3, 5, 1}});
    for (std::size_t slot : {0, 3, 6}) {
        EXPECT_EQ(t.adjacency.neighbour[slot], kNone) << slot;
        EXPECT_EQ(t.adjacency.border[slot], 1) << slot;
    }
    // Triangles 1 and 3 still share the edge from 3 to 1, so three pieces are left.
    EXPECT_EQ(t.pieces.count, 3u);
    EXPECT_EQ(t.pieces.of_triangle[1], t.pieces.of_triangle[3]);
}

}  // namespace
