/*
 * Generates spheres, tori and knots and checks them with the mesh analysis, so a fault in a shape
 * shows up as an open edge, a misdirected edge or a bad normal. Each shape is fitted to the model
 * radius and then turned into plain triangles, the form the analysis takes. Knots get two more
 * tests: one measures how far the tube twists from ring to ring, using the order of the vertices
 * in the mesh, and one checks which tube widths are accepted.
 */
#include "tools/meshtool/mesh/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>

#include "tools/meshtool/mesh/analysis.h"

namespace meshtool {

// The knot's parameters rather than the bytes of the record.
void PrintTo(const KnotOptions& o, std::ostream* out) { *out << 'p' << o.p << "_q" << o.q << "_segments" << o.segments; }

}  // namespace meshtool

namespace {

using meshtool::KnotOptions;
using meshtool::ShapeMesh;
using meshtool::Vec3d;

// make is a function so that the shape is built inside its test, not while the suite is being
// registered.
struct ShapeCase {
    const char* name;
    std::function<ShapeMesh()> make;
    std::uint64_t triangles;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class GeneratedShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GeneratedShape, IsAClosedOutwardWoundSmoothMeshOfTheModelRadius) {
    const ShapeCase& c = GetParam();
    ShapeMesh mesh = c.make();
    // Changes the mesh in place and must come before the conversion, since the triangles receive
    // copies of the positions.
    meshtool::FitToRadius(mesh, meshtool::kModelRadius);
    const meshtool::TriangleList triangles = meshtool::ToTriangles(mesh);
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(triangles);

    EXPECT_EQ(stats.triangles, c.triangles);
    // Edges match only where positions are equal as floats, so this also shows that seams and
    // poles use the same points from both sides.
    EXPECT_TRUE(stats.Closed()) << stats.open_edges << " open, " << stats.overshared_edges << " overshared";
    EXPECT_TRUE(stats.ConsistentlyWound()) << stats.misdirected_edges << " misdirected edges";
    EXPECT_GT(stats.signed_volume, 0.0) << "wound clockwise seen from outside";
    EXPECT_EQ(stats.normals_not_unit, 0u);
    EXPECT_EQ(stats.normals_against_winding, 0u);
    EXPECT_EQ(stats.degenerate_triangles, 0u);
    EXPECT_NEAR(stats.bounding_radius, meshtool::kModelRadius, 1e-6);
    ASSERT_TRUE(stats.bounds);
    // Opposite limits that add up to zero mean the bounds are centred on the origin on that axis.
    EXPECT_NEAR(stats.bounds->min.x + stats.bounds->max.x, 0.0, 1e-6);
    EXPECT_NEAR(stats.bounds->min.y + stats.bounds->max.y, 0.0, 1e-6);
    EXPECT_NEAR(stats.bounds->min.z + stats.bounds->max.z, 0.0, 1e-6);
}

// A sphere has 2 * segments * (rings - 1) triangles: one per segment at each pole and two in each
// ring between, so 3 segments and 2 rings give 6. A torus or knot closes on itself both ways and
// has 2 * segments * sides.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GeneratedShape,
    ::testing::Values(
        ShapeCase{"sphere_default", [] { return meshtool::MakeSphere({}); }, 2 * 32 * 15},
        ShapeCase{"sphere_coarsest", [] { return meshtool::MakeSphere({.segments = 3, .rings = 2}); }, 6},
        ShapeCase{"sphere_odd_rings", [] { return meshtool::MakeSphere({.segments = 7, .rings = 5}); }, 2 * 7 * 4},
        ShapeCase{"torus_default", [] { return meshtool::MakeTorus({}); }, 2 * 48 * 24},
        ShapeCase{"torus_coarsest_thin",
                  [] { return meshtool::MakeTorus({.segments = 3, .sides = 3, .minor = 0.05}); }, 18},
        ShapeCase{"torus_fat", [] { return meshtool::MakeTorus({.minor = 0.95}); }, 2 * 48 * 24},
        ShapeCase{"knot_default", [] { return meshtool::MakeKnot({}); }, 2 * 128 * 16},
        ShapeCase{"knot_3_5", [] { return meshtool::MakeKnot({.p = 3, .q = 5, .tube = 0.2}); }, 2 * 128 * 16},
        ShapeCase{"knot_coarsest", [] { return meshtool::MakeKnot({.segments = 8, .sides = 3}); }, 2 * 8 * 3}),
    [](const auto& test) { return std::string(test.param.name); });

