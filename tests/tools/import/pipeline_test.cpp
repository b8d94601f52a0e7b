// The import's processing of a scene record on its own: welding, dropping, winding, normals,
// placing, fitting, simplifying, and the records it refuses.
#include "tools/meshtool/import/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/import/drawn_check.h"
#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/shapes.h"

namespace {

using meshtool::ImportError;
using meshtool::ImportOptions;
using meshtool::ImportResult;
using meshtool::MeshStats;
using meshtool::NormalSource;
using meshtool::ProcessScene;
using meshtool::SceneInstance;
using meshtool::SceneRecord;
using meshtool::Vec3f;

using Tri = std::array<std::uint32_t, 3>;

// A scene built in the test: meshes own their arrays, the record points into them.
struct TestScene {
    struct Mesh {
        std::vector<Vec3f> positions;
        // Empty when the mesh brings no normals, otherwise one per position in the same order.
        std::vector<Vec3f> normals;
        std::vector<Tri> triangles;
    };
    std::vector<Mesh> meshes;
    std::vector<SceneInstance> instances;

    // The record refers to the scene's arrays, so the scene must outlive it and its mesh vectors
    // must not grow while the record is in use. Process keeps to this by building the record anew
    // for each call, which also lets a test change the scene between two calls.
    SceneRecord Record() const {
        SceneRecord record;
        for (const Mesh& m : meshes) record.meshes.push_back({m.positions, m.normals, m.triangles});
        record.instances = instances;
        return record;
    }
};

// Six corners at distance 1 on the axes and eight faces wound outward: the first, {0, 2, 4}, has
// the normal (1, 1, 1). The first four faces meet at +z, the last four at -z. Tests that need
// another winding or a fault change their own copy.
TestScene::Mesh Octahedron() {
    TestScene::Mesh m;
    m.positions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    m.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    return m;
}

// The octahedron as a triangle soup: three corners of its own per triangle, as STL files keep it.
TestScene::Mesh Soup(const TestScene::Mesh& m) {
    TestScene::Mesh soup;
    for (const Tri& t : m.triangles) {
        // Taken before the three corners are added, so triangle k gets the vertices 3k to 3k + 2;
        // the octahedron's 8 triangles become 24 positions.
        const auto first = static_cast<std::uint32_t>(soup.positions.size());
        for (std::uint32_t v : t) soup.positions.push_back(m.positions[v]);
        soup.triangles.push_back({first, first + 1, first + 2});
    }
    return soup;
}

ImportResult Process(const TestScene& scene, ImportOptions options = {}) {
    return ProcessScene(scene.Record(), options);
}

TEST(ImportProcessing, WeldsDropsDegenerateAndRepeatedTriangles) {
    TestScene scene;
    TestScene::Mesh m = Soup(Octahedron());
    // This is 24, the first index after the soup's own 0 to 23, so the three positions added below
    // are 24, 25 and 26.
    const auto extra = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back({0.0f, 0.0f, 0.0f});
    // The two zeros differ in their bits but compare equal. A weld that went by raw bytes would
    // leave nine positions here instead of eight.
    m.positions.push_back({0.0f, -0.0f, 0.0f});  // welds with the one before
    m.positions.push_back({2.0f, 0.0f, 0.0f});
    m.triangles.push_back({extra, extra + 1, 0});  // two corners at one position
    m.triangles.push_back({0, 0, 3});              // two corners at one vertex
    m.triangles.push_back({0, 3, 10});             // vertices 0 and 10 are both (1, 0, 0)
    m.triangles.push_back({extra, 0, extra + 2});  // no area: on one line
    // A repeat is known by its three corners whatever their order; keeping this one would lay two
    // opposite faces over each other.
    m.triangles.push_back({0, 2, 1});              // the first triangle again, wound the other way
    scene.meshes = {m};
    scene.instances = {SceneInstance{}};
    const ImportResult r = Process(scene);
    // Of 8 + 5 triangles, four have no area and one is a repeat, which leaves the octahedron's 8.
    // The 39 corners are 13 times 3. The 8 positions are the octahedron's six, the origin and (2,
    // 0, 0), so positions count even where only dropped triangles use them.
    EXPECT_EQ(r.summary.triangles_read, 13u);
    EXPECT_EQ(r.summary.degenerate, 4u);
    EXPECT_EQ(r.summary.duplicates, 1u);
    EXPECT_EQ(r.summary.corners, 39u);
    EXPECT_EQ(r.summary.positions, 8u);
    ASSERT_EQ(r.mesh.triangles.size(), 8u);
    meshtool_test::ExpectDrawsClosedAndOutward(meshtool::ToTriangleList(r.mesh));
}

// Face normal dotted with the direction from the model's centre: positive when it faces out.
double Outwardness(const meshtool::Triangle& t) {
    const Vec3f& a = t.vertices[0].position;
    const Vec3f& b = t.vertices[1].position;
    const Vec3f& c = t.vertices[2].position;
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // The corners' sum is three times their centroid, which leaves the sign unchanged. The centre
    // is taken to be the origin, so the result means nothing for a piece moved away from it. For
    // the octahedron's face {0, 2, 4} the normal and the sum are both (1, 1, 1), giving 3.
    return nx * (a.x + b.x + c.x) + ny * (a.y + b.y + c.y) + nz * (a.z + b.z + c.z);
}

TEST(ImportProcessing, WindsEachPieceOutwardIncludingOpenOnes) {
    meshtool::SphereOptions o;
    o.segments = 24;
    o.rings = 12;
    const meshtool::ShapeMesh sphere = meshtool::MakeSphere(o);
    TestScene::Mesh scan;
    for (const auto& v : sphere.vertices) {
        scan.positions.push_back({static_cast<float>(v.position.x), static_cast<float>(v.position.y),
                                  static_cast<float>(v.position.z)});
    }
    // Inside out, every third triangle turned back again, and holes cut: a scan badly wound.
    for (std::size_t i = 0; i < sphere.triangles.size(); ++i) {
        // Triangle 0 keeps the sphere's order, 1 and 2 are reversed, 3 is kept, 4 is reversed and
        // 5 is left out as a hole. About two thirds end up reversed, so the piece needs both its
        // neighbours made to agree and the whole turned.
        const auto& t = sphere.triangles[i];
        if (i % 17 == 5) continue;
        scan.triangles.push_back(i % 3 == 0 ? Tri{t[0], t[1], t[2]} : Tri{t[0], t[2], t[1]});
    }
    TestScene::Mesh closed = Octahedron();
    for (Tri& t : closed.triangles) std::swap(t[1], t[2]);  // a second piece, inside out

    TestScene scene;
    scene.meshes = {scan, closed};
    SceneInstance moved;
    moved.mesh = 1;
    // Puts the octahedron between x = 4 and x = 6, clear of the sphere, so that the two stay
    // separate pieces and the loop below can tell them apart by x.
    moved.transform[3] = 5.0;
    scene.instances = {SceneInstance{}, moved};
    ImportOptions options;
    // Without fitting, the coordinates stay as placed; both the x > 3 test and Outwardness, which
    // measures from the origin, depend on that.
    options.fit = false;
    const ImportResult r = Process(scene, options);
    EXPECT_EQ(r.summary.pieces, 2u);
    EXPECT_EQ(r.summary.open_pieces, 1u);
    EXPECT_EQ(r.summary.pieces_turned, 2u);
    for (const meshtool::Triangle& t : meshtool::ToTriangleList(r.mesh)) {
        // The moved octahedron is not centred on the origin, so Outwardness cannot judge it; the
        // counts above and the mesh statistics below cover it.
        if (t.vertices[0].position.x > 3.0f) continue;
        EXPECT_GT(Outwardness(t), 0.0);
    }
    const MeshStats stats = meshtool::AnalyzeMesh(meshtool::ToTriangleList(r.mesh));
    EXPECT_TRUE(stats.ConsistentlyWound());
    EXPECT_EQ(stats.normals_against_winding, 0u);
    EXPECT_EQ(stats.normals_not_unit, 0u);
}

TEST(ImportProcessing, KeepsUsableFileNormalsAndTurnsThemByTheInverseTranspose) {
    TestScene::Mesh m = Octahedron();
    // The corners lie at distance 1 from the origin, so each position is also a unit normal
    // pointing outward.
    for (const Vec3f& p : m.positions) m.normals.push_back(p);  // a sphere's normals
    TestScene scene;
    scene.meshes = {m};
    SceneInstance stretched;
    stretched.transform[0] = 3.0;  // x scaled by 3: normals lean toward x by 1/3
    scene.instances = {stretched};
    ImportOptions options;
    options.fit = false;
    ImportResult r = Process(scene, options);
    EXPECT_EQ(r.summary.normals, NormalSource::file);
    // Guards against a loop that checks nothing: had the stretch not been applied, no vertex would
    // lie at x = 3 and the expectation on its normal would never run.
    bool found = false;
    for (const meshtool::Triangle& t : meshtool::ToTriangleList(r.mesh)) {
        for (const meshtool::Vertex& v : t.vertices) {
            if (v.position.x == 3.0f) {
                found = true;
                // The inverse transpose turns (1, 0, 0) into (1/3, 0, 0), and bringing it back to
                // unit length gives 1 again. The y normals are not scaled at all.
                EXPECT_FLOAT_EQ(v.normal.x, 1.0f);
            }
            if (v.position.y == 1.0f) {
                EXPECT_FLOAT_EQ(v.normal.y, 1.0f);
            }
        }
    }
    EXPECT_TRUE(found);

    // One zero normal and the file's normals are not used at all.
    scene.meshes[0].normals[2] = {0.0f, 0.0f, 0.0f};
    r = Process(scene, options);
    EXPECT_EQ(r.summary.normals, NormalSource::smooth);
    EXPECT_EQ(r.summary.normals_reason, "1 normal of the file is zero or not finite");
    meshtool_test::ExpectDrawsClosedAndOutward(meshtool::ToTriangleList(r.mesh));

    // Left to choose, the import falls back to smooth normals and says why; asked for the file's
    // normals outright, it must refuse rather than put others in their place.
    options.normals = NormalSource::file;
    EXPECT_THROW(Process(scene, options), ImportError);
}

// Negating x alone reverses the order in which corners run around a face. That is made good as
// part of placing the instance, so no triangle counts as turned although the file's own winding
// was right.
TEST(ImportProcessing, MirroringInstanceKeepsTheOutsideOut) {
    TestScene scene;
    scene.meshes = {Octahedron()};
    SceneInstance mirrored;
    mirrored.transform[0] = -1.0;
    scene.instances = {mirrored};
    const ImportResult r = Process(scene);
    EXPECT_EQ(r.summary.triangles_turned, 0u);
    meshtool_test::ExpectDrawsClosedAndOutward(meshtool::ToTriangleList(r.mesh));
}

TEST(ImportProcessing, CreaseSplitsNormalsOnlyAboveTheAngle) {
    // The normals of an octahedron's neighbouring faces are about 70.5 degrees apart.
    TestScene scene;
    scene.meshes = {Octahedron()};
    scene.instances = {SceneInstance{}};
    ImportOptions options;
    options.normals = NormalSource::smooth;
    // One angle on either side of 70.5, whose cosine is 1/3, as between the normals (1, 1, 1) and
    // (-1, 1, 1). At 60 each face keeps its own normal at all corners; at 80 the corners are
    // smoothed and differ within a face.
    for (double crease : {60.0, 80.0}) {
        options.crease_degrees = crease;
        const ImportResult r = Process(scene, options);
        for (const meshtool::Triangle& t : meshtool::ToTriangleList(r.mesh)) {
            const bool flat = std::memcmp(&t.vertices[0].normal, &t.vertices[1].normal, sizeof(Vec3f)) == 0;
            EXPECT_EQ(flat, crease < 70.0) << crease;
        }
        meshtool_test::ExpectDrawsClosedAndOutward(meshtool::ToTriangleList(r.mesh));
    }
}

TEST(ImportProcessing, RefusesWhatCannotBeDrawn) {
    // Gives success a text of its own, so refused and accepted scenes are compared the same way.
    // Only ImportError is caught; another exception type would fail the test.
    const auto message = [](const TestScene& scene, ImportOptions options = {}) -> std::string {
        try {
            Process(scene, options);
        } catch (const ImportError& error) {
            return error.what();
        }
        return "no error";
    };
    TestScene none;
    EXPECT_EQ(message(none), "the scene holds no meshes");

    TestScene scene;
    scene.meshes = {Octahedron()};
    scene.instances = {SceneInstance{}};
    ImportOptions small;
    // One below the octahedron's 8 triangles. Asking for at most 6 further down lifts the refusal,
    // so the limit is held against what simplifying leaves, not against what was read.
    small.triangle_limit = 7;
    EXPECT_NE(message(scene, small).find("more than the program can hold in a 32-bit process (7); simplify it with "
                                         "--max-triangles N"),
              std::string::npos);
    small.max_triangles = 6;
    EXPECT_EQ(message(scene, small), "no error");

    // The mesh has vertices 0 to 5, so 6 is the first index outside. Each fault is undone before
    // the next is made, or the earlier one could be reported instead.
    scene.meshes[0].triangles.push_back({0, 1, 6});
    EXPECT_EQ(message(scene), "a triangle refers to vertex 6 of a mesh with 6");
    scene.meshes[0].triangles.pop_back();
    scene.meshes[0].positions[4].y = NAN;
    EXPECT_EQ(message(scene), "the model has non-finite coordinates (NaN or infinity)");
    scene.meshes[0].positions[4].y = 0.0f;
    scene.instances[0].mesh = 1;
    EXPECT_EQ(message(scene), "the scene draws a mesh it does not hold");
    scene.instances[0] = SceneInstance{};
    // A double holds 1e300 but a float ends near 3.4e38, so the coordinates are finite until they
    // are narrowed. Fitting is off because it would scale them down first.
    scene.instances[0].transform[0] = 1e300;
    scene.instances[0].transform[5] = 1e300;
    ImportOptions unfitted;
    unfitted.fit = false;
    EXPECT_EQ(message(scene, unfitted), "the model's coordinates do not fit in 32-bit floats (leave out --no-fit)");
}

}  // namespace
