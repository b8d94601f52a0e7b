// The check the import tests make of a model they imported: closed, wound outward, with unit
// normals pointing the way their faces do, and nothing degenerate.
#pragma once

#include <gtest/gtest.h>

#include "tools/meshtool/mesh/analysis.h"

namespace meshtool_test {

inline void ExpectDrawsClosedAndOutward(const meshtool::TriangleList& triangles) {
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(triangles);
    EXPECT_TRUE(stats.Closed()) << stats.open_edges << " open, " << stats.overshared_edges << " overshared";
    EXPECT_TRUE(stats.ConsistentlyWound()) << stats.misdirected_edges << " misdirected edges";
    EXPECT_GT(stats.signed_volume, 0.0) << "wound clockwise seen from outside";
    EXPECT_EQ(stats.normals_not_unit, 0u);
    EXPECT_EQ(stats.normals_against_winding, 0u);
    EXPECT_EQ(stats.degenerate_triangles, 0u);
}

}  // namespace meshtool_test