Vec3d Scaled(Vec3d a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// The vector must not be zero, or the division gives values that are not finite.
Vec3d Unit(Vec3d a) { return Scaled(a, 1.0 / std::sqrt(Dot(a, a))); }

// The axis of the tube at ring i: the normal of the plane the ring's vertices lie in.
Vec3d RingAxis(const ShapeMesh& mesh, int sides, int ring) {
    // Averaging the ring's vertices finds its centre without knowing the curve the tube follows.
    Vec3d centre{};
    for (int j = 0; j < sides; ++j) {
        const Vec3d p = mesh.vertices[ring * sides + j].position;
        centre = {centre.x + p.x / sides, centre.y + p.y / sides, centre.z + p.z / sides};
    }
    // Vertices 0 and sides / 4 are a quarter turn apart when sides is a multiple of 4, as with 16.
    // With fewer than 4 sides both indices are the same and the cross product is zero, so this
    // needs at least 4.
    return Unit(Cross((mesh.vertices[ring * sides].position - centre),
                      (mesh.vertices[ring * sides + sides / 4].position - centre)));
}

// How far the tube turns about its axis from ring i to ring k, beyond the least rotation that
// carries one ring's axis onto the other's.
double Twist(const ShapeMesh& mesh, int sides, int i, int k) {
    const Vec3d a = RingAxis(mesh, sides, i);
    const Vec3d b = RingAxis(mesh, sides, k);
    // The normal of vertex 0 serves as a mark on each ring; the twist is the angle between the
    // carried mark and the next ring's own.
    const Vec3d n = mesh.vertices[i * sides].normal;
    const Vec3d axis = Cross(a, b);
    // a and b have unit length, so this is the sine of the angle between them, and their dot
    // product the cosine. When it is zero the axes are parallel and the mark needs no carrying.
    const double s = std::sqrt(Dot(axis, axis));
    Vec3d carried = n;
    if (s > 0.0) {
        const Vec3d u = Scaled(axis, 1.0 / s);
        const double c = Dot(a, b);
        const Vec3d uxn = Cross(u, n);
        const double un = Dot(u, n);
        // Rodrigues' formula: rotates n about u by the angle from a to b.
        carried = {c * n.x + s * uxn.x + (1 - c) * un * u.x, c * n.y + s * uxn.y + (1 - c) * un * u.y,
                   c * n.z + s * uxn.z + (1 - c) * un * u.z};
    }
    const Vec3d m = mesh.vertices[k * sides].normal;
    // The first argument is the sine part measured about b, the second the cosine part, so the
    // angle is signed and the lengths of both vectors cancel.
    return std::atan2(Dot(Cross(carried, m), b), Dot(carried, m));
}

// Test names must be unique within a suite and hold only letters, digits and underscores. Two
// cases that differ only in tube or sides would get the same name here.
std::string KnotName(const KnotOptions& o) {
    std::ostringstream name;
    PrintTo(o, &name);
    return name.str();
}

class KnotFrame : public ::testing::TestWithParam<KnotOptions> {};

// A closed rotation-minimising frame may have to turn by up to half a revolution in all to meet
// itself; spread evenly that is at most pi / segments per ring, seam included. A Frenet frame
// or an uncorrected seam turns much more at some ring.
TEST_P(KnotFrame, TubeTurnsEvenlyAndLittleBetweenRings) {
    const KnotOptions& o = GetParam();
    const ShapeMesh mesh = meshtool::MakeKnot(o);
    // With 128 segments this is about 0.0245 plus the allowance for rounding; with 300 it is about
    // 0.0105 plus the same.
    const double limit = std::numbers::pi / o.segments + 1e-3;
    for (int i = 0; i < o.segments; ++i) {
        // The remainder joins the last ring to ring 0, so the seam is held to the same limit.
        EXPECT_LE(std::abs(Twist(mesh, o.sides, i, (i + 1) % o.segments)), limit) << "between ring " << i << " and the next";
    }
}

INSTANTIATE_TEST_SUITE_P(Knots, KnotFrame,
                         ::testing::Values(KnotOptions{}, KnotOptions{.p = 3, .q = 5, .tube = 0.2},
                                           KnotOptions{.p = 2, .q = 5, .segments = 300, .tube = 0.2}),
                         [](const auto& test) { return KnotName(test.param); });

struct TubeCase {
    int p;
    int q;
    double tube;
    bool fits;
};

std::string TubeName(const TubeCase& c) {
    std::ostringstream name;
    // A decimal point is not allowed in a test name, so 0.25 becomes tube25. Rounding matters
    // because a product such as 0.29 * 100 can fall just below the whole number.
    name << 'p' << c.p << "_q" << c.q << "_tube" << std::lround(c.tube * 100) << "_percent";
    return name.str();
}

void PrintTo(const TubeCase& c, std::ostream* out) { *out << TubeName(c); }

class KnotTube : public ::testing::TestWithParam<TubeCase> {};

TEST_P(KnotTube, FitsOnlyWhenItClearsTheOtherStrandsAndItsOwnBends) {
    const TubeCase& c = GetParam();
    EXPECT_EQ(meshtool::KnotTubeFits(c.p, c.q, c.tube), c.fits);
}

// Each pair of cases brackets the widest tube for one knot: for 3 and 5 it lies between 0.25 and
// 0.3. The limit shrinks as the strands crowd together, and 16 and 15 already refuse 0.1.
INSTANTIATE_TEST_SUITE_P(Knots, KnotTube,
                         ::testing::Values(TubeCase{2, 3, 0.25, true}, TubeCase{2, 3, 0.45, false},
                                           TubeCase{3, 5, 0.25, true}, TubeCase{3, 5, 0.3, false},
                                           TubeCase{16, 15, 0.05, true}, TubeCase{16, 15, 0.1, false}),
                         [](const auto& test) { return TubeName(test.param); });

}  // namespace
