// Runs the meshtool executable as a subprocess.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tests/tools/test_support.h"

namespace {

using meshtool_test::EntriesOf;
using meshtool_test::MeshImage;
using meshtool_test::ReadBytes;
using meshtool_test::ToolResult;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

// Adds nothing to the scratch directory fixture; it gives these tests a suite name of their own.
class MeshtoolCommand : public meshtool_test::ScratchDir {};

// The same usage text goes to standard output with status 0 when it is asked for, and to standard
// error with status 2 when the arguments are missing.
TEST_F(MeshtoolCommand, HelpPrintsUsageAndNoArgumentsIsAnError) {
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: meshtool make", 0), 0u) << help.out;
    EXPECT_TRUE(help.err.empty());

    const ToolResult bare = RunTool({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.err.rfind("usage: meshtool make", 0), 0u) << bare.err;
}

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    std::string usage;   // the start of the first line
    std::string option;  // an option the help lists
};

// Called by GoogleTest to show the parameter, so that a failure names the case.
void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolHelp : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<HelpCase> {};

// Every command answers --help (or -h) on standard output with its usage and options, exit code
// 0, whatever else is on the line, and writes no file.
TEST_P(MeshtoolHelp, PrintsTheCommandsUsageAndOptions) {
    const HelpCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        // Points the output into the scratch directory, so that a command which ran in spite of
        // --help would leave a file there for the last check to find.
        if (arg == "OUT") arg = Path("OUT").string();
    }
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_EQ(result.out.rfind("usage: " + c.usage, 0), 0u) << result.out;
    EXPECT_NE(result.out.find(c.option), std::string::npos) << result.out;
    EXPECT_TRUE(EntriesOf(dir_).empty());
}

// --help comes last, in the middle or before a file name, to show that its place does not matter.
// Even the unknown command gets the general usage and status 0, although "draw" without --help is
// an error.
INSTANTIATE_TEST_SUITE_P(
    Commands, MeshtoolHelp,
    ::testing::Values(HelpCase{"make", {"make", "--help"}, "meshtool make sphere|torus|knot", "knot"},
                      HelpCase{"make_sphere", {"make", "sphere", "--rings", "4", "--help", "OUT"},
                               "meshtool make sphere", "--rings N"},
                      HelpCase{"make_torus", {"make", "torus", "-h"}, "meshtool make torus", "--minor R"},
                      HelpCase{"make_knot", {"make", "knot", "--help"}, "meshtool make knot", "--tube R"},
                      HelpCase{"info", {"info", "--help"}, "meshtool info FILE", "--help"},
                      HelpCase{"check", {"check", "--help", "OUT"}, "meshtool check [--strict] FILE", "--strict"},
                      HelpCase{"ramp", {"ramp", "--help"}, "meshtool ramp make", "info"},
                      HelpCase{"ramp_make", {"ramp", "make", "--help"}, "meshtool ramp make", "--bands"},
                      HelpCase{"ramp_info", {"ramp", "info", "--help"}, "meshtool ramp info", "--strict"},
                      HelpCase{"import", {"import", "--help"}, "meshtool import", "--time-limit S"},
                      HelpCase{"unknown_command", {"draw", "--help"}, "meshtool make", "import"}),
    [](const auto& test) { return std::string(test.param.name); });

