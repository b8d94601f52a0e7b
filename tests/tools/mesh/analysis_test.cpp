/*
 * Damages one known-good tetrahedron in a different way per case and compares the counts that
 * AnalyzeMesh returns with hand-worked ones. Tetrahedron() returns a new mesh on each call, so the
 * tests share no state and may change their copy freely. Further tests feed the same triangles in
 * blocks, check bounds and radius, and cover empty, zero-filled and non-finite input. The last
 * groups leave mesh statistics: one asks whether a vertex stays in view as the model turns, the
 * other compares the sentences DescribeOutcome builds from hand-filled load and file records.
 */
#include "tools/meshtool/mesh/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

using meshtool::MeshStats;
using meshtool::Outcome;
using meshtool::Triangle;
using meshtool::TriangleList;
using meshtool::Vec3f;

// The corner tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1): closed, wound counter-clockwise seen
// from outside, with each vertex normal pointing away from the centroid.
TriangleList Tetrahedron() {
    const Vec3f o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const auto vertex = [](Vec3f p) {
        // The centroid is the mean of the four corners, 0.25 on each axis. No corner lies on it,
        // so the division below never meets a zero length: for o it is sqrt(3 * 0.0625), about
        // 0.433.
        const float dx = p.x - 0.25f, dy = p.y - 0.25f, dz = p.z - 0.25f;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        return meshtool::Vertex{{dx / length, dy / length, dz / length}, p};
    };
    // Each face holds its own copies of its corners, so a case can move or alter a corner in one
    // face without touching the neighbours that meet it there.
    const auto face = [&](Vec3f a, Vec3f b, Vec3f c) { return Triangle{{vertex(a), vertex(b), vertex(c)}}; };
    return {face(o, y, x), face(o, x, z), face(o, z, y), face(x, y, z)};
}

// Swapping two corners reverses the winding, while each normal travels with its vertex and still
// points outwards. A flipped face therefore disagrees with its own normals.
void Flip(Triangle& t) { std::swap(t.vertices[1], t.vertices[2]); }

