// meshtool import: each tested format end to end through the executable, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <tuple>

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tests/tools/import/drawn_check.h"
#include "tests/tools/model_fixtures.h"
#include "tests/tools/ply_fixtures.h"
#include "tools/meshtool/mesh/shapes.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/parallel.h"
#include "tests/tools/test_support.h"

namespace {

using meshtool::MeshStats;
using meshtool::Vec3f;
using meshtool_test::EntriesOf;
using meshtool_test::ReadBytes;
using meshtool_test::ToolResult;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;


// ---- each format through the executable ---------------------------------------------------------

class ImportFormat : public meshtool_test::ScratchDir,
                     public ::testing::WithParamInterface<meshtool_test::ModelFixture> {};

// Runs once for each fixture of CubeFixtures(): the fixture writes its own file, the tool imports
// it with no options, and the written model is read back and judged. The checks go from the tool's
// messages to the mesh itself, so a wrong summary and a wrong model fail on separate lines.
TEST_P(ImportFormat, GivesAClosedOutwardCubeFittedToTheView) {
    const meshtool_test::ModelFixture& fixture = GetParam();
    fixture.write(Path(fixture.file_name));
    const ToolResult result = RunTool({"import", Path(fixture.file_name).string(), Path("model.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Success must be silent on the error stream too, so a warning printed along with exit code 0
    // fails here.
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_NE(result.out.find("written: 12 triangles, 868 bytes\n"), std::string::npos) << result.out;

    const meshtool::MeshFile file = meshtool::ReadMeshFile(Path("model.txt"));
    // Asserted rather than expected because the bounds are dereferenced below, which needs a mesh
    // that holds triangles.
    ASSERT_EQ(file.count, 12);
    meshtool_test::ExpectDrawsClosedAndOutward(file.triangles);
    const MeshStats stats = meshtool::AnalyzeMesh(file.triangles);
    // Without --no-fit or --radius the model is scaled to a bounding radius of 0.55. The three
    // sums that follow are twice the centre of the box on each axis, so a sum of zero means the
    // box is centred on the origin.
    EXPECT_NEAR(stats.bounding_radius, 0.55, 1e-6);
    const meshtool::Bounds& b = *stats.bounds;
    EXPECT_NEAR(b.min.x + b.max.x, 0.0, 1e-6);
    EXPECT_NEAR(b.min.y + b.max.y, 0.0, 1e-6);
    EXPECT_NEAR(b.min.z + b.max.z, 0.0, 1e-6);
    // Each face of the cube is flat: with no usable normals in the file the crease keeps them apart.
    for (const meshtool::Triangle& t : file.triangles) {
        // Compared byte for byte, with no tolerance: the three corners of a flat face must carry
        // the very same normal. Even 0.0 and -0.0 would count as different here.
        EXPECT_EQ(std::memcmp(&t.vertices[0].normal, &t.vertices[1].normal, sizeof(Vec3f)), 0);
        EXPECT_EQ(std::memcmp(&t.vertices[0].normal, &t.vertices[2].normal, sizeof(Vec3f)), 0);
    }
    // The listing must hold just the input and the output, so a temporary file left beside the
    // model fails the test.
    EXPECT_EQ(EntriesOf(dir_), (std::vector<std::string>{fixture.file_name, "model.txt"}));
}

// The fixture's name becomes the last part of the test's name, so gtest needs it to be unique
// among the fixtures and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ImportFormat, ::testing::ValuesIn(meshtool_test::CubeFixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Fixture for tests that import several models or look at the summary. Imported() does a whole
// round trip and leaves the tool's result in last_, while Fixture() picks one of the cube models
// by name.
class ImportCommand : public meshtool_test::ScratchDir {
protected:
    // Writes the fixture's file, runs import with `options` placed before the two paths, and
    // returns the statistics of the model read back. A second call overwrites model.txt, so a test
    // that needs the triangles themselves must read the file before it imports again.
    MeshStats Imported(const meshtool_test::ModelFixture& fixture, std::vector<std::string> options = {}) {
        fixture.write(Path(fixture.file_name));
        std::vector<std::string> args{"import"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(Path(fixture.file_name).string());
        args.push_back(Path("model.txt").string());
        last_ = RunTool(args);
        // An expectation, not an assertion: gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns MeshStats. After a failed import the code still
        // goes on to read model.txt.
        EXPECT_EQ(last_.exit_code, 0) << last_.err;
        return meshtool::AnalyzeMesh(meshtool::ReadMeshFile(Path("model.txt")).triangles);
    }

    const meshtool_test::ModelFixture& Fixture(const std::string& name) {
        for (const auto& fixture : meshtool_test::CubeFixtures()) {
            if (fixture.name == name) return fixture;
        }
        // A misspelt name ends the test as a failure, since gtest by default reports an exception
        // that leaves the test body.
        throw std::runtime_error("no fixture " + name);
    }

    // Result of the latest Imported() call. Each call replaces it, so its output has to be checked
    // before the next import.
    ToolResult last_;
};

// The glTF cube is scaled by (2, 0.5, 1) and moved by (1, 2, 3); the COLLADA one is turned a
// quarter about z and moved by the same.
TEST_F(ImportCommand, NodeTransformsShapeTheModel) {
    // --no-fit keeps the file's own coordinates; fitting would centre and rescale the model and so
    // wipe out the transforms under test. A cube from -1 to 1 scaled by 2 and moved by 1 spans
    // -1..3 in x, scaled by 0.5 and moved by 2 it spans 1.5..2.5 in y, and moved by 3 its top in z
    // is 4.
    const MeshStats gltf = Imported(Fixture("gltf"), {"--no-fit"});
    EXPECT_FLOAT_EQ(gltf.bounds->min.x, -1.0f);
    EXPECT_FLOAT_EQ(gltf.bounds->max.x, 3.0f);
    EXPECT_FLOAT_EQ(gltf.bounds->min.y, 1.5f);
    EXPECT_FLOAT_EQ(gltf.bounds->max.y, 2.5f);
    EXPECT_FLOAT_EQ(gltf.bounds->max.z, 4.0f);
    // A quarter turn about z maps the cube onto itself, so only the move shows in the bounds: x
    // spans 0..2 and y spans 1..3. The tolerance allows for rounding in the rotation.
    const MeshStats collada = Imported(Fixture("collada"), {"--no-fit"});
    EXPECT_NEAR(collada.bounds->min.x, 0.0f, 1e-6);
    EXPECT_NEAR(collada.bounds->max.y, 3.0f, 1e-6);
    // The box would look the same if the cube had been mirrored; a positive volume shows that its
    // faces still point outward.
    EXPECT_GT(collada.signed_volume, 0.0);
}

TEST_F(ImportCommand, OptionsChooseNormalsFitAndUpAxis) {
    // A crease of 180 degrees leaves no edge sharp enough to split the normals, so even the cube's
    // right-angled edges are smoothed. The radius of 2 replaces the default of 0.55.
    const MeshStats smooth = Imported(Fixture("obj"), {"--normals", "smooth", "--crease", "180", "--radius", "2"});
    EXPECT_NEAR(smooth.bounding_radius, 2.0, 1e-5);
    const meshtool::MeshFile file = meshtool::ReadMeshFile(Path("model.txt"));
    // Smoothed over every edge, a cube's corner normal points along its diagonal.
    for (const meshtool::Triangle& t : file.triangles) {
        for (const meshtool::Vertex& v : t.vertices) {
            // A unit vector along a cube's diagonal has components of size 1 / sqrt(3), about
            // 0.577. The next check compares signs: because fitting has centred the cube on the
            // origin, an outward normal has the same sign in x as its position.
            EXPECT_NEAR(std::abs(v.normal.x), 1.0 / std::sqrt(3.0), 1e-6);
            EXPECT_GT(v.normal.x * v.position.x, 0.0f);
        }
    }
    EXPECT_NE(last_.out.find("normals: made anew, smooth\n"), std::string::npos) << last_.out;

    // Turning z up maps (x, y, z) to (x, z, -y). The glTF cube spans 1.5..2.5 in y, which becomes
    // -2.5..-1.5 in z, so the upper bound there is -1.5.
    const MeshStats upright = Imported(Fixture("gltf"), {"--no-fit", "--up", "z"});
    EXPECT_FLOAT_EQ(upright.bounds->min.y, 2.0f);  // z of the model, 2..4
    EXPECT_FLOAT_EQ(upright.bounds->max.z, -1.5f);  // -y
    EXPECT_GT(upright.signed_volume, 0.0);
}

TEST_F(ImportCommand, SummarySaysWhatWasDone) {
    // The whole output is compared, so a line added, dropped or reordered in the summary fails
    // here. The figures follow from the cube: 12 triangles have 36 corners on 8 positions, and a
    // cube from -1 to 1 has a bounding radius of sqrt(3), about 1.732, so the scale is 0.55 /
    // 1.732 = 0.317543.
    Imported(Fixture("binary_stl"));
    EXPECT_EQ(last_.out,
              "read: 12 triangles in 1 mesh\n"
              "turned: no, y is up\n"
              "dropped: 0 degenerate, 0 repeated\n"
              "welded: 36 corners onto 8 positions\n"
              "normals: made anew, smooth up to a crease of 60 degrees (36 normals of the file are zero or not "
              "finite)\n"
              "winding: 1 piece, 2 triangles in 1 piece turned to be counter-clockwise seen from outside\n"
              "fitted: centred and scaled by 0.317543 to a bounding radius of 0.55\n"
              "written: 12 triangles, 868 bytes\n");
}

TEST_F(ImportCommand, MaxTrianglesSimplifiesKeepingTheShape) {
    // The sphere is written as loose triangles, three vertex lines for each, so the importer has
    // to weld the corners before it can simplify a connected surface. Equal coordinates print as
    // equal text, so the corners that met in the sphere still meet in the file.
    meshtool::SphereOptions o;
    o.segments = 64;
    o.rings = 32;
    const meshtool::TriangleList sphere = meshtool::ToTriangles(meshtool::MakeSphere(o));
    std::ofstream obj(Path("sphere.obj"));
    for (const meshtool::Triangle& t : sphere) {
        for (const meshtool::Vertex& v : t.vertices) obj << "v " << v.position.x << ' ' << v.position.y << ' ' << v.position.z << '\n';
    }
    // OBJ counts vertices from 1, and triangle i owns three lines in a row: triangle 0 uses 1, 2
    // and 3, triangle 1 uses 4, 5 and 6.
    for (std::size_t i = 0; i < sphere.size(); ++i) obj << "f " << 3 * i + 1 << ' ' << 3 * i + 2 << ' ' << 3 * i + 3 << '\n';
    // Closed by hand because the stream outlives the import below: the tool runs on the file, and
    // text still held in the stream's buffer would be missing from it.
    obj.close();
    const ToolResult result =
        RunTool({"import", "--max-triangles", "300", Path("sphere.obj").string(), Path("model.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const meshtool::MeshFile file = meshtool::ReadMeshFile(Path("model.txt"));
    // The limit of 300 is a ceiling. The lower bound of 200 catches a simplifier that meets the
    // limit by throwing away far more of the sphere than it needs to.
    EXPECT_LE(file.triangles.size(), 300u);
    EXPECT_GE(file.triangles.size(), 200u);
    meshtool_test::ExpectDrawsClosedAndOutward(file.triangles);
    EXPECT_NE(result.out.find("simplified: " + std::to_string(sphere.size()) + " to "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(the model was simplified)"), std::string::npos) << result.out;
}

// A model large enough for the passes to split across threads: a torus as a binary STL of
// separate triangles, whose corners the weld brings back onto the torus's vertices.
TEST_F(ImportCommand, SplitAcrossThreadsWeldsAndWritesAsInOnePart) {
    // 128 segments of 64 sides give 128 * 64 = 8192 distinct vertices, the number of positions the
    // weld has to report.
    meshtool::TorusOptions o;
    o.segments = 128;
    o.sides = 64;
    const meshtool::TriangleList torus = meshtool::ToTriangles(meshtool::MakeTorus(o));
    const std::size_t corners = 3 * torus.size();
    // PartsFor() says into how many parts a pass over this many corners would be split. With a
    // single part the test would pass without exercising the split, so it is skipped instead.
    if (meshtool::PartsFor(corners) < 2) GTEST_SKIP() << "one core: the passes are not split";
    // A binary STL is an 80-byte header, a 4-byte count and 50 bytes for each triangle: a normal
    // of 12 bytes, three corners of 12 and 2 attribute bytes. Filling with zeros settles the
    // header, the normals and the attributes, so only the count and the corners are written below.
    std::vector<std::uint8_t> stl(84 + 50 * torus.size(), 0);
    const auto count = static_cast<std::uint32_t>(torus.size());
    std::memcpy(&stl[80], &count, 4);
    for (std::size_t i = 0; i < torus.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // The 12 after the triangle's start skips its normal. Corner 2 of triangle 1 goes to
            // 84 + 50 + 12 + 24 = 170. Copying 12 bytes relies on Vec3f being three packed floats,
            // and on a host whose byte order is little-endian, as STL's is.
            std::memcpy(&stl[84 + 50 * i + 12 + 12 * k], &torus[i].vertices[k].position, 12);
        }
    }
    WriteBytes(Path("torus.stl"), stl);
    // --no-fit is what allows the exact comparison below, since a scaled or centred model would
    // have other coordinates.
    const ToolResult result = RunTool({"import", "--no-fit", Path("torus.stl").string(), Path("model.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("welded: " + std::to_string(corners) + " corners onto 8192 positions\n"),
              std::string::npos)
        << result.out;
    const meshtool::MeshFile file = meshtool::ReadMeshFile(Path("model.txt"));
    ASSERT_EQ(file.triangles.size(), torus.size());
    for (std::size_t i = 0; i < torus.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Vec3f& written = file.triangles[i].vertices[k].position;
            const Vec3f& read = torus[i].vertices[k].position;
            // Exact equality, in the original order of triangles and corners: the weld may join
            // corners but must not move them, and joining the parts again must not reorder them.
            // The assertion stops at the first mismatch rather than reporting thousands.
            ASSERT_TRUE(written.x == read.x && written.y == read.y && written.z == read.z)
                << "triangle " << i << " corner " << k;
        }
    }
    meshtool_test::ExpectDrawsClosedAndOutward(file.triangles);
}

// The time limit is in seconds: a read that takes longer than 20 ms finishes well within 20 s.
TEST_F(ImportCommand, GenerousTimeLimitLetsALongReadFinish) {
    // The refused input "slow_read" uses a file of the same size with a limit of 0.05, so the two
    // tests together tie the option to seconds.
    meshtool_test::WriteLargeObj(Path("large.obj"), 400000);
    const ToolResult result =
        RunTool({"import", "--time-limit", "20", Path("large.obj").string(), Path("model.txt").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("written: 400000 triangles"), std::string::npos) << result.out;
}

// A limit too small for the model ends the reader with the one line that names it, and leaves OUT
// as it was: an allocation of the tool's own, and one of the model library's XML parser, which
// the library itself would take for a broken file (a COLLADA cube behind a 32 MB comment, read
// into a buffer that fits, then copied by the parser, which does not). A limit that leaves no
// room for the threads' stacks still gives the same model.
TEST_F(ImportCommand, MemoryLimitEndsAReadThatNeedsMoreAndKeepsTheModelOfOneThatFits) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer ends an allocation beyond the limit with its own report";
#endif
    meshtool_test::WriteLargeObj(Path("large.obj"), 400000);
    Fixture("collada").write(Path("cube.dae"));
    std::string collada = meshtool_test::ReadText(Path("cube.dae"));
    // The comment adds 32,000,000 bytes, about 30.5 MiB. One copy fits under the limit of 44 MiB,
    // two copies, about 61 MiB, do not. It goes inside the root element, just before <asset>, so
    // the file stays well-formed XML.
    collada.insert(collada.find("<asset>"), "<!-- " + std::string(32000000, 'x') + " -->");
    test_support::WriteText(Path("padded.dae"), collada);
    // Only the padded copy is imported, and the listings checked in the loop expect three files
    // and no more.
    fs::remove(Path("cube.dae"));
    // Three bytes that no import would write stand for an earlier output; if they are still there
    // after a refusal, the file was not touched.
    WriteBytes(Path("model.txt"), {1, 2, 3});
    // Each case gives the limit as typed and as the message shows it: 16M is reported as 16 MiB.
    // The first is meant to run out in the tool's own allocations, the second in the XML parser's.
    for (const auto& [model, limit, shown] : {std::tuple{"large.obj", "16M", "16 MiB"},
                                              std::tuple{"padded.dae", "44M", "44 MiB"}}) {
        const ToolResult refused =
            RunTool({"import", "--memory-limit", limit, Path(model).string(), Path("model.txt").string()});
        EXPECT_EQ(refused.exit_code, 1) << model;
        EXPECT_TRUE(refused.out.empty()) << refused.out;
        // Compared in full, so the message must be this one line with nothing before or after it,
        // such as a complaint from the library about a broken file.
        EXPECT_EQ(refused.err, "meshtool: reading '" + Path(model).string() + "' needs more memory than the limit of " +
                                   shown + " (--memory-limit SIZE sets another)\n");
        EXPECT_EQ(ReadBytes(Path("model.txt")), (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(EntriesOf(dir_), (std::vector<std::string>{"large.obj", "model.txt", "padded.dae"}));
    }

    // The same model is imported without a limit and with one of 48M, and the two outputs must
    // agree byte for byte: a shortage of memory for threads may change how the work is done but
    // not its result.
    meshtool_test::WriteLargeObj(Path("mid.obj"), 41000);
    ASSERT_EQ(RunTool({"import", Path("mid.obj").string(), Path("free.txt").string()}).exit_code, 0);
    const ToolResult tight =
        RunTool({"import", "--memory-limit", "48M", Path("mid.obj").string(), Path("tight.txt").string()});
    EXPECT_EQ(tight.exit_code, 0) << tight.err;
    EXPECT_EQ(ReadBytes(Path("tight.txt")), ReadBytes(Path("free.txt")));
}

// ---- PLY triangle strips, read by meshtool -----------------------------------------------------

struct StripCase {
    const char* name;
    // The word that follows "format" in the PLY header, which also decides how the data after it
    // is encoded.
    const char* format;
    // Whether the file gives each vertex a normal; the test expects the summary to say so in that
    // case alone.
    bool normals;
};

// gtest finds this by argument type and uses it to print the parameter. Without it the struct
// would be shown as raw bytes, pointers included, which say nothing about the case.
void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }

class ImportStrips : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<StripCase> {};

// A grid of 6 x 4 squares in three strips, two rows joined by a restart and two by repeated
// corners: every triangle the strips hold is written, none twice, all wound alike.
TEST_P(ImportStrips, WritesEveryTriangleOfEveryStrip) {
    constexpr int kColumns = 6;
    meshtool_test::PlyStripFile file;
    file.format = GetParam().format;
    file.positions = meshtool_test::Grid(kColumns, 4);
    // One normal for each position, all along +z, which is at right angles to the flat grid.
    if (GetParam().normals) file.normals.assign(file.positions.size(), {0.0f, 0.0f, 1.0f});
    file.strips = meshtool_test::GridStrips(kColumns);
    // Binary mode keeps the bytes as WritePly made them. The stream is a temporary, closed at the
    // end of this statement, so the file is complete before the tool opens it.
    std::ofstream(Path("scan.ply"), std::ios::binary) << meshtool_test::WritePly(file);
    const ToolResult result = RunTool({"import", "--no-fit", Path("scan.ply").string(), Path("model.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Counted from the strips themselves. A grid of 6 x 4 squares comes to 48 triangles, two for
    // each square.
    const std::size_t expected = meshtool_test::TrianglesIn(file.strips);
    // Two rows of one strip are joined by repeating corners, which makes triangles without area.
    // The reader counts them as joins and drops them itself, so the line about dropped triangles,
    // checked next, must still say 0 degenerate.
    EXPECT_NE(result.out.find("read: " + std::to_string(expected) +
                              " triangles from 3 strips of the PLY tristrips element (read by meshtool, 4 joins "
                              "dropped)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("dropped: 0 degenerate, 0 repeated\n"), std::string::npos) << result.out;
    // Both sides are booleans: the line about the file's own normals must be there when the file
    // has them and absent when it has not.
    EXPECT_EQ(result.out.find("normals: the file's own") != std::string::npos, GetParam().normals) << result.out;
    const meshtool::MeshFile model = meshtool::ReadMeshFile(Path("model.txt"));
    ASSERT_EQ(model.triangles.size(), expected);
    const MeshStats stats = meshtool::AnalyzeMesh(model.triangles);
    // Every second triangle of a strip runs the other way round unless two of its corners are
    // swapped. A reader that forgot the swap would make neighbours run along their shared edge in
    // the same direction, which counts as misdirected.
    EXPECT_TRUE(stats.ConsistentlyWound()) << stats.misdirected_edges << " misdirected edges";
    // The grid is an open sheet, so it is not tested for being closed. What must not occur is an
    // edge with more than two triangles, as a repeated triangle would cause.
    EXPECT_EQ(stats.overshared_edges, 0u) << "a triangle is written twice";
    EXPECT_FLOAT_EQ(stats.bounds->max.x, static_cast<float>(kColumns));
    EXPECT_FLOAT_EQ(stats.bounds->max.y, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportStrips,
                         ::testing::Values(StripCase{"ascii", "ascii", false},
                                           StripCase{"little_endian", "binary_little_endian", false},
                                           StripCase{"big_endian", "binary_big_endian", false},
                                           StripCase{"little_endian_with_normals", "binary_little_endian", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the pose: the file's up axis turned up, the turn about the vertical axis, then the tilt ----

// A tetrahedron with its corners on the axes at 1 (x), 2 (y) and 3 (z): where each lands tells
// how the model was turned.
const char* const kAxesObj = "v 0 0 0\nv 1 0 0\nv 0 2 0\nv 0 0 3\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// A bar 0.1 wide and deep, 2 high, standing on the origin.
const char* const kBarObj =
    "v 0 0 0\nv 0.1 0 0\nv 0 2 0\nv 0.1 2 0\nv 0 0 0.1\nv 0.1 0 0.1\nv 0 2 0.1\nv 0.1 2 0.1\n"
    "f 2 4 8 6\nf 1 5 7 3\nf 3 7 8 4\nf 1 2 6 5\nf 5 6 8 7\nf 1 3 4 2\n";

// `unit`, when given, is the asset's unit element.
std::string AxesCollada(const std::string& up_axis, const std::string& unit = "") {
    // The same tetrahedron as kAxesObj, with corners counted from 0 instead of 1: its face 1 3 2
    // is 0 2 1 here. The raw string is broken off to insert the unit and the axis, and it starts
    // right at the XML declaration because nothing may come before that in a file.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset>)" + unit + "<up_axis>" + up_axis + R"(</up_axis></asset>
  <library_geometries><geometry id="g"><mesh>
    <source id="p"><float_array id="pa" count="12">0 0 0 1 0 0 0 2 0 0 0 3</float_array>
      <technique_common><accessor source="#pa" count="4" stride="3"><param name="X" type="float"/>
        <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="4"><input semantic="VERTEX" source="#v" offset="0"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node></visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// The expected bounding box, given by its lowest and highest corner.
struct Box3 {
    Vec3f low, high;
};

// One way of posing a model: the file to write, the options to import it with, and the box and
// summary line expected of the result.
struct PoseCase {
    const char* name;
    const char* file_name;
    // A std::string rather than a literal because the COLLADA files are put together at run time.
    std::string content;
    std::vector<std::string> options;
    Box3 expected;  // of the model as written, with --no-fit
    // The complete line of the summary, without its line break.
    const char* summary;
};

void PrintTo(const PoseCase& c, std::ostream* out) { *out << c.name; }

class ImportPose : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<PoseCase> {};

// The box is enough to tell the poses apart because the tetrahedron reaches a different distance
// along each axis. With --up z, (x, y, z) goes to (x, z, -y): the corner at y = 2 lands at z = -2
// and the one at z = 3 at y = 3, which gives the box (0, 0, -2) to (1, 3, 0).
TEST_P(ImportPose, TurnsTheModelAsAskedAndSaysSo) {
    const PoseCase& c = GetParam();
    std::ofstream(Path(c.file_name)) << c.content;
    std::vector<std::string> args{"import", "--no-fit"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path(c.file_name).string());
    args.push_back(Path("model.txt").string());
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The line breaks on both sides make this a match of a whole line. "turned: z up → y up" is
    // therefore not satisfied by the longer line that ends in the COLLADA up_axis, which is how an
    // axis given by option is told from one taken from the file.
    EXPECT_NE(result.out.find(std::string("\n") + c.summary + "\n"), std::string::npos) << result.out;
    const MeshStats stats = meshtool::AnalyzeMesh(meshtool::ReadMeshFile(Path("model.txt")).triangles);
    const meshtool::Bounds& b = *stats.bounds;
    const float found[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    const float expected[6] = {c.expected.low.x,  c.expected.low.y,  c.expected.low.z,
                               c.expected.high.x, c.expected.high.y, c.expected.high.z};
    for (int i = 0; i < 6; ++i) {
        // Names the bound that failed: i = 4 is the high y.
        EXPECT_NEAR(found[i], expected[i], 1e-6) << (i < 3 ? "low " : "high ") << "xyz"[i % 3];
    }
    // A reflection could give the same box as the turn; it would make the volume negative.
    EXPECT_GT(stats.signed_volume, 0.0) << "turned inside out";
}

const std::string kZUp = AxesCollada("Z_UP");
// For the bar tipped by 60 degrees. Its height of 2 becomes 2 * cos 60 = 1, its bottom edge at z =
// 0.1 drops to -0.1 * 0.866 = -0.087, and its top edge at that depth reaches z = 2 * 0.866 + 0.1 *
// 0.5 = 1.782.
const float kSin60 = static_cast<float>(std::sqrt(3.0) / 2);
// Unit elements for AxesCollada(). In centimetres the corners at 1, 2 and 3 land at 0.01, 0.02 and
// 0.03; in inches they land at 0.0254, 0.0508 and 0.0762.
const char* const kCentimetres = R"(<unit name="centimeter" meter="0.01"/>)";
const char* const kInches = R"(<unit name="inch" meter="0.0254"/>)";

// Several options apply in a fixed order: up axis, turn, tilt. With z up, (x, y, z) becomes (x, z,
// -y); a turn of 90 then gives (-y, z, -x), and a tilt of 90 gives (-y, x, z). For corners at 1, 2
// and 3 that is the box (-2, 0, 0) to (0, 1, 3). Another order would give another box.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportPose,
    ::testing::Values(
        PoseCase{"as_it_is", "axes.obj", kAxesObj, {}, {{0, 0, 0}, {1, 2, 3}}, "turned: no, y is up"},
        PoseCase{"up_y", "axes.obj", kAxesObj, {"--up", "y"}, {{0, 0, 0}, {1, 2, 3}}, "turned: no, y is up"},
        PoseCase{"up_minus_y", "axes.obj", kAxesObj, {"--up", "-y"}, {{-1, -2, 0}, {0, 0, 3}},
                 "turned: -y up \u2192 y up"},
        PoseCase{"up_x", "axes.obj", kAxesObj, {"--up", "x"}, {{-2, 0, 0}, {0, 1, 3}}, "turned: x up \u2192 y up"},
        PoseCase{"up_minus_x", "axes.obj", kAxesObj, {"--up", "-x"}, {{0, -1, 0}, {2, 0, 3}},
                 "turned: -x up \u2192 y up"},
        PoseCase{"up_z", "axes.obj", kAxesObj, {"--up", "z"}, {{0, 0, -2}, {1, 3, 0}}, "turned: z up \u2192 y up"},
        PoseCase{"up_plus_z", "axes.obj", kAxesObj, {"--up", "+z"}, {{0, 0, -2}, {1, 3, 0}},
                 "turned: z up \u2192 y up"},
        PoseCase{"up_minus_z", "axes.obj", kAxesObj, {"--up", "-z"}, {{0, -3, 0}, {1, 0, 2}},
                 "turned: -z up \u2192 y up"},
        // Positive: the right side (+x) goes away from the viewer (-z), the front (+z) to the right.
        PoseCase{"turn_90", "axes.obj", kAxesObj, {"--turn", "90"}, {{0, 0, -1}, {3, 2, 0}},
                 "turned: 90 degrees about the vertical axis"},
        PoseCase{"turn_minus_90", "axes.obj", kAxesObj, {"--turn=-90"}, {{-3, 0, 0}, {0, 2, 1}},
                 "turned: -90 degrees about the vertical axis"},
        PoseCase{"up_z_then_turn_90", "axes.obj", kAxesObj, {"--up", "z", "--turn", "90"}, {{-2, 0, -1}, {0, 3, 0}},
                 "turned: z up \u2192 y up, then 90 degrees about the vertical axis"},
        // Positive: the top (+y) tips towards the viewer (+z); a bar 2 high then stands half as high.
        PoseCase{"tilt_90", "axes.obj", kAxesObj, {"--tilt", "90"}, {{0, -3, 0}, {1, 0, 2}},
                 "turned: tipped 90 degrees towards the viewer"},
        PoseCase{"tilt_minus_90", "axes.obj", kAxesObj, {"--tilt=-90"}, {{0, 0, -2}, {1, 3, 0}},
                 "turned: tipped 90 degrees away from the viewer"},
        PoseCase{"up_z_turn_90_tilt_90", "axes.obj", kAxesObj, {"--up", "z", "--turn", "90", "--tilt", "90"},
                 {{-2, 0, 0}, {0, 1, 3}},
                 "turned: z up \u2192 y up, then 90 degrees about the vertical axis, then tipped 90 degrees towards "
                 "the viewer"},
        PoseCase{"bar_tilt_60", "bar.obj", kBarObj, {"--tilt", "60"},
                 {{0, -0.1f * kSin60, 0}, {0.1f, 1, 2 * kSin60 + 0.05f}},
                 "turned: tipped 60 degrees towards the viewer"},
        PoseCase{"collada_z_up", "axes.dae", kZUp, {}, {{0, 0, -2}, {1, 3, 0}},
                 "turned: z up \u2192 y up (the file's COLLADA up_axis)"},
        // The library scales by the file's unit as it turns: turned once all the same.
        PoseCase{"collada_z_up_in_centimetres", "axes.dae", AxesCollada("Z_UP", kCentimetres), {},
                 {{0, 0, -0.02f}, {0.01f, 0.03f, 0}}, "turned: z up \u2192 y up (the file's COLLADA up_axis)"},
        PoseCase{"collada_z_up_in_inches_told_z", "axes.dae", AxesCollada("Z_UP", kInches), {"--up", "z"},
                 {{0, 0, -0.0508f}, {0.0254f, 0.0762f, 0}}, "turned: z up \u2192 y up"},
        PoseCase{"collada_z_up_told_z", "axes.dae", kZUp, {"--up", "z"}, {{0, 0, -2}, {1, 3, 0}},
                 "turned: z up \u2192 y up"},
        PoseCase{"collada_z_up_told_y", "axes.dae", kZUp, {"--up", "y"}, {{0, 0, 0}, {1, 2, 3}},
                 "turned: no, y is up"},
        PoseCase{"collada_z_up_told_minus_z", "axes.dae", kZUp, {"--up", "-z"}, {{0, -3, 0}, {1, 0, 2}},
                 "turned: -z up \u2192 y up"},
        PoseCase{"collada_y_up_told_z", "axes.dae", AxesCollada("Y_UP"), {"--up", "z"}, {{0, 0, -2}, {1, 3, 0}},
                 "turned: z up \u2192 y up"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refused inputs: one line, exit 1, nothing written ------------------------------------------

struct BadInput {
    // Also steers the test: "directory", "slow_read" and "missing" have their input prepared in a
    // special way, so renaming one of these changes what it tests.
    const char* name;
    const char* file_name;
    std::string content;  // written as the input file unless the name says otherwise
    std::vector<std::string> options;
    // Searched for anywhere in the error line, so it need not hold the path or the program's name.
    const char* message;
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

std::string DeepJson() {
    // Well-formed JSON, but with a million arrays nested in each other, far too deep for a parser
    // that calls itself for each level. It checks that a crash inside the library comes back as an
    // ordinary error of the tool.
    return R"({"asset":{"version":"2.0"},"extras":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
}

class ImportRefuses : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ImportRefuses, WithOneLineAndNoOutput) {
    const BadInput& c = GetParam();
    std::string input = Path(c.file_name).string();
    // For "missing" none of the branches applies, so the input path does not exist when the tool
    // runs.
    if (std::string(c.name) == "directory") {
        fs::create_directory(input);
    } else if (std::string(c.name) == "slow_read") {
        meshtool_test::WriteLargeObj(input, 400000);
    } else if (std::string(c.name) != "missing") {
        std::ofstream(input, std::ios::binary) << c.content;
    }
    WriteBytes(Path("model.txt"), {1, 2, 3});
    // Taken once the input and the old output are in place, so any difference after the run is the
    // tool's doing.
    const std::vector<std::string> before = EntriesOf(dir_);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input);
    args.push_back(Path("model.txt").string());
    const ToolResult result = RunTool(args);
    // 1 stands for an input that cannot be imported; wrong arguments give 2, as
    // BadArgumentsAreUsageErrors expects.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    // rfind from position 0 can match at the very start only, so this asks whether the text begins
    // with the prefix. The count of line breaks after it limits the message to one line.
    EXPECT_EQ(result.err.rfind("meshtool: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(EntriesOf(dir_), before);
    EXPECT_EQ(ReadBytes(Path("model.txt")), (std::vector<std::uint8_t>{1, 2, 3})) << "the output was touched";
}

// A binary STL of `held` triangles whose header states `stated`.
std::string BinaryStl(std::uint32_t stated, std::size_t held) {
    // A header of spaces does not begin with "solid", the word that opens a text STL.
    std::string bytes(80, ' ');
    // Written a byte at a time, lowest first, so the count is little-endian on every host: 12
    // becomes the bytes 12, 0, 0, 0.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((stated >> (8 * i)) & 0xFF);
    for (std::size_t t = 0; t < held; ++t) {
        std::string facet(50, '\0');
        // The triangle's number is the z of its second corner, so no two triangles are alike. The
        // nine floats fill bytes 12 to 47, between the normal and the two attribute bytes, which
        // stay zero.
        const float corners[9] = {0, 0, 0, 1, 0, static_cast<float>(t), 0, 1, 0};
        std::memcpy(&facet[12], corners, sizeof corners);
        bytes += facet;
    }
    return bytes;
}

// Four vertices and two faces, whose index list has a name the model library does not know.
const char* const kFacesUnread =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 2\nproperty list uchar int indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 3 2\n";

// One face, as kFacesUnread's: one more than the model library delivers.
const char* const kOneFaceUnread =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// A binary STL stating 3 triangles, `missing` bytes short of them.
std::string BinaryStlShortBy(std::size_t missing) {
    // The full file has 84 + 3 * 50 = 234 bytes. Short by 1, 49 or 50 it leaves 149, 101 or 100
    // bytes of triangles, and each of these holds two whole ones: a partly present triangle is not
    // counted.
    const std::string bytes = BinaryStl(3, 3);
    return bytes.substr(0, bytes.size() - missing);
}

// kFacesUnread with its list named vertex_indices, which the library does read. Without its last 6
// bytes the file ends after the "3 " of the second face, so the count is there but its corners are
// not: the end lies inside entry 1, counting from 0.
const char* const kFacesRead =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n"
    "3 1 3 2\n";

// 1000 faces over 4 vertices, binary little-endian.
std::string BinaryFacesPly() {
    std::string bytes =
        "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1000\nproperty list uchar int vertex_indices\nend_header\n";
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    bytes.append(reinterpret_cast<const char*>(positions), sizeof positions);
    for (int f = 0; f < 1000; ++f) {
        const std::int32_t corners[3] = {0, 1 + f % 2, 3 - f % 2};
        // The list's length as one byte, followed by three 4-byte indices, makes 13 bytes for each
        // face. Cutting off 500 * 13 bytes thus removes exactly the last 500 faces, and the file
        // ends where entry 500 would begin.
        bytes += '\x03';
        bytes.append(reinterpret_cast<const char*>(corners), sizeof corners);
    }
    return bytes;
}

// One square as a strip, plus a face element. PLY stores its data in the order in which the header
// declares the elements, so the single face entry is appended after everything WritePly() wrote;
// the ascii format allows adding it as plain text.
std::string StripsAndFaces() {
    meshtool_test::PlyStripFile file;
    file.format = "ascii";
    file.positions = meshtool_test::Grid(1, 1);
    file.strips = {{2, 0, 3, 1}};
    file.header_extra = "element face 1\nproperty list uchar int vertex_indices\n";
    return meshtool_test::WritePly(file) + "3 0 1 2\n";
}

// The cases range from files that cannot be opened, through files without usable triangles, to
// files that hold less than their header states. In the last group the message has to give both
// numbers, so each input is built to a known count.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ImportRefuses,
    ::testing::Values(
        BadInput{"missing", "absent.obj", "", {}, "cannot open"},
        BadInput{"directory", "folder.obj", "", {}, "it is a directory"},
        BadInput{"unknown_format", "notes.xyz", "just some words\n", {}, "not in a format the model library reads"},
        BadInput{"broken_file", "broken.stl", "solid x\nfacet normal 0 0\n", {}, "cannot read"},
        BadInput{"empty_scene", "empty.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[]}],"scene":0})", {},
                 "no meshes"},
        BadInput{"points_and_lines", "lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1\nl 1 2\nl 2 3\n", {}, "no triangles"},
        BadInput{"only_degenerate", "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n", {}, "no triangles with area"},
        BadInput{"not_finite", "nan.stl",
                 "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 inf 0\nendloop\n"
                 "endfacet\nendsolid x\n",
                 {}, "non-finite coordinates"},
        BadInput{"library_crashes", "deep.gltf", DeepJson(), {}, "the model library crashed reading"},
        BadInput{"slow_read", "large.obj", "", {"--time-limit", "0.05"}, "took longer than 0.05 s (--time-limit)"},
        BadInput{"file_normals_missing", "cube.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", {"--normals", "file"},
                 "--normals file: the file has no normals"},
        BadInput{"ply_faces_unread", "faces.ply", kFacesUnread, {},
                 "the PLY header states 2 face entries, but the model library delivered 0 faces"},
        BadInput{"ply_one_face_unread", "face.ply", kOneFaceUnread, {},
                 "the PLY header states 1 face entry, but the model library delivered 0 faces"},
        BadInput{"binary_stl_short", "part.stl", BinaryStl(12, 2), {},
                 "the binary STL header states 12 triangles, but the file holds 2"},
        BadInput{"binary_stl_a_byte_short", "part.stl", BinaryStlShortBy(1), {},
                 "the binary STL header states 3 triangles, but the file holds 2"},
        BadInput{"binary_stl_a_triangle_and_a_byte_short", "part.stl", BinaryStlShortBy(49), {},
                 "the binary STL header states 3 triangles, but the file holds 2"},
        BadInput{"binary_stl_a_triangle_short", "part.stl", BinaryStlShortBy(50), {},
                 "the binary STL header states 3 triangles, but the file holds 2"},
        BadInput{"ply_strips_and_faces", "mixed.ply", StripsAndFaces(), {}, "faces as well as tristrips"},
        // The library makes up the missing faces of an ASCII file, and crashes on a binary one.
        BadInput{"ply_ascii_cut_in_faces", "cut.ply", std::string(kFacesRead, std::strlen(kFacesRead) - 6), {},
                 "the PLY file ends inside entry 1 of the 2 in element 'face'"},
        BadInput{"ply_binary_cut_in_faces", "cut.ply",
                 BinaryFacesPly().substr(0, BinaryFacesPly().size() - 500 * 13), {},
                 "the PLY file ends inside entry 500 of the 1000 in element 'face'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportCommand, BadArgumentsAreUsageErrors) {
    // An empty file is enough: wrong arguments have to be noticed before the model is read, or the
    // run would end with exit code 1 for a bad input instead of 2.
    WriteBytes(Path("m.obj"), {});
    const std::string in = Path("m.obj").string();
    const std::string out = Path("model.txt").string();
    // Each case pairs a command line with a part of the message it must give. Several sit at the
    // edge between two messages: 1.5G is not a size at all, while 512K is one but lies below the
    // minimum of 1M, and a number with too many digits for 64 bits is out of range rather than
    // malformed.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"import"}, "missing the model to read"},
        {{"import", in}, "missing the file to write"},
        {{"import", in, out, "more"}, "unexpected argument 'more'"},
        {{"import", "--normals", "soft", in, out}, "--normals takes file, smooth or flat"},
        {{"import", "--crease", "200", in, out}, "--crease 200 is out of range (0..180)"},
        {{"import", "--normals", "flat", "--crease", "30", in, out}, "--crease applies to smooth normals only"},
        {{"import", "--radius", "1", "--no-fit", in, out}, "exclude each other"},
        {{"import", "--up", "w", in, out}, "--up takes x, y or z, each with an optional sign (+z, -z), not 'w'"},
        {{"import", "--up", "z+", in, out}, "--up takes x, y or z"},
        {{"import", "--turn", "400", in, out}, "--turn 400 is out of range (-360..360)"},
        {{"import", "--turn", "left", in, out}, "--turn needs a number"},
        {{"import", "--max-triangles", "0", in, out}, "--max-triangles 0 is out of range (1..7456540)"},
        {{"import", "--max-triangles", "9999999999", in, out}, "out of range"},
        {{"import", "--max-triangles", "1e3", in, out}, "needs a whole number"},
        {{"import", "--up", "z", "--up", "y", in, out}, "--up is given twice"},
        {{"import", "--smooth", in, out}, "unknown option '--smooth'"},
        {{"import", in, out, "--radius"}, "--radius needs a value"},
        {{"import", "--memory-limit", "2x", in, out}, "--memory-limit needs a size such as 512M or 2G, not '2x'"},
        {{"import", "--memory-limit", "1.5G", in, out}, "needs a size"},
        {{"import", "--memory-limit", "-1", in, out}, "needs a size"},
        {{"import", "--memory-limit", "512K", in, out}, "--memory-limit 512K is out of range (1M..1T)"},
        {{"import", "--memory-limit", "2T", in, out}, "out of range"},
        {{"import", "--memory-limit", "99999999999999999999", in, out}, "out of range"},
    };
    for (const auto& [args, message] : cases) {
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 2) << args.back();
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // None of the refused commands may have created model.txt.
    EXPECT_EQ(EntriesOf(dir_), std::vector<std::string>{"m.obj"});
}

TEST(MemorySize, ReadsBytesAndPowersOf1024) {
    // Suffixes count in powers of 1024, so 3KB is 3 * 1024 = 3072. The upper edge is that of 64
    // bits: 16777215T is 2^64 - 2^40 and fits, while 16777216T is 2^64 and does not. Spaces,
    // signs, a missing number, trailing characters and the spelling "Gib" are refused.
    const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
        {"4096", 4096},
        {"512M", std::uint64_t{512} << 20},
        {"2g", std::uint64_t{2} << 30},
        {"8GiB", std::uint64_t{8} << 30},
        {"3KB", 3072},
        {"1T", std::uint64_t{1} << 40},
        {"16777215T", std::uint64_t{16777215} << 40},
        {"16777216T", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"2 G", std::nullopt},
        {"2GB2", std::nullopt},
        {"2Gib", std::nullopt},
        {"+2G", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        // Optionals are compared whole, so a refused text must give no value; a result of 0 would
        // not pass for it.
        EXPECT_EQ(meshtool::ParseMemorySize(text), bytes) << text;
    }
}

TEST_F(ImportCommand, ReplacesAnExistingOutputOnlyOnSuccess) {
    WriteBytes(Path("model.txt"), {1, 2, 3});
    // Two points and a line give a file that opens and parses but has no triangle to write, so the
    // failure comes after reading.
    std::ofstream(Path("lines.obj")) << "v 0 0 0\nv 1 0 0\nl 1 2\n";
    EXPECT_EQ(RunTool({"import", Path("lines.obj").string(), Path("model.txt").string()}).exit_code, 1);
    EXPECT_EQ(ReadBytes(Path("model.txt")), (std::vector<std::uint8_t>{1, 2, 3}));
    // The same output path is used again, this time with a model that can be imported, and the
    // three old bytes must give way to a complete file.
    Imported(Fixture("off"));
    // BytesNeeded(12) is the size for the cube's 12 triangles, so bytes left over from the old
    // file or a model cut short would show here.
    EXPECT_EQ(ReadBytes(Path("model.txt")).size(), meshtool::BytesNeeded(12));
    EXPECT_EQ(EntriesOf(dir_), (std::vector<std::string>{"cube.off", "lines.obj", "model.txt"}));
}

}  // namespace