// The output file stands between the options on purpose, as options may come before and after it.
// A torus has two triangles for each pair of segment and side, 2 * 5 * 4 = 40, so the file takes 4
// + 40 * 72 = 2884 bytes. The file is read back with the library and analysed, so the shape is
// tested and not just the size.
TEST_F(MeshtoolCommand, MakeWritesTheMeshItsOptionsDescribe) {
    const fs::path out = Path("torus.txt");
    const ToolResult result = RunTool({"make", "torus", "--sides", "4", out.string(), "--segments", "5"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.empty());
    const meshtool::MeshFile file = meshtool::ReadMeshFile(out);
    EXPECT_EQ(file.count, 2 * 5 * 4);
    EXPECT_EQ(file.file_size, meshtool::BytesNeeded(2 * 5 * 4));
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(file.triangles);
    EXPECT_TRUE(stats.Closed());
    EXPECT_NEAR(stats.bounding_radius, 0.55, 1e-6);
}

// Equal runs must match byte for byte. The third file uses the default knot and has to differ,
// which shows that --p and --q reach the mesh; without it, a tool that ignored both would pass.
TEST_F(MeshtoolCommand, SameArgumentsGiveTheSameBytes) {
    ASSERT_EQ(RunTool({"make", "knot", "--p", "3", "--q", "2", Path("a").string()}).exit_code, 0);
    ASSERT_EQ(RunTool({"make", "knot", "--p", "3", "--q", "2", Path("b").string()}).exit_code, 0);
    ASSERT_EQ(RunTool({"make", "knot", Path("c").string()}).exit_code, 0);
    EXPECT_EQ(ReadBytes(Path("a")), ReadBytes(Path("b")));
    EXPECT_NE(ReadBytes(Path("a")), ReadBytes(Path("c")));
}

// The old content is 10 bytes that are no mesh. The new one has 2 * 3 * (2 - 1) = 6 triangles, so
// 4 + 6 * 72 = 436 bytes, and the directory may hold nothing but model.txt afterwards.
TEST_F(MeshtoolCommand, MakeReplacesAnExistingFileWithoutLeavingTemporaryFiles) {
    WriteBytes(Path("model.txt"), std::vector<std::uint8_t>(10, 0xAB));
    ASSERT_EQ(RunTool({"make", "sphere", "--segments", "3", "--rings", "2", Path("model.txt").string()}).exit_code, 0);
    EXPECT_EQ(ReadBytes(Path("model.txt")).size(), meshtool::BytesNeeded(6));
    EXPECT_EQ(EntriesOf(dir_), std::vector<std::string>{"model.txt"});
}

TEST_F(MeshtoolCommand, InfoReportsAGoodMesh) {
    ASSERT_EQ(RunTool({"make", "sphere", Path("s").string()}).exit_code, 0);
    const ToolResult result = RunTool({"info", Path("s").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The numbers hang together: 960 triangles need 4 + 960 * 72 = 69124 bytes and have 3 * 960 =
    // 2880 normals. A change to the default segments or rings of the sphere changes all of them.
    for (const char* line : {"triangle count: 960\n", "bytes: 69124 present, 69124 needed\n",
                             "bounding radius: 0.550000\n", "normals: all 2880 of unit length", "closed: yes",
                             "winding: consistent", "orientation: counter-clockwise seen from outside",
                             "program: draws 960 triangles\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " missing in\n" << result.out;
    }
}

struct InfoCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool read_only;
    // A part of the last line, after "program: ".
    const char* verdict;
};

void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolInfo : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<InfoCase> {};

// `info` describes a file and does not judge it, so the exit status is 0 even where the program
// would refuse the file. The verdict has to be the last line.
TEST_P(MeshtoolInfo, LastLineSaysWhatTheViewerDoes) {
    const InfoCase& c = GetParam();
    WriteBytes(Path("m"), c.bytes);
    if (c.read_only) {
        fs::permissions(Path("m"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const ToolResult result = RunTool({"info", Path("m").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_FALSE(result.out.empty());
    // The output ends in a newline, so the search starts one character before it and finds the end
    // of the line above. When there is only one line the result is npos, and npos + 1 wraps to 0,
    // which takes the whole output.
    const std::size_t last = result.out.rfind('\n', result.out.size() - 2);
    const std::string verdict = result.out.substr(last + 1);
    EXPECT_EQ(verdict.rfind("program: ", 0), 0u) << result.out;
    EXPECT_NE(verdict.find(c.verdict), std::string::npos) << result.out;
}

// With 72 bytes for each triangle, a count of 2 with 72 bytes lacks 144 - 72 = 72, and a count of
// 1 with 75 bytes has 3 too many. 59652324 * 72 = 4294967328 is the first product past 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, MeshtoolInfo,
    ::testing::Values(InfoCase{"two_bytes", {2, 0}, false, "RunError #100"},
                      InfoCase{"negative_count", MeshImage(-7, 72), false, "refuses the file (negative"},
                      InfoCase{"count_overflows", MeshImage(59652324, 0), false, "does not fit in 32 bits"},
                      InfoCase{"zero_count", MeshImage(0, 20), false, "draws nothing"},
                      InfoCase{"short_payload", MeshImage(2, 72), false, "missing 72 bytes"},
                      InfoCase{"trailing_bytes", MeshImage(1, 75), false, "ignoring the 3 bytes"},
                      InfoCase{"read_only", MeshImage(1, 72), true, "cannot open the file for reading and writing"}),
    [](const auto& test) { return std::string(test.param.name); });

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // OUT: a file in the scratch directory, DIR: the directory itself, DIR/x: a path in it
    int exit_code;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolError : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<ErrorCase> {};

// OUT exists beforehand with known bytes, so the test catches a command that empties or replaces
// its output before it finds the error. The directory listing at the end catches a temporary file
// left behind.
TEST_P(MeshtoolError, FailsWithOneLineAndWritesNothing) {
    const ErrorCase& c = GetParam();
    const std::vector<std::uint8_t> old{1, 2, 3};
    WriteBytes(Path("OUT"), old);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        // The placeholders are compared whole, so only an argument that is exactly OUT or DIR is
        // replaced; "DIR/a.obj" goes to the last branch, which drops the 4 characters of "DIR/".
        if (arg == "OUT") {
            arg = Path("OUT").string();
        } else if (arg == "DIR") {
            arg = dir_.string();
        } else if (arg.starts_with("DIR/")) {
            arg = (dir_ / arg.substr(4)).string();
        }
    }
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.err.rfind("meshtool: ", 0), 0u) << result.err;
    // Exactly one newline means one line of error, without the usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(Path("OUT")), old);
    EXPECT_EQ(EntriesOf(dir_), std::vector<std::string>{"OUT"});
}

// Status 2 is for arguments that are wrong in themselves, 1 for a file or directory that cannot be
// used. "nan" is refused as not being a number, not as out of range. The knot with 2 and 4 fails
// because both are divisible by 2. With --fast, the unknown option is reported before the conflict
// between --radius and --no-fit, although it comes after them on the line.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MeshtoolError,
    ::testing::Values(
        ErrorCase{"unknown_command", {"draw"}, 2, "unknown command 'draw'"},
        ErrorCase{"make_without_shape", {"make"}, 2, "missing the shape"},
        ErrorCase{"unknown_shape", {"make", "cube", "OUT"}, 2, "unknown shape 'cube'"},
        ErrorCase{"option_of_another_shape", {"make", "sphere", "--sides", "4", "OUT"}, 2,
                  "unknown option '--sides' for sphere"},
        ErrorCase{"single_dash", {"make", "sphere", "-rings", "4", "OUT"}, 2, "unknown option '-rings'"},
        ErrorCase{"below_range", {"make", "sphere", "--segments", "2", "OUT"}, 2, "--segments 2 is out of range (3..1024)"},
        ErrorCase{"above_range", {"make", "knot", "--sides", "257", "OUT"}, 2, "out of range (3..256)"},
        ErrorCase{"not_a_whole_number", {"make", "sphere", "--rings", "3.5", "OUT"}, 2, "needs a whole number"},
        ErrorCase{"not_a_number", {"make", "torus", "--minor", "thin", "OUT"}, 2, "needs a number"},
        ErrorCase{"nan", {"make", "torus", "--minor", "nan", "OUT"}, 2, "needs a number"},
        ErrorCase{"ratio_one", {"make", "torus", "--minor", "1", "OUT"}, 2, "out of range (0.05..0.95)"},
        ErrorCase{"not_coprime", {"make", "knot", "--p", "2", "--q", "4", "OUT"}, 2, "share a factor"},
        ErrorCase{"tube_cuts_itself", {"make", "knot", "--tube", "0.45", "OUT"}, 2, "too thick for the (2, 3) knot"},
        ErrorCase{"option_twice", {"make", "knot", "--p", "3", "--p", "5", "OUT"}, 2, "--p is given twice"},
        ErrorCase{"flag_twice", {"import", "--no-fit", "--no-fit", "DIR/a.obj", "OUT"}, 2, "--no-fit is given twice"},
        ErrorCase{"options_that_exclude_each_other", {"import", "--no-fit", "--radius", "1", "DIR/a.obj", "OUT"}, 2,
                  "--radius and --no-fit exclude each other"},
        ErrorCase{"unknown_option_before_an_exclusion",
                  {"import", "--radius", "1", "--no-fit", "--fast", "DIR/a.obj", "OUT"}, 2,
                  "unknown option '--fast' for import"},
        ErrorCase{"option_without_value", {"make", "knot", "OUT", "--segments"}, 2, "--segments needs a value"},
        ErrorCase{"no_output", {"make", "sphere"}, 2, "missing the output file"},
        ErrorCase{"two_outputs", {"make", "sphere", "OUT", "more"}, 2, "unexpected argument 'more'"},
        ErrorCase{"info_without_file", {"info"}, 2, "missing the file"},
        ErrorCase{"info_two_files", {"info", "OUT", "OUT"}, 2, "expects one file"},
        ErrorCase{"info_missing_file", {"info", "DIR/absent"}, 1, "cannot open"},
        ErrorCase{"output_in_missing_directory", {"make", "sphere", "DIR/absent/m.txt"}, 1, "cannot write"},
        ErrorCase{"output_is_a_directory", {"make", "sphere", "DIR"}, 1, "it is a directory"},
        // A file named like a command is a file.
        ErrorCase{"second_command", {"info", "DIR/absent", "check"}, 2, "info: expects one file"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
