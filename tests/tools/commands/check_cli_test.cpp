// `meshtool check` run as a subprocess: its exit status, its reasons and its warnings.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <utility>

#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/mesh/shapes.h"
#include "tests/tools/test_support.h"

namespace {

using meshtool::Triangle;
using meshtool::TriangleList;
using meshtool_test::MeshImage;
using meshtool_test::ReadText;
using meshtool_test::ToolResult;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

// A coarse sphere of the model radius: closed, wound counter-clockwise, in view.
TriangleList Ball() {
    // With 6 segments and 4 rings there are 2 * 6 * (4 - 1) = 36 triangles: 6 in each of the two
    // caps and 12 in each of the two bands between. The messages expected below rely on these 36
    // triangles and their 108 vertices, so other values here change those texts too.
    meshtool::ShapeMesh mesh = meshtool::MakeSphere({.segments = 6, .rings = 4});
    meshtool::FitToRadius(mesh, meshtool::kModelRadius);
    return meshtool::ToTriangles(mesh);
}

// Swapping two corners reverses the winding and leaves the first corner in place. The vertices
// move whole, so each keeps its normal and only the order seen from outside changes. A second call
// restores the triangle.
void Flip(Triangle& t) { std::swap(t.vertices[1], t.vertices[2]); }

// Edits the triangle list before it is encoded, so a triangle removed by `change` gives a whole
// file of 35 triangles and not one that is cut short. That keeps a fault in the shape apart from a
// fault in the file.
std::vector<std::uint8_t> BallWith(const std::function<void(TriangleList&)>& change) {
    TriangleList mesh = Ball();
    change(mesh);
    return meshtool::EncodeMesh(mesh);
}

// Shared base of the check tests: it writes the given bytes into the scratch directory and runs
// the tool on them. The suites with parameters derive from it and add their case type.
class MeshtoolCheck : public meshtool_test::ScratchDir {
protected:
    // Writes the file anew on each call. A call with `read_only` leaves the file without write
    // permission, so a caller that checks the same name again has to give the permission back
    // first.
    ToolResult Check(const std::vector<std::uint8_t>& bytes, bool strict, bool read_only = false,
                     const std::string& name = "model.txt") {
        WriteBytes(Path(name), bytes);
        // The write bits are taken away only after the bytes are written. The read bits stay, so
        // the tool can still read the file and report that opening it for reading and writing
        // would fail.
        if (read_only) {
            fs::permissions(Path(name), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
        std::vector<std::string> args{"check"};
        if (strict) args.push_back("--strict");
        args.push_back(Path(name).string());
        return RunTool(args);
    }
};

// The whole output is compared, not just a part, so any warning or note on a faultless model fails
// the test. The same text is expected with and without --strict.
TEST_F(MeshtoolCheck, AcceptsAClosedModelInViewEvenWhenStrict) {
    for (const bool strict : {false, true}) {
        const ToolResult result = Check(meshtool::EncodeMesh(Ball()), strict);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(result.out, Path("model.txt").string() + ": ok, the program draws all 36 triangles\n");
        EXPECT_TRUE(result.err.empty()) << result.err;
    }
}

struct RefusalCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool read_only;
    // The start of what follows "error: the program " in the output; the tool may print more after
    // it.
    const char* reason;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it a failure would print the members or raw bytes of the case.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// The file helper comes from MeshtoolCheck and GetParam() from WithParamInterface, which lets a
// fixture that already derives from a test class take parameters.
class MeshtoolCheckRefusal : public MeshtoolCheck, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal is an error in its own right, so the exit status is 1 in both rounds and no ": ok"
// line may appear beside the reason.
TEST_P(MeshtoolCheckRefusal, FailsWithTheReasonWithOrWithoutStrict) {
    const RefusalCase& c = GetParam();
    for (const bool strict : {false, true}) {
        const ToolResult result = Check(c.bytes, strict, c.read_only);
        EXPECT_EQ(result.exit_code, 1) << result.out;
        EXPECT_NE(result.out.find(": error: the program " + std::string(c.reason)), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(": ok"), std::string::npos) << result.out;
        // The second round writes model.txt again, which an ordinary user cannot do while the
        // read_only case has its write bits removed. For the other cases this changes nothing.
        fs::permissions(Path("model.txt"), fs::perms::owner_write, fs::perm_options::add);
    }
}

// A file is a 4-byte count and 72 bytes for each triangle; MeshImage takes the count and the
// number of bytes after it. 59652324 * 72 = 4294967328 exceeds 4294967295, the largest 32-bit
// value, while 40000000 * 72 = 2880000000 fits and fails only at the allocation. For 3 triangles
// with 100 bytes, 216 - 100 = 116 are missing: the first triangle is whole, the second has 28 of
// its 72 bytes and the third has none. The case names become part of the test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, MeshtoolCheckRefusal,
    ::testing::Values(
        RefusalCase{"shorter_than_the_count",
                    {7, 0},
                    false,
                    "stops with the fatal error box \"RunError #100 at ...\" and exit code 4"},
        RefusalCase{"read_only", meshtool::EncodeMesh(Ball()), true, "cannot open the file for reading and writing"},
        RefusalCase{"negative_count", MeshImage(-2, 144), false, "refuses the file (negative triangle count)"},
        RefusalCase{"count_overflows", MeshImage(59652324, 0), false, "refuses the file (triangle count * 72"},
        RefusalCase{"cannot_allocate", MeshImage(40000000, 0), false,
                    "stops with the fatal error box \"RunError #203 at ...\" and exit code 4, the 32-bit program "
                    "cannot allocate the 2880000000 bytes"},
        RefusalCase{"no_triangles", MeshImage(0, 0), false, "loads no triangles, draws nothing"},
        RefusalCase{"short_payload", MeshImage(3, 100), false,
                    "draws 3 triangles, zero-filling the missing 116 bytes, so the last 2 triangles collapse"}),
    [](const auto& test) { return std::string(test.param.name); });

struct WarningCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The start of the text after "warning: ". Other warnings may appear beside it, since the test
    // searches the output for this one.
    const char* warning;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolCheckWarning : public MeshtoolCheck, public ::testing::WithParamInterface<WarningCase> {};

// Runs the same bytes twice. Without --strict the warning stands beside the "ok" line and the
// status is 0; with it the warning is still printed, but the file fails with status 1.
TEST_P(MeshtoolCheckWarning, IsPrintedAndFailsOnlyWhenStrict) {
    const WarningCase& c = GetParam();
    const std::string prefix = Path("model.txt").string() + ": ";

    const ToolResult lenient = Check(c.bytes, false);
    EXPECT_EQ(lenient.exit_code, 0) << lenient.out;
    EXPECT_NE(lenient.out.find(prefix + "warning: " + c.warning), std::string::npos) << lenient.out;
    EXPECT_NE(lenient.out.find(prefix + "ok, the program draws all"), std::string::npos) << lenient.out;

    const ToolResult strict = Check(c.bytes, true);
    EXPECT_EQ(strict.exit_code, 1) << strict.out;
    EXPECT_NE(strict.out.find(prefix + "warning: " + c.warning), std::string::npos) << strict.out;
    EXPECT_NE(strict.out.find(prefix + "fails under --strict"), std::string::npos) << strict.out;
}

// Each case makes one change to the ball, and the counts follow from it. Taking away one triangle
// leaves its 3 edges with a single owner. Flipping one triangle makes its 3 edges run the same way
// as in the neighbours, where a consistent surface uses each edge once in each direction.
INSTANTIATE_TEST_SUITE_P(
    Faults, MeshtoolCheckWarning,
    ::testing::Values(WarningCase{"open", BallWith([](TriangleList& m) { m.pop_back(); }),
                                  "not closed: 3 edges belong to one triangle only, 0 to more than two"},
                      WarningCase{"one_face_flipped", BallWith([](TriangleList& m) { Flip(m[5]); }),
                                  "inconsistent winding: 3 shared edges are not used once in each direction"},
                      WarningCase{"inside_out", BallWith([](TriangleList& m) {
                                      // With every triangle flipped, neighbours still agree with
                                      // each other, so this is not an inconsistent winding. Only
                                      // the orientation of the whole surface gives it away.
                                      for (Triangle& t : m) Flip(t);
                                  }),
                                  "wound clockwise seen from outside"},
                      WarningCase{"zero_normal", BallWith([](TriangleList& m) {
                                      // Each triangle holds its own copies of its vertices, so
                                      // exactly one normal is changed and the message counts 1,
                                      // although other triangles touch the same point.
                                      m[0].vertices[0].normal = {0, 0, 0};
                                  }),
                                  "1 normal is of zero length or not finite"},
                      WarningCase{"normals_inward", BallWith([](TriangleList& m) {
                                      // All three normals of the triangle are turned round and its
                                      // winding is kept. The message counts triangles and not
                                      // normals, hence 1 of 36.
                                      for (meshtool::Vertex& v : m[1].vertices)
                                          v.normal = {-v.normal.x, -v.normal.y, -v.normal.z};
                                  }),
                                  "1 of 36 triangles have normals pointing against their winding"},
                      WarningCase{"too_large_for_the_view", BallWith([](TriangleList& m) {
                                      // Stretches the ball along y only. The message counts a
                                      // vertex once for each triangle that holds it, so the total
                                      // is 36 * 3 = 108 and not the number of distinct points.
                                      for (Triangle& t : m)
                                          for (meshtool::Vertex& v : t.vertices) v.position.y *= 1.5f;
                                  }),
                                  "36 of 108 vertices leave the view as the model turns"},
                      WarningCase{"bytes_after_the_last_triangle",
                                  [] {
                                      // The extra byte goes in after encoding, so the count in the
                                      // file still says 36 and the byte lies beyond the last
                                      // triangle. The lambda is called on the spot because the
                                      // case needs a value.
                                      std::vector<std::uint8_t> bytes = meshtool::EncodeMesh(Ball());
                                      bytes.push_back(0);
                                      return bytes;
                                  }(),
                                  "the 1 byte after the last triangle is ignored"}),
    [](const auto& test) { return std::string(test.param.name); });

// Warnings that must not be given: each case lists the start of every warning it does give.
struct CleanCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // In the order in which the tool prints them; an empty list means that no warning may appear.
    std::vector<std::string> warnings;
};

void PrintTo(const CleanCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolCheckClean : public MeshtoolCheck, public ::testing::WithParamInterface<CleanCase> {};

// Unlike the warning suite, which looks for one text, this collects the warnings and compares
// their number and order. A false warning therefore fails the test.
TEST_P(MeshtoolCheckClean, GivesNoOtherWarnings) {
    const CleanCase& c = GetParam();
    const ToolResult result = Check(c.bytes, false);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    std::vector<std::string> given;
    std::istringstream lines(result.out);
    const std::string prefix = Path("model.txt").string() + ": warning: ";
    for (std::string line; std::getline(lines, line);) {
        // Keeps only the warning lines and cuts off the path and "warning: ", so notes and the
        // closing "ok" line are not counted.
        if (line.starts_with(prefix)) given.push_back(line.substr(prefix.size()));
    }
    // Must stop the test on a mismatch: the loop below indexes c.warnings by the size of `given`
    // and would run past its end if the tool gave more warnings than expected.
    ASSERT_EQ(given.size(), c.warnings.size()) << result.out;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Searching backwards from position 0 can match only at position 0, so this tests that the
        // warning starts with the expected text.
        EXPECT_EQ(given[i].rfind(c.warnings[i], 0), 0u) << result.out;
    }
}

// Two triangles behind the origin facing the viewer, wound counter-clockwise seen from there: an
// open sheet facing outward whose volume about the origin is negative.
std::vector<std::uint8_t> SheetFacingTheViewer() {
    // The first group is the normal, (0, 0, 1) towards the viewer, and the second the position, at
    // z = -0.3. Each triangle has an area of 0.18 and adds -0.18 * 0.3 / 3 = -0.018 to the signed
    // volume, -0.036 in all. A check that judged the orientation of an open sheet by that sign
    // would wrongly call it clockwise.
    const auto corner = [](float x, float y) { return meshtool::Vertex{{0, 0, 1}, {x, y, -0.3f}}; };
    return meshtool::EncodeMesh({Triangle{{corner(-0.3f, -0.3f), corner(0.3f, -0.3f), corner(0.3f, 0.3f)}},
                                 Triangle{{corner(-0.3f, -0.3f), corner(0.3f, 0.3f), corner(-0.3f, 0.3f)}}});
}

// The sheet's diagonal belongs to both triangles and its four outer edges to one each, so "not
// closed" is the one warning it earns. The other two cases expect none.
INSTANTIATE_TEST_SUITE_P(
    Faults, MeshtoolCheckClean,
    ::testing::Values(CleanCase{"closed_ball", meshtool::EncodeMesh(Ball()), {}},
                      CleanCase{"open_sheet_facing_outward", SheetFacingTheViewer(), {"not closed"}},
                      // The program shows the ramp's last entry for a shade of exactly 1.0.
                      CleanCase{"normal_facing_the_light", BallWith([](TriangleList& m) {
                                    // The length is 2, not 1, and no warning is expected: a normal
                                    // is reported when it is of zero length or not finite, not for
                                    // lacking unit length.
                                    m[0].vertices[0].normal = {0, 1e-9f, 2};  // (0, 0, 1) once made unit length
                                }),
                                {}}),
    [](const auto& test) { return std::string(test.param.name); });

struct FormatCase {
    const char* name;
    // Part of the input, because a format may be recognised by the file's extension as well as by
    // its content.
    const char* file_name;
    std::string content;
    const char* looks_like;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolCheckFormat : public MeshtoolCheck, public ::testing::WithParamInterface<FormatCase> {};

// `check` fails on such a file, while `info` describes it and exits with 0. Both have to give the
// same note, and `check` must also spell out the import command with the path it was given.
TEST_P(MeshtoolCheckFormat, NamesTheFormatAndPointsToImport) {
    const FormatCase& c = GetParam();
    const std::vector<std::uint8_t> bytes(c.content.begin(), c.content.end());
    const ToolResult check = Check(bytes, false, false, c.file_name);
    EXPECT_EQ(check.exit_code, 1) << check.out;
    const std::string note = "note: the file looks like " + std::string(c.looks_like);
    EXPECT_NE(check.out.find(note), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("meshtool import " + Path(c.file_name).string() + " Data/model.txt"), std::string::npos)
        << check.out;

    const ToolResult info = RunTool({"info", Path(c.file_name).string()});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find(note), std::string::npos) << info.out;
}

// Builds the smallest useful binary STL: an 80-byte header, a little-endian count of 1 and one
// 50-byte triangle, 134 bytes in all. The explicit length of 4 is needed because a string made
// from the bare literal would end at its first zero byte.
std::string BinaryStl() {
    std::string bytes(80, '\0');
    bytes += std::string("\x01\0\0\0", 4);
    bytes += std::string(50, '\0');
    return bytes;
}

// "scan" has no extension and the OBJ text is called model.txt, so there the content has to
// decide. The bytes in rig.FBX carry no known signature, so its name decides, in upper case too.
// Literals with zero bytes inside are given a length to keep what follows the first zero; the GLB
// header states 0x14 = 20 bytes, which are the 12 of the header and the 8 after it.
INSTANTIATE_TEST_SUITE_P(
    Formats, MeshtoolCheckFormat,
    ::testing::Values(
        FormatCase{"obj", "model.txt", "# exported\nmtllib a.mtl\no tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                   "a Wavefront OBJ model"},
        FormatCase{"ascii_stl", "part.stl", "solid part\n facet normal 0 0 1\n  outer loop\n", "an ASCII STL model"},
        FormatCase{"binary_stl", "scan", BinaryStl(), "a binary STL model"},
        FormatCase{"ply", "bunny.ply", "ply\nformat ascii 1.0\nelement vertex 3\n", "a PLY model"},
        FormatCase{"gltf", "scene.gltf", "{\n  \"asset\": {\"version\": \"2.0\"},\n  \"meshes\": []\n}\n",
                   "a glTF model"},
        FormatCase{"glb", "scene.glb", std::string("glTF\x02\0\0\0\x14\0\0\0", 12) + std::string(8, '\0'),
                   "a binary glTF (.glb) model"},
        FormatCase{"collada", "duck.dae",
                   "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\">\n",
                   "a COLLADA model"},
        FormatCase{"off", "cube.off", "OFF\n8 6 0\n", "an OFF model"},
        FormatCase{"fbx", "rig.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23), "a binary FBX model"},
        FormatCase{"fbx_by_name_only", "rig.FBX", std::string("\x05\x01\x02\x03\x04", 5), "an FBX model"},
        FormatCase{"plain_text", "notes.txt", "a model file would be binary\n", "text, while a model file is binary"}),
    [](const auto& test) { return std::string(test.param.name); });

// The opposite of the suite above: the extension says OBJ, but the content is a model the program
// draws, so the content wins over the name.
TEST_F(MeshtoolCheck, ModelFileDrawnAsItIsGetsNoFormatNoteWhateverItsName) {
    const ToolResult result = Check(meshtool::EncodeMesh(Ball()), false, false, "ball.obj");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.find("note:"), std::string::npos) << result.out;
}

// The import check and info advise for a model in another format, run as typed in a shell in the
// folder the check ran in: names that a shell would split or expand are quoted, and the file
// written is never the file read.
struct AdviceCase {
    const char* name;
    const char* file_name;
    // Relative to the scratch directory, like file_name, and never the same file as file_name.
    const char* written;  // the model file the advised import writes
};

void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolImportAdvice : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<AdviceCase> {
protected:
    // Runs a command with the scratch directory as its working directory, so that relative names
    // in the advice mean what they would to a user there. A timeout or death by a signal becomes
    // -1, which no expected exit code equals. The output files are read only after the wait, when
    // the process has finished writing them.
    ToolResult RunHere(const std::vector<std::string>& argv) const {
        test_support::LaunchRequest request;
        request.argv = argv;
        request.working_dir = dir_;
        request.log_dir = logs_.path;
        request.log_name = "advised";
        test_support::Child child = test_support::Launch(request);
        const test_support::ExitResult exit = test_support::WaitForExit(child, std::chrono::minutes(2));
        return {exit.timed_out || exit.signal != 0 ? -1 : exit.code, ReadText(child.stdout_path),
                ReadText(child.stderr_path)};
    }
};

TEST_P(MeshtoolImportAdvice, AdvisedCommandWorksAsTyped) {
    const AdviceCase& c = GetParam();
    // Has to exist before the input is written, because one case places its input at
    // Data/model.txt.
    fs::create_directory(Path("Data"));
    // A tetrahedron: four corners and four faces wound to face outward, a closed solid that
    // `check` accepts once it is imported.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    WriteBytes(Path(c.file_name), std::vector<std::uint8_t>(obj.begin(), obj.end()));
    for (const char* command : {"check", "info"}) {
        const ToolResult advice = RunHere({MESHTOOL_EXE, command, c.file_name});
        const std::size_t at = advice.out.find("with: meshtool ");
        ASSERT_NE(at, std::string::npos) << advice.out;
        // The command ends at " (then" or at the end of the line, whichever comes first. A text
        // that is not found gives npos, the largest value, so std::min picks the other one.
        const std::size_t end = std::min(advice.out.find(" (then", at), advice.out.find('\n', at));
        // Skips the 6 characters of "with: ", so the rest starts at "meshtool". For example "with:
        // meshtool import tetra.obj Data/model.txt (then ..." gives "meshtool import tetra.obj
        // Data/model.txt".
        std::string typed = advice.out.substr(at + 6, end - at - 6);
        // Puts the path of the tested executable in place of the 8 characters "meshtool", so the
        // shell need not find the tool on its search path.
        typed.replace(0, 8, MESHTOOL_EXE);
        // Clears what the previous round imported; otherwise the advice from `info` could fail to
        // write the file and the check below would still pass on the old one. Removing a file that
        // does not exist is no error.
        fs::remove(Path(c.written));
        const ToolResult import = RunHere({"/bin/sh", "-c", typed});
        EXPECT_EQ(import.exit_code, 0) << command << " advised: " << typed << "\n" << import.err;
        EXPECT_EQ(RunHere({MESHTOOL_EXE, "check", c.written}).exit_code, 0) << command << " advised: " << typed;
    }
}

// Unquoted, the apostrophe would open a string that never ends and $(touch x) would run a command.
// In the last case the input already sits where an import would normally write, so the advice has
// to name model.txt instead.
INSTANTIATE_TEST_SUITE_P(
    Names, MeshtoolImportAdvice,
    ::testing::Values(AdviceCase{"plain", "tetra.obj", "Data/model.txt"},
                      AdviceCase{"with_a_quote", "it's here.obj", "Data/model.txt"},
                      AdviceCase{"with_a_substitution", "$(touch x).obj", "Data/model.txt"},
                      AdviceCase{"the_model_file_itself", "Data/model.txt", "model.txt"}),
    [](const auto& test) { return std::string(test.param.name); });

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* message;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolCheckArguments : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<ArgumentCase> {};

// The whole of standard error is compared, which also proves that there is just one line. Status 2
// stands for a wrong command line and 1 for a file that cannot be read.
TEST_P(MeshtoolCheckArguments, FailWithOneLine) {
    const ArgumentCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        // Keeps what follows the placeholder: "DIR/absent" becomes the scratch directory followed
        // by "/absent".
        if (arg.starts_with("DIR")) arg = dir_.string() + arg.substr(3);
    }
    std::string message = c.message;
    // Only the first DIR is replaced, so a message can name the directory once.
    if (const std::size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, dir_.string());
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_EQ(result.err, "meshtool: " + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MeshtoolCheckArguments,
    ::testing::Values(
        ArgumentCase{"no_file", {"check"}, 2, "check: missing the file"},
        ArgumentCase{"two_files", {"check", "a", "b"}, 2, "check: expects one file"},
        ArgumentCase{"unknown_option", {"check", "--lenient", "a"}, 2, "unknown option '--lenient' for check"},
        ArgumentCase{"strict_twice", {"check", "--strict", "--strict", "a"}, 2, "option --strict is given twice"},
        ArgumentCase{"missing_file", {"check", "DIR/absent"}, 1, "cannot open 'DIR/absent' for reading"},
        ArgumentCase{"directory", {"check", "DIR"}, 1, "cannot read 'DIR': it is a directory"}),
    [](const auto& test) { return std::string(test.param.name); });

// Models too large to hold twice in 1 GiB of address space, which the tool runs with: the
// triangles are read a block at a time, and above the most triangles whose edges are counted,
// closedness and winding are left out with a note. Each model is a hole: zeros.
struct LargeCase {
    const char* name;
    const char* command;
    std::int32_t count;
    int exit_code;
    // Texts that must each appear somewhere in the output; their order is not checked.
    std::vector<std::string> lines;
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolLargeModel : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(MeshtoolLargeModel, IsReadInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves its shadow memory beyond any limit on the address space";
#endif
    const LargeCase& c = GetParam();
    // Writes only the 4-byte count. Extending the file then adds the triangles as zeros, which a
    // file system with sparse files need not store.
    WriteBytes(Path("model.txt"), MeshImage(c.count, 0));
    // The cast comes before the multiplication because 59652323 * 72 does not fit in 32 bits. That
    // file has 4 + 4294967256 = 4294967260 bytes, 36 short of 4 GiB.
    fs::resize_file(Path("model.txt"), 4 + static_cast<std::uintmax_t>(c.count) * 72);
    test_support::LaunchRequest request;
    // `ulimit -v` counts in KiB, so 1048576 is 1 GiB. The word "sh" fills $0, which makes "$@"
    // start at the executable, and `exec` puts the tool in the shell's place, so the process
    // waited for is the tool itself.
    request.argv = {"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$@\"", "sh", MESHTOOL_EXE, c.command,
                    Path("model.txt").string()};
    request.log_dir = dir_;
    request.log_name = "meshtool";
    test_support::Child tool = test_support::Launch(request);
    const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(2));
    // A run that timed out has no exit code worth comparing, so the test ends here.
    ASSERT_FALSE(exit.timed_out);
    const std::string out = ReadText(tool.stdout_path);
    EXPECT_EQ(exit.code, c.exit_code) << out;
    EXPECT_EQ(ReadText(tool.stderr_path), "");
    for (const std::string& line : c.lines) {
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

// The text of the note from `check`, up to the end of its line; `info` words the same limit
// differently, so its case spells it out.
constexpr const char* kNoEdges =
    "closedness and winding are not checked: meshtool counts the edges of models of up to 8000000 triangles, when it "
    "can get the memory for them\n";

// 59652323 is the largest count whose 72-byte triangles fit in 32 bits: one more gives 4294967328.
// 8000001 is one above the limit for counting edges, and its 576000072 bytes of triangles would
// not fit twice in 1 GiB. All corners are zero, so every triangle is degenerate and all 3 *
// 8000001 = 24000003 normals lack unit length.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MeshtoolLargeModel,
    ::testing::Values(
        LargeCase{"check_4_gib",
                  "check",
                  59652323,
                  1,
                  {": error: the program stops with the fatal error box \"RunError #203 at ...\" and exit code 4, the "
                   "32-bit program cannot allocate the 4294967256 bytes of the 59652323 triangles"}},
        LargeCase{"info_over_the_edge_limit",
                  "info",
                  8000001,
                  0,
                  {"normals: 24000003 of 24000003 not of unit length",
                   "\nclosed, winding, orientation: not checked, meshtool counts the edges of models of up to 8000000 "
                   "triangles, when it can get the memory for them\n",
                   "\ndegenerate triangles: 8000001\n"}},
        LargeCase{"check_over_the_edge_limit",
                  "check",
                  8000001,
                  0,
                  {std::string(": note: ") + kNoEdges, ": ok, the program draws all 8000001 triangles ("}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
