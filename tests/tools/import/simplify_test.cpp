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

// An open piece beside a closed one: the collapses leave it open but fold nothing onto itself,
// and the closed one stays closed.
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

// Small tori side by side, 144 triangles each.
const ShapeScene& SmallTorus() {
    static const ShapeScene torus = FromShape(meshtool::MakeTorus({.segments = 12, .sides = 6}));
    return torus;
}

// Mending the first result leaves far fewer triangles than asked for (8 of 100): the collapses
// are asked for more until it comes close.
TEST(Simplify, AsksForMoreWhenMendingLeavesFarFewer) {
    const ImportResult r = Simplified(std::vector<const ShapeScene*>(30, &SmallTorus()), 100);
    EXPECT_LE(r.mesh.triangles.size(), 100u);
    EXPECT_GE(r.mesh.triangles.size(), 95u);
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(meshtool::ToTriangleList(r.mesh));
    EXPECT_TRUE(stats.Closed()) << stats.open_edges << " open, " << stats.overshared_edges << " overshared";
    EXPECT_EQ(r.summary.closed_pieces_opened, 0u);
}

// Pieces that cannot all stay closed in so few triangles: 200 small spheres in 40 triangles, 30
// tori in 400 (a torus needs 14 at least). The summary says how many did not, with the edges
// the written model has open or shared by more than two triangles.
struct CannotCase {
    const char* pieces;
    std::size_t copies;
    std::uint32_t max_triangles;
};

class SimplifyCannot : public testing::TestWithParam<CannotCase> {};

TEST_P(SimplifyCannot, SaysHowManyClosedPiecesAreNoLongerClosed) {
    const CannotCase& c = GetParam();
    static const ShapeScene small_sphere = FromShape(meshtool::MakeSphere({.segments = 4, .rings = 3}));
    const ShapeScene& shape = std::string(c.pieces) == "spheres" ? small_sphere : SmallTorus();
    const ImportResult r = Simplified(std::vector<const ShapeScene*>(c.copies, &shape), c.max_triangles);
    EXPECT_LE(r.mesh.triangles.size(), c.max_triangles);
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(meshtool::ToTriangleList(r.mesh));
    ASSERT_FALSE(stats.Closed());
    EXPECT_GT(r.summary.closed_pieces_opened, 0u);
    EXPECT_EQ(r.summary.opened_open_edges, stats.open_edges);
    EXPECT_EQ(r.summary.opened_overshared_edges, stats.overshared_edges);
    const std::string line = "simplified: " + std::to_string(c.copies * shape.triangles.size()) + " to " +
                             meshtool::CountOf(r.mesh.triangles.size(), "triangle", "triangles") + "; " +
                             meshtool::CountOf(r.summary.closed_pieces_opened, "closed piece is", "closed pieces are") +
                             " no longer closed (";
    const std::string summary = meshtool::FormatSummary(r.summary, ImportOptions{});
    EXPECT_NE(summary.find(line), std::string::npos) << summary;
}

INSTANTIATE_TEST_SUITE_P(ManyPieces, SimplifyCannot,
                         testing::Values(CannotCase{"spheres", 200, 40}, CannotCase{"tori", 30, 400}),
                         [](const testing::TestParamInfo<CannotCase>& info) { return std::string(info.param.pieces); });

}  // namespace