// change runs on a fresh tetrahedron before the analysis; the numbers are what the damaged mesh
// must then report. volume_sign is left at 0 where the damage leaves the mesh open, overshared or
// unevenly wound, since the sign of a volume says nothing reliable about such a surface.
struct AnalysisCase {
    const char* name;
    std::function<void(TriangleList&)> change;
    std::uint64_t open_edges;
    std::uint64_t overshared_edges;
    std::uint64_t misdirected_edges;
    std::uint64_t normals_not_unit;
    std::uint64_t normals_against_winding;
    int volume_sign;  // 0: not checked
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnalysisCase. Without it a failure would print the record's raw bytes.
void PrintTo(const AnalysisCase& c, std::ostream* out) { *out << c.name; }

class MeshAnalysis : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(MeshAnalysis, FindsTheFaultInTheTetrahedron) {
    const AnalysisCase& c = GetParam();
    TriangleList mesh = Tetrahedron();
    c.change(mesh);
    const MeshStats stats = meshtool::AnalyzeMesh(mesh);
    EXPECT_EQ(stats.open_edges, c.open_edges);
    EXPECT_EQ(stats.overshared_edges, c.overshared_edges);
    EXPECT_EQ(stats.misdirected_edges, c.misdirected_edges);
    EXPECT_EQ(stats.normals_not_unit, c.normals_not_unit);
    EXPECT_EQ(stats.normals_against_winding, c.normals_against_winding);
    // Closed() and ConsistentlyWound() are checked against the expected counts, not the reported
    // ones, so a wrong count cannot excuse a wrong verdict.
    EXPECT_EQ(stats.Closed(), c.open_edges == 0 && c.overshared_edges == 0);
    EXPECT_EQ(stats.ConsistentlyWound(), c.misdirected_edges == 0);
    if (c.volume_sign != 0) {
        // Multiplying by the sign turns both directions into one test: an expected -1 times a
        // negative volume is positive. A volume of exactly zero fails either way.
        EXPECT_GT(c.volume_sign * stats.signed_volume, 0.0);
    }
}

// The counts follow from the tetrahedron's six edges. Flipping m[3] makes its three edges run the
// same way as in the neighbours. Removing m[0] leaves three edges with one user, and doubling it
// gives three edges a third. Moving the x corner of m[3] splits two shared edges into four open
// ones, while the edge from y to z still matches. Collapsing y onto x in m[3] opens the
// neighbours' edges at y as well as the self-edge, three in all, and puts three users on the edge
// between x and z.
INSTANTIATE_TEST_SUITE_P(
    Faults, MeshAnalysis,
    ::testing::Values(
        AnalysisCase{"intact", [](TriangleList&) {}, 0, 0, 0, 0, 0, +1},
        AnalysisCase{"one_face_flipped", [](TriangleList& m) { Flip(m[3]); }, 0, 0, 3, 0, 1, 0},
        AnalysisCase{"inside_out",
                     [](TriangleList& m) {
                         // With every face reversed, shared edges still run in opposite
                         // directions, so no edge is misdirected. Only the normals and the
                         // negative volume reveal the fault.
                         for (Triangle& face : m) {
                             Flip(face);
                         }
                     },
                     0, 0, 0, 0, 4, -1},
        AnalysisCase{"face_missing", [](TriangleList& m) { m.erase(m.begin()); }, 3, 0, 0, 0, 0, 0},
        AnalysisCase{"face_doubled", [](TriangleList& m) { m.push_back(m[0]); }, 0, 3, 3, 0, 0, 0},
        // Positions are compared exactly: one float step apart is a crack.
        AnalysisCase{"corner_moved_one_step",
                     [](TriangleList& m) { m[3].vertices[0].position.x = std::nextafter(1.0f, 2.0f); }, 4, 0, 0, 0,
                     0, 0},
        // ...but by value, so -0 and 0 meet.
        AnalysisCase{"negative_zero", [](TriangleList& m) { m[3].vertices[1].position.x = -0.0f; }, 0, 0, 0, 0, 0,
                     +1},
        // A face with two corners at one position: an edge from the position to itself, open, and
        // the face's other two edges both on one of the tetrahedron's.
        AnalysisCase{"corners_collapsed",
                     [](TriangleList& m) { m[3].vertices[1].position = m[3].vertices[0].position; }, 3, 1, 1, 0, 0,
                     0},
        AnalysisCase{"normal_lengths",
                     [](TriangleList& m) {
                         // The two scales bracket the tolerance on unit length: an error of
                         // 0.00005 must pass and one of 0.001 must be counted, which gives the
                         // expected 1.
                         Vec3f& within = m[0].vertices[0].normal;
                         within = {within.x * 1.00005f, within.y * 1.00005f, within.z * 1.00005f};
                         Vec3f& beyond = m[1].vertices[0].normal;
                         beyond = {beyond.x * 1.001f, beyond.y * 1.001f, beyond.z * 1.001f};
                     },
                     0, 0, 0, 1, 0, +1},
        AnalysisCase{"normals_inward",
                     [](TriangleList& m) {
                         // Three normals are turned but the expected count is 1, because
                         // normals_against_winding counts triangles. normals_not_unit counts
                         // single normals instead.
                         for (meshtool::Vertex& v : m[2].vertices) {
                             v.normal = {-v.normal.x, -v.normal.y, -v.normal.z};
                         }
                     },
                     0, 0, 0, 0, 1, +1}),
    [](const auto& test) { return std::string(test.param.name); });

// Handed over a block at a time, as a file is read, the triangles still share their positions
// across blocks: the tetrahedron stays closed.
TEST(MeshAnalysisBlocks, TrianglesInBlocksAreAnalysedAsOneMesh) {
    // One face is flipped so that the comparison with the whole mesh covers counts that are not
    // zero.
    TriangleList mesh = Tetrahedron();
    Flip(mesh[3]);
    const MeshStats whole = meshtool::AnalyzeMesh(mesh);
    // The callback passes spans of one triangle, the smallest block, so each shared edge has its
    // two users in different blocks. It starts from the first triangle whenever it is called.
    const MeshStats blocks = meshtool::AnalyzeTriangleBlocks(mesh.size(), [&](const meshtool::TriangleVisit& visit) {
        for (const Triangle& triangle : mesh) visit(std::span(&triangle, 1));
    });
    EXPECT_TRUE(blocks.edges_counted);
    EXPECT_EQ(blocks.edges, 6u);
    EXPECT_EQ(blocks.open_edges, 0u);
    EXPECT_EQ(blocks.misdirected_edges, whole.misdirected_edges);
    EXPECT_EQ(blocks.normals_against_winding, whole.normals_against_winding);
    // The volumes are compared exactly, not within a tolerance: splitting the same sequence into
    // blocks must not change the floating-point result.
    EXPECT_EQ(blocks.signed_volume, whole.signed_volume);
}

TEST(MeshAnalysisExtent, BoundsAndRadiusCoverEveryVertex) {
    TriangleList mesh = Tetrahedron();
    // This replaces z in one face only. The other two faces at z keep the old corner, which is why
    // max.z below is still 1.
    mesh[1].vertices[2].position = {0, 0, -2};  // also opens the mesh, which does not matter here
    const MeshStats stats = meshtool::AnalyzeMesh(mesh);
    ASSERT_TRUE(stats.bounds);
    EXPECT_EQ(stats.bounds->min.x, 0.0f);
    EXPECT_EQ(stats.bounds->min.z, -2.0f);
    EXPECT_EQ(stats.bounds->max.y, 1.0f);
    EXPECT_EQ(stats.bounds->max.z, 1.0f);
    // The radius is measured from the origin, not from the centre of the bounds: (0,0,-2) is 2
    // away from the origin, but only about 1.66 from the box centre (0.5, 0.5, -0.5).
    EXPECT_DOUBLE_EQ(stats.bounding_radius, 2.0);
}

TEST(MeshAnalysisExtent, ZeroFilledTrianglesAreDegenerateAndNotAClosedMesh) {
    // The parentheses ask for two value-initialised triangles. Their six normals have length zero,
    // so each one counts as not unit.
    const MeshStats stats = meshtool::AnalyzeMesh(TriangleList(2));
    EXPECT_EQ(stats.degenerate_triangles, 2u);
    EXPECT_EQ(stats.normals_not_unit, 6u);
    EXPECT_FALSE(stats.Closed());
}

// An empty mesh has no open or overshared edge, so Closed() needs more than zero counts to answer
// false here. The bounds are an empty optional and must be tested before they are read.
TEST(MeshAnalysisExtent, NoTrianglesIsNotAClosedMesh) {
    const MeshStats stats = meshtool::AnalyzeMesh(TriangleList{});
    EXPECT_FALSE(stats.bounds);
    EXPECT_FALSE(stats.Closed());
}

TEST(MeshAnalysisNormals, ZeroAndNonFiniteNormalsCannotBeUsed) {
    TriangleList mesh = Tetrahedron();
    mesh[0].vertices[0].normal = {0, 0, 0};
    mesh[1].vertices[1].normal = {std::numeric_limits<float>::quiet_NaN(), 0, 1};
    mesh[2].vertices[2].normal = {0, std::numeric_limits<float>::infinity(), 0};
    // The square of 1e-20 is 1e-40, below the normal range of float, so a length check done
    // carelessly in float could mistake this normal for zero.
    mesh[3].vertices[0].normal = {0, 0, 1e-20f};  // tiny, yet a direction
    EXPECT_EQ(meshtool::AnalyzeMesh(mesh).normals_unusable, 3u);
}

// in_view must hold for the whole turn about the vertical axis, so what matters in position is the
// height y and the distance from that axis, not the starting angle.
struct ViewCase {
    const char* name;
    Vec3f position;
    bool in_view;
};

void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class MeshView : public ::testing::TestWithParam<ViewCase> {};

// The cases sit close to both sides of each limit. On the axis the depth is 2 and the half height
// 0.828, of which 260/300 shows at the top: 0.718, between 0.7 and 0.75. At distance 0.6 from the
// axis the vertex comes as near as 1.4, which lowers that limit to about 0.503, so 0.52 fails. NaN
// makes every ordered comparison false, so it must not pass for want of being found outside.
TEST_P(MeshView, VertexStaysInViewAtEveryAngleOfTheTurn) {
    EXPECT_EQ(meshtool::VertexStaysInView(GetParam().position), GetParam().in_view);
}

// The view's half height at depth d is d tan 22.5 = 0.414 d; the top 40 of its 600 pixels may be
// hidden; sideways a vertex at distance r from the axis reaches r / sqrt(4 - r^2) of the depth.
INSTANTIATE_TEST_SUITE_P(
    Positions, MeshView,
    ::testing::Values(ViewCase{"centre", {0, 0, 0}, true}, ViewCase{"default_model_radius", {0, 0.55f, 0}, true},
                      ViewCase{"below_the_top_that_shows", {0, 0.7f, 0}, true},
                      ViewCase{"under_the_window_frame", {0, 0.75f, 0}, false},
                      ViewCase{"bottom", {0, -0.8f, 0}, true}, ViewCase{"below_the_bottom", {0, -0.85f, 0}, false},
                      ViewCase{"off_axis_top", {0.42f, 0.5f, 0.42f}, true},
                      ViewCase{"off_axis_comes_nearer", {0.6f, 0.52f, 0}, false},
                      ViewCase{"side", {0, 0, 0.9f}, true}, ViewCase{"beyond_the_side", {0.95f, 0, 0}, false},
                      ViewCase{"through_the_near_plane", {0, 0, 1.01f}, false},
                      ViewCase{"not_a_number", {std::numeric_limits<float>::quiet_NaN(), 0, 0}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Describes a run in which the program returned normally and accepted the mesh, so the text under
// test depends on the outcome and the sizes alone.
meshtool::MeshLoad Loaded(std::int32_t count) {
    meshtool::MeshLoad load;
    load.run.ending = meshtool::ProgramRun::Ending::returned;
    load.opened = true;
    load.loaded = true;
    load.triangle_count = count;
    return load;
}

// Sets only the size and the count. The triangle list stays empty, so the expected byte and
// triangle numbers have to come from these two fields.
meshtool::MeshFile FileOf(std::uint64_t size, std::int32_t count) {
    meshtool::MeshFile file;
    file.file_size = size;
    file.count = count;
    return file;
}

TEST(ProgramOutcomeText, ShortPayloadNamesTheMissingBytesAndCollapsedTriangles) {
    // 3 triangles needed, one and 10 bytes present: 134 bytes missing, the last 2 triangles affected.
    const std::string text = meshtool::DescribeOutcome(Outcome::zero_filled, Loaded(3), FileOf(4 + 72 + 10, 3));
    EXPECT_NE(text.find("draws 3 triangles"), std::string::npos) << text;
    EXPECT_NE(text.find("missing 134 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("last 2 triangles collapse"), std::string::npos) << text;
}

// A triangle takes 72 bytes after the 4-byte count. Two need 148, so 147 leaves 1 missing and
// touches only the last, while 4 leaves all 144 missing. One needs 76, so 5 leaves 71. The wording
// changes when some, all or the only triangle is affected.
TEST(ProgramOutcomeText, CountsTakeTheirSingularForOne) {
    EXPECT_EQ(meshtool::DescribeOutcome(Outcome::zero_filled, Loaded(2), FileOf(4 + 72 + 71, 2)),
              "draws 2 triangles, zero-filling the missing 1 byte, so the last triangle collapses toward the origin");
    EXPECT_EQ(meshtool::DescribeOutcome(Outcome::zero_filled, Loaded(2), FileOf(4, 2)),
              "draws 2 triangles, zero-filling the missing 144 bytes, so all of them collapse toward the origin");
    EXPECT_EQ(meshtool::DescribeOutcome(Outcome::zero_filled, Loaded(1), FileOf(5, 1)),
              "draws 1 triangle, zero-filling the missing 71 bytes, so the triangle collapses toward the origin");
    EXPECT_EQ(meshtool::DescribeOutcome(Outcome::trailing_ignored, Loaded(1), FileOf(4 + 72 + 1, 1)),
              "draws 1 triangle, ignoring the 1 byte after the last triangle");
}

TEST(ProgramOutcomeText, TrailingBytesAreCounted) {
    const std::string text = meshtool::DescribeOutcome(Outcome::trailing_ignored, Loaded(1), FileOf(4 + 72 + 9, 1));
    EXPECT_NE(text.find("draws 1 triangle, ignoring the 9 bytes"), std::string::npos) << text;
}

}  // namespace
