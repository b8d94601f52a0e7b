/*
 * Checks the mesh analysis and the forecast of how a file will load. The mesh tests start from one
 * intact tetrahedron, change a copy in a single way and compare the counts that AnalyzeMesh
 * returns with counts worked out by hand. Extents and meshes without usable geometry have tests of
 * their own. The outcome tests open no files: they pass a size, a count and whether the file opens
 * for writing to PredictOutcome, and look for phrases in what DescribeOutcome says. A triangle
 * takes 72 bytes there, after a 4-byte count.
 */
#include "analysis.h"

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
    // The centroid's coordinates are each (0 + 1 + 0 + 0) / 4 = 0.25. Dividing the offset from it
    // by its length gives a unit normal, up to float rounding; for the origin that is about -0.577
    // on each axis.
    const auto vertex = [](Vec3f p) {
        const float dx = p.x - 0.25f, dy = p.y - 0.25f, dz = p.z - 0.25f;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        return meshtool::Vertex{{dx / length, dy / length, dz / length}, p};
    };
    const auto face = [&](Vec3f a, Vec3f b, Vec3f c) { return Triangle{{vertex(a), vertex(b), vertex(c)}}; };
    // The cases below pick faces by index, so this order matters: m[0] lies in z = 0, m[1] in y =
    // 0, m[2] in x = 0, and m[3] is the slanted face.
    return {face(o, y, x), face(o, x, z), face(o, z, y), face(x, y, z)};
}

// Swapping two corners reverses the winding, but each normal travels with its vertex. The face
// therefore turns round while its normals still point the old way.
void Flip(Triangle& t) { std::swap(t.vertices[1], t.vertices[2]); }

struct AnalysisCase {
    const char* name;
    std::function<void(TriangleList&)> change;
    std::uint64_t open_edges;
    std::uint64_t overshared_edges;
    // Neighbours in a consistently wound mesh run along their shared edge in opposite directions;
    // this counts the edges where two triangles run the same way.
    std::uint64_t misdirected_edges;
    std::uint64_t normals_not_unit;
    // Counted per triangle, while normals_not_unit is counted per vertex.
    std::uint64_t normals_against_winding;
    int volume_sign;  // 0: not checked
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnalysisCase. A failing case is then shown by its name.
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
    // This equality holds because each case keeps at least one triangle; an empty mesh has no
    // faulty edges and still is not closed.
    EXPECT_EQ(stats.Closed(), c.open_edges == 0 && c.overshared_edges == 0);
    EXPECT_EQ(stats.ConsistentlyWound(), c.misdirected_edges == 0);
    if (c.volume_sign != 0) {
        // Multiplying by the expected sign lets one comparison serve both directions, and a volume
        // of exactly zero fails either way.
        EXPECT_GT(c.volume_sign * stats.signed_volume, 0.0);
    }
}

