// Simplifying closed shapes with --max-triangles: they come out closed and wound one way, within
// the count asked for, and the summary says when a closed piece could not be kept closed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/import/drawn_check.h"
#include "tools/meshtool/import/imported_mesh.h"
#include "tools/meshtool/import/pipeline.h"
#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/shapes.h"
#include "tools/meshtool/support/text.h"

namespace {

using meshtool::ImportOptions;
using meshtool::ImportResult;
using meshtool::Vec3f;

// A shape as a scene's meshes hold it: float positions, triangles over them.
struct ShapeScene {
    std::vector<Vec3f> positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

ShapeScene FromShape(const meshtool::ShapeMesh& shape) {
    ShapeScene scene;
    for (const meshtool::ShapeVertex& v : shape.vertices) {
        scene.positions.push_back(
            {static_cast<float>(v.position.x), static_cast<float>(v.position.y), static_cast<float>(v.position.z)});
    }
    scene.triangles = shape.triangles;
    return scene;
}

// Dense enough that the collapses down to a few thousand triangles fold parts of the surface
// onto itself: long thin triangles round the sphere's poles, many rings of the torus and knot.
// The dense sphere, a million triangles, also has a tetrahedron pinched off its surface.
const ShapeScene& Shape(const std::string& name) {
    static std::map<std::string, ShapeScene> made;
    auto found = made.find(name);
    if (found == made.end()) {
        meshtool::ShapeMesh shape;
        if (name == "sphere") {
            shape = meshtool::MakeSphere({.segments = 512, .rings = 256});
        } else if (name == "dense_sphere") {
            shape = meshtool::MakeSphere({.segments = 1024, .rings = 512});
        } else if (name == "torus") {
            shape = meshtool::MakeTorus({.segments = 512, .sides = 128});
        } else {
            shape = meshtool::MakeKnot({.segments = 2048, .sides = 64});
        }
        found = made.emplace(name, FromShape(shape)).first;
    }
    return found->second;
}

ImportResult Simplified(const std::vector<const ShapeScene*>& shapes, std::uint32_t max_triangles) {
    meshtool::SceneRecord record;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        record.meshes.push_back({shapes[i]->positions, {}, shapes[i]->triangles});
        meshtool::SceneInstance instance{.mesh = static_cast<std::uint32_t>(i)};
        instance.transform[3] = 3.0 * static_cast<double>(i);  // side by side along x
        record.instances.push_back(instance);
    }
    ImportOptions options;
    options.max_triangles = max_triangles;
    return meshtool::ProcessScene(record, options);
}

struct ClosedCase {
    const char* shape;
    std::uint32_t max_triangles;
};

class SimplifyClosed : public testing::TestWithParam<ClosedCase> {};

TEST_P(SimplifyClosed, StaysClosedAndWoundWithinTheCount) {
    const ClosedCase& c = GetParam();
    const ImportResult r = Simplified({&Shape(c.shape)}, c.max_triangles);
    const std::size_t written = r.mesh.triangles.size();
    EXPECT_LE(written, c.max_triangles);
    EXPECT_GE(written, c.max_triangles * 9 / 10) << "simplified much further than asked";
    meshtool_test::ExpectDrawsClosedAndOutward(meshtool::ToTriangleList(r.mesh));
    EXPECT_EQ(r.summary.pieces, 1u);
    EXPECT_EQ(r.summary.closed_pieces_opened, 0u);
    EXPECT_EQ(meshtool::FormatSummary(r.summary, ImportOptions{}).find("no longer closed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SimplifyClosed,
                         testing::Values(ClosedCase{"sphere", 20000}, ClosedCase{"sphere", 10000},
                                         ClosedCase{"sphere", 5000}, ClosedCase{"torus", 20000},
                                         ClosedCase{"torus", 10000}, ClosedCase{"knot", 20000},
                                         ClosedCase{"knot", 10000}, ClosedCase{"knot", 500},
                                         ClosedCase{"dense_sphere", 18000}),
                         [](const testing::TestParamInfo<ClosedCase>& info) {
                             return std::string(info.param.shape) + "_" + std::to_string(info.param.max_triangles);
                         });

// An open piece beside a closed one: its border stays open and is no closed piece opened.
TEST(Simplify, LeavesAnOpenPieceOpenAndTheClosedOneClosed) {
    ShapeScene open = Shape("sphere");
    open.triangles.resize(open.triangles.size() - 512);  // the last ring round the south pole
    const ImportResult r = Simplified({&Shape("sphere"), &open}, 20000);
    EXPECT_LE(r.mesh.triangles.size(), 20000u);
    EXPECT_EQ(r.summary.pieces, 2u);
    EXPECT_EQ(r.summary.open_pieces, 1u);
    EXPECT_EQ(r.summary.closed_pieces_opened, 0u);
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(meshtool::ToTriangleList(r.mesh));
    EXPECT_EQ(stats.overshared_edges, 0u);
    EXPECT_GT(stats.open_edges, 0u);
}

// Two hundred small closed pieces cannot all stay closed in 40 triangles: the summary says how
// many did not, with the edges the written model has open or overshared.
TEST(Simplify, SaysWhenClosedPiecesCouldNotStayClosed) {
    const ShapeScene small = FromShape(meshtool::MakeSphere({.segments = 4, .rings = 3}));
    const ImportResult r = Simplified(std::vector<const ShapeScene*>(200, &small), 40);
    EXPECT_LE(r.mesh.triangles.size(), 40u);
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(meshtool::ToTriangleList(r.mesh));
    ASSERT_FALSE(stats.Closed());
    EXPECT_GT(r.summary.closed_pieces_opened, 0u);
    EXPECT_EQ(r.summary.opened_open_edges, stats.open_edges);
    EXPECT_EQ(r.summary.opened_overshared_edges, stats.overshared_edges);
    const std::string line = "simplified: 3200 to " +
                             meshtool::CountOf(r.mesh.triangles.size(), "triangle", "triangles") + "; " +
                             std::to_string(r.summary.closed_pieces_opened) + " closed pieces are no longer closed (";
    EXPECT_NE(meshtool::FormatSummary(r.summary, ImportOptions{}).find(line), std::string::npos)
        << meshtool::FormatSummary(r.summary, ImportOptions{});
}

}  // namespace