// Flipping m[3] makes its three edges run the same way as their neighbours: 3 misdirected, 1 face
// against its normals. Doubling m[0] gives its three edges three users each, two of them in the
// same direction. Moving one corner of m[3] breaks the two edges that meet there, and each broken
// edge is open on both sides, hence 4.
INSTANTIATE_TEST_SUITE_P(
    Faults, MeshAnalysis,
    ::testing::Values(
        AnalysisCase{"intact", [](TriangleList&) {}, 0, 0, 0, 0, 0, +1},
        AnalysisCase{"one_face_flipped", [](TriangleList& m) { Flip(m[3]); }, 0, 0, 3, 0, 1, 0},
        AnalysisCase{"inside_out",
                     [](TriangleList& m) {
                         // With all four faces turned, neighbours again run in opposite
                         // directions, so no edge is misdirected. What gives the fault away is the
                         // negative volume and the four faces against their normals.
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
        AnalysisCase{"normal_lengths",
                     [](TriangleList& m) {
                         // A length off by 0.00005 must still pass as unit, while one off by 0.001
                         // must not, so the expected count is 1.
                         Vec3f& within = m[0].vertices[0].normal;
                         within = {within.x * 1.00005f, within.y * 1.00005f, within.z * 1.00005f};
                         Vec3f& beyond = m[1].vertices[0].normal;
                         beyond = {beyond.x * 1.001f, beyond.y * 1.001f, beyond.z * 1.001f};
                     },
                     0, 0, 0, 1, 0, +1},
        AnalysisCase{"normals_inward",
                     [](TriangleList& m) {
                         // All three normals of one face are reversed, yet the face counts once.
                         // Lengths and positions stay the same, so the other counts remain 0 and
                         // the volume positive.
                         for (meshtool::Vertex& v : m[2].vertices) {
                             v.normal = {-v.normal.x, -v.normal.y, -v.normal.z};
                         }
                     },
                     0, 0, 0, 0, 1, +1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MeshAnalysisExtent, BoundsAndRadiusCoverEveryVertex) {
    TriangleList mesh = Tetrahedron();
    // Only this copy of the corner moves. The other faces keep theirs at z = 1, which is why max.z
    // is still 1 below.
    mesh[1].vertices[2].position = {0, 0, -2};  // also opens the mesh, which does not matter here
    const MeshStats stats = meshtool::AnalyzeMesh(mesh);
    ASSERT_TRUE(stats.bounds);
    EXPECT_EQ(stats.bounds->min.x, 0.0f);
    EXPECT_EQ(stats.bounds->min.z, -2.0f);
    EXPECT_EQ(stats.bounds->max.y, 1.0f);
    EXPECT_EQ(stats.bounds->max.z, 1.0f);
    // The radius is measured from the origin, where (0, 0, -2) is farthest. Half the diagonal of
    // the bounds would be about 1.66.
    EXPECT_DOUBLE_EQ(stats.bounding_radius, 2.0);
}

TEST(MeshAnalysisExtent, ZeroFilledTrianglesAreDegenerateAndNotAClosedMesh) {
    const MeshStats stats = meshtool::AnalyzeMesh(TriangleList(2));
    EXPECT_EQ(stats.degenerate_triangles, 2u);
    // Two triangles have six vertices, and a normal of length zero is not a unit normal.
    EXPECT_EQ(stats.normals_not_unit, 6u);
    EXPECT_FALSE(stats.Closed());
}

TEST(MeshAnalysisExtent, NoTrianglesIsNotAClosedMesh) {
    const MeshStats stats = meshtool::AnalyzeMesh(TriangleList{});
    // With no vertex to cover, the bounds hold no value, so callers must test them before reading.
    EXPECT_FALSE(stats.bounds);
    EXPECT_FALSE(stats.Closed());
}

struct OutcomeCase {
    const char* name;
    std::uint64_t file_size;
    // Holds no value when the file is too short for the 4-byte count.
    std::optional<std::int32_t> count;
    bool opens_read_write;
    Outcome outcome;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ViewerOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ViewerOutcome, MatchesHowTheViewerLoadsTheFile) {
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(meshtool::PredictOutcome(c.file_size, c.count, c.opens_read_write), c.outcome);
}

// The product is 4294967256, which is 40 below 2^32; one more triangle goes 32 past it.
constexpr std::int32_t kLargest = 59652323;  // 59652323 * 72 is the last product below 2^32

// The order of the checks shows in the cases: a file that cannot be opened is reported as such
// even when it is also too short. Two triangles need 4 + 144 = 148 bytes, so 147 is zero-filled,
// 148 is drawn and 149 has a trailing byte.
INSTANTIATE_TEST_SUITE_P(
    Files, ViewerOutcome,
    ::testing::Values(OutcomeCase{"empty_file", 0, std::nullopt, true, Outcome::fatal_short_read},
                      OutcomeCase{"three_bytes", 3, std::nullopt, true, Outcome::fatal_short_read},
                      OutcomeCase{"read_only_before_short", 3, std::nullopt, false, Outcome::cannot_open},
                      OutcomeCase{"read_only", 4 + 72, 1, false, Outcome::cannot_open},
                      OutcomeCase{"minus_one", 4 + 72, -1, true, Outcome::refused_negative},
                      OutcomeCase{"most_negative", 4, std::numeric_limits<std::int32_t>::min(), true,
                                  Outcome::refused_negative},
                      OutcomeCase{"largest_count", 4, kLargest, true, Outcome::zero_filled},
                      OutcomeCase{"payload_overflows", 4, kLargest + 1, true, Outcome::refused_too_large},
                      OutcomeCase{"zero", 4, 0, true, Outcome::empty},
                      OutcomeCase{"zero_with_trailing_bytes", 100, 0, true, Outcome::empty},
                      OutcomeCase{"one_byte_short", 4 + 2 * 72 - 1, 2, true, Outcome::zero_filled},
                      OutcomeCase{"exact", 4 + 2 * 72, 2, true, Outcome::drawn},
                      OutcomeCase{"one_byte_over", 4 + 2 * 72 + 1, 2, true, Outcome::trailing_ignored}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ViewerOutcomeText, ShortPayloadNamesTheMissingBytesAndCollapsedTriangles) {
    // 3 triangles needed, one and 10 bytes present: 134 bytes missing, the last 2 triangles affected.
    const std::string text = meshtool::DescribeOutcome(Outcome::zero_filled, 4 + 72 + 10, 3);
    EXPECT_NE(text.find("draws 3 triangles"), std::string::npos) << text;
    EXPECT_NE(text.find("missing 134 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("last 2 triangles"), std::string::npos) << text;
}

TEST(ViewerOutcomeText, TrailingBytesAreCounted) {
    // One triangle ends at byte 76, leaving 9 over. The phrase also pins the singular "triangle".
    const std::string text = meshtool::DescribeOutcome(Outcome::trailing_ignored, 4 + 72 + 9, 1);
    EXPECT_NE(text.find("draws 1 triangle, ignoring the 9 bytes"), std::string::npos) << text;
}

}  // namespace
