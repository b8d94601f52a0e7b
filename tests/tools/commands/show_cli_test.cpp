// `meshtool show --no-start` run as a subprocess on a cache of the test's own: the entry made once
// and reused, what is never followed or overwritten, the warnings printed, and shows racing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/test_support.h"
#include "tools/meshtool/commands/show.h"

namespace {

using meshtool_test::ReadText;
using meshtool_test::ToolResult;
namespace fs = std::filesystem;

// A closed tetrahedron as OBJ.
constexpr const char* kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// A sphere as OBJ of rings x segments quads, large enough that its import takes a while.
std::string SphereObj(int rings, int segments) {
    // The rings run from pole to pole, r = 0 to rings inclusive, which makes (rings + 1) *
    // segments vertices. All vertices of a pole ring lie at one point, so the quads touching it
    // have one side of no length.
    std::string text;
    const double pi = std::acos(-1.0);
    char line[96];
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // s stops short of segments, so no vertex is repeated where the circle closes; the
            // faces below join the last column to the first.
            const double t = pi * r / rings, p = 2 * pi * s / segments;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", std::sin(t) * std::cos(p), std::cos(t),
                          std::sin(t) * std::sin(p));
            text += line;
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // OBJ counts vertices from 1, and the remainder wraps the last segment round: with 300
            // segments, r = 0 and s = 299 give a = 300 and b = 1, so the face reads 300 1 301 600.
            // This order is counter-clockwise seen from outside.
            const int a = r * segments + s + 1, b = r * segments + (s + 1) % segments + 1;
            std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, b, b + segments, a + segments);
            text += line;
        }
    }
    return text;
}

// Shows within one test share the cache below Path("cache"), so a second show can meet the entry a
// first one made. Tests learn an entry's name by running show and reading its output, not by
// working the name out themselves.
class MeshtoolShow : public meshtool_test::ScratchDir {
protected:
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a following show starts. A file already there is overwritten.
    void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // XDG_CACHE_HOME points the tool at the test's folder instead of the user's cache. Shows that
    // run at the same time need different log names, or their output would mix.
    test_support::LaunchRequest ShowRequest(const std::vector<std::string>& args, const std::string& log) const {
        test_support::LaunchRequest request;
        request.argv = {MESHTOOL_EXE, "show", "--no-start"};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env = {{"XDG_CACHE_HOME", Path("cache").string()}};
        request.log_dir = logs_.path;
        request.log_name = log;
        return request;
    }

    // Runs one show to its end. After a timeout or a signal exit_code keeps the default of
    // ToolResult, while the output written so far is still read for the failure message.
    ToolResult Show(const std::vector<std::string>& args) const {
        test_support::Child tool = test_support::Launch(ShowRequest(args, "show"));
        const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(2));
        ToolResult result;
        if (!exit.timed_out && exit.signal == 0) result.exit_code = exit.code;
        result.out = ReadText(tool.stdout_path);
        result.err = ReadText(tool.stderr_path);
        return result;
    }

    // The entry's folder, the last line show printed on its output.
    static fs::path EntryOf(const ToolResult& result) {
        std::string out = result.out;
        // Without this the last newline would be the one found below, and the result would be
        // empty.
        if (!out.empty() && out.back() == '\n') out.pop_back();
        // Output of a single line has no newline left, so rfind gives npos, and npos + 1 wraps to
        // 0: the whole line is taken.
        return out.substr(out.rfind('\n') + 1);
    }

    // Entries are expected directly in this folder, and the temporary folders of shows at work
    // stand beside them.
    fs::path Models() const { return Path("cache") / "cell-shading" / "models"; }
};

// The line beginning "read: " serves as the sign that a model was imported: it must be there when
// an entry is made and absent when one is reused.
TEST_F(MeshtoolShow, MakesTheEntryOnceAndAgainOnlyWhenWhatMadeItChanged) {
    WriteText(Path("tet.obj"), kTetrahedron);
    const ToolResult first = Show({Path("tet.obj").string()});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.out.find("read: 4 triangles"), std::string::npos) << first.out;
    const fs::path entry = EntryOf(first);
    EXPECT_EQ(entry.parent_path(), Models());
    EXPECT_EQ(ReadText(entry / "Data" / "shader.txt"), ReadText(fs::path(MESHTOOL_REPO_DIR) / "Data" / "shader.txt"));
    struct stat made {};
    // The inode is kept to compare with the one after the second show: a model file written anew
    // and renamed into place would have the same bytes but usually another inode.
    ASSERT_EQ(stat((entry / "Data" / "model.txt").c_str(), &made), 0);

    const ToolResult again = Show({Path("tet.obj").string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(EntryOf(again), entry);
    EXPECT_EQ(again.out.find("read: "), std::string::npos) << "an unchanged model was imported again";
    struct stat kept {};
    ASSERT_EQ(stat((entry / "Data" / "model.txt").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, made.st_ino);

    // Other import options, another ramp, or a changed file: another entry, made anew.
    WriteText(Path("ramp.txt"), "0.1\r\n0.9\r\n");
    // Each run differs from the first in one option only, so a new entry can be put down to that
    // option; args[0] names it on failure.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--up", "z", Path("tet.obj").string()},
                                               {"--ramp", Path("ramp.txt").string(), Path("tet.obj").string()}}) {
        const ToolResult other = Show(args);
        ASSERT_EQ(other.exit_code, 0) << other.err;
        EXPECT_NE(EntryOf(other), entry) << args[0];
        EXPECT_NE(other.out.find("read: "), std::string::npos) << args[0];
    }
    // The added vertex is used by no face, so the triangles stay the same. A change of the file
    // alone has to lead to another entry.
    WriteText(Path("tet.obj"), std::string(kTetrahedron) + "v 0 0 2\n");
    const ToolResult changed = Show({Path("tet.obj").string()});
    EXPECT_NE(EntryOf(changed), entry);
    EXPECT_NE(changed.out.find("read: "), std::string::npos);
}

// The edit is made inside the entry, not in the ramp it was copied from, and the same command must
// find the same entry afterwards without restoring the file.
TEST_F(MeshtoolShow, KeepsARampEditedInTheEntryAndSaysSo) {
    WriteText(Path("tet.obj"), kTetrahedron);
    const fs::path entry = EntryOf(Show({Path("tet.obj").string()}));
    const std::string edited = "0.3\r\n0.8\r\n";
    WriteText(entry / "Data" / "shader.txt", edited);
    const ToolResult again = Show({Path("tet.obj").string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(ReadText(entry / "Data" / "shader.txt"), edited);
    EXPECT_NE(again.err.find("was edited since it was made; it is kept"), std::string::npos) << again.err;
    // Checked as it is now: two entries of 32.
    EXPECT_NE(again.err.find("only 2 entries are in the file"), std::string::npos) << again.err;
    // Removed, it stays removed: the window shows only the background.
    fs::remove(entry / "Data" / "shader.txt");
    const ToolResult removed = Show({Path("tet.obj").string()});
    // A missing ramp is reported as an error on stderr, yet show still succeeds.
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_FALSE(fs::exists(entry / "Data" / "shader.txt"));
    EXPECT_NE(removed.err.find("Data/shader.txt: error: missing: there is no ramp, so the window shows only the "
                               "background"),
              std::string::npos)
        << removed.err;
}

struct StandIn {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Called when nothing stands at entry, which the cases rely on to create their link, file or
    // folder there. A plain function pointer suffices because the lambdas capture nothing.
    void (*make)(const fs::path& entry, const fs::path& victim);
    const char* message;
};

// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const StandIn& c, std::ostream* out) { *out << c.name; }

// Expected where the entry's name is held by a link or a file; kChanged below is for a real folder
// whose contents do not hold up.
constexpr const char* kForeign = "is not a folder of meshtool's";
constexpr const char* kChanged = "is incomplete or was changed";

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one MeshtoolShow already has.
class MeshtoolShowStandIn : public MeshtoolShow, public ::testing::WithParamInterface<StandIn> {};

// Whatever stands at the entry's name and is no complete entry of ours is replaced, and what a link
// there leads to is left as it was.
TEST_P(MeshtoolShowStandIn, IsReplacedWithoutFollowingIt) {
    WriteText(Path("tet.obj"), kTetrahedron);
    const fs::path entry = EntryOf(Show({Path("tet.obj").string()}));
    // The first show served only to learn the entry's name, which must be free again before make
    // runs.
    fs::remove_all(entry);
    const fs::path victim = Path("victim");
    fs::create_directories(victim / "Data");
    WriteText(victim / "Data" / "model.txt", "theirs");
    GetParam().make(entry, victim);

    const ToolResult result = Show({Path("tet.obj").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(EntryOf(result), entry);
    // symlink_status looks at the name itself; is_directory on the plain path would also accept a
    // link to a folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(entry)));
    // A 4-byte triangle count and 72 bytes for each of the four triangles: 292 bytes, so neither
    // "theirs" nor "part" can pass for the model.
    EXPECT_EQ(fs::file_size(entry / "Data" / "model.txt"), 4u + 4u * 72u);
    EXPECT_EQ(ReadText(victim / "Data" / "model.txt"), "theirs");
    // Catches a new file, such as shader.txt, written through the link, which the check of
    // model.txt alone would miss.
    EXPECT_EQ(meshtool_test::EntriesOf(victim / "Data"), std::vector<std::string>{"model.txt"});
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MeshtoolShowStandIn,
    ::testing::Values(StandIn{"link_to_a_folder",
                              [](const fs::path& e, const fs::path& v) { fs::create_directory_symlink(v, e); },
                              kForeign},
                      StandIn{"link_to_its_data",
                              [](const fs::path& e, const fs::path& v) {
                                  // The entry itself is a real folder here and the link sits one
                                  // level down, so checking only the entry's own name would not
                                  // find it.
                                  fs::create_directories(e);
                                  fs::create_directory_symlink(v / "Data", e / "Data");
                              },
                              kChanged},
                      StandIn{"file", [](const fs::path& e, const fs::path&) { std::ofstream(e) << "x"; }, kForeign},
                      StandIn{"dangling_link",
                              [](const fs::path& e, const fs::path& v) { fs::create_symlink(v / "none", e); },
                              kForeign},
                      StandIn{"cut_short",
                              [](const fs::path& e, const fs::path&) {
                                  fs::create_directories(e / "Data");
                                  // The file exists under the right name but is only 4 bytes long,
                                  // and no shader.txt stands beside it.
                                  std::ofstream(e / "Data" / "model.txt") << "part";
                              },
                              kChanged}),
    [](const ::testing::TestParamInfo<StandIn>& info) { return std::string(info.param.name); });

// A temporary folder that a show ended while making the entry left is removed once it is old; a
// recent one may be another show's at work and stays.
TEST_F(MeshtoolShow, RemovesTheFoldersOfShowsEndedLongAgo) {
    WriteText(Path("tet.obj"), kTetrahedron);
    const fs::path entry = EntryOf(Show({Path("tet.obj").string()}));
    // With the entry gone, the next show has to make it again instead of reusing it.
    fs::remove_all(entry);
    const fs::path stale = Models() / ("." + entry.filename().string() + ".new-OLD123");
    const fs::path recent = Models() / ("." + entry.filename().string() + ".new-NEW123");
    fs::create_directories(stale / "Data");
    fs::create_directories(recent / "Data");
    // Set after Data was created, since adding a child renews the folder's modification time and
    // would make it look recent again.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    ASSERT_EQ(Show({Path("tet.obj").string()}).exit_code, 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(recent));
}

TEST_F(MeshtoolShow, NamesOfAnyLengthAndBytesMakeAnEntryWithinNameMax) {
    // The first name takes 254 bytes, so an entry that added more than one byte to it would pass
    // the limit of 255. The second begins with a dot and holds a space and a non-ASCII letter.
    for (const std::string& name : {std::string(250, 'a') + ".obj", std::string(".hidden é ball.obj")}) {
        WriteText(Path(name), kTetrahedron);
        const ToolResult result = Show({Path(name).string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::string entry = EntryOf(result).filename().string();
        EXPECT_LE(entry.size(), 255u);
        // A leading dot marks the temporary folders, so an entry must not take it over from the
        // model's name.
        EXPECT_NE(entry[0], '.');
        EXPECT_TRUE(fs::is_regular_file(EntryOf(result) / "Data" / "model.txt"));
    }
}

TEST_F(MeshtoolShow, PrintsTheWarningsOfBothFilesWhateverBytesTheyHold) {
    // An open model (one face missing) and a ramp with a NUL byte and LF line ends.
    WriteText(Path("open.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\n");
    // The length is given because a string built from the bare literal would end at the NUL.
    WriteText(Path("ramp.txt"), std::string("0.2\n\0\n0.6\n", 9));
    const ToolResult result = Show({"--ramp", Path("ramp.txt").string(), Path("open.obj").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("  Data/model.txt: warning: not closed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("  Data/shader.txt: warning: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("lone LF"), std::string::npos) << result.err;
    // The same block again from the entry's record.
    const ToolResult again = Show({"--ramp", Path("ramp.txt").string(), Path("open.obj").string()});
    EXPECT_EQ(again.err, result.err);
}

TEST_F(MeshtoolShow, SaysTheFrameRateOfAHeavyModelAndAShellQuotedLighterCommand) {
    const fs::path heavy = Path("it's heavy.txt");
    // 1024 segments times 250 sides make 256000 quads, or the 512000 triangles expected below. The
    // apostrophe and the space in the name make quoting necessary in the suggested command.
    ASSERT_EQ(RunTool({"make", "knot", "--segments", "1024", "--sides", "250", heavy.string()}).exit_code, 0);
    const ToolResult result = Show({heavy.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("512000 triangles: on a software renderer (llvmpipe) the program draws about"),
              std::string::npos)
        << result.err;
    // The expected text uses the tool's own quoting; the ShellQuoted test checks that against
    // literal strings.
    EXPECT_NE(result.err.find("meshtool show --max-triangles 200000 " + meshtool::ShellQuoted(heavy.string())),
              std::string::npos)
        << result.err;
}

TEST(ShellQuoted, QuotesWhatAShellWouldSplitOrExpand) {
    // Nothing is expanded between single quotes, but an apostrophe cannot stand there: it closes
    // the quotes, follows as \' and opens them again. An empty argument needs '' or it would
    // vanish from the command.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ball.obj", "ball.obj"},       {"/a/b-c_d.obj", "/a/b-c_d.obj"}, {"my ball.obj", "'my ball.obj'"},
        {"it's.obj", "'it'\\''s.obj'"}, {"$HOME.obj", "'$HOME.obj'"},     {"", "''"},
        {"*.obj", "'*.obj'"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(meshtool::ShellQuoted(text), quoted) << text;
}

TEST_F(MeshtoolShow, WithoutAModelShowsTheDefaultModel) {
    const ToolResult result = Show({});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(EntryOf(result).filename().string().rfind("default-", 0), 0u);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary models.
    EXPECT_TRUE(ReadText(EntryOf(result) / "Data" / "model.txt") ==
                ReadText(fs::path(MESHTOOL_REPO_DIR) / "Data" / "model.txt"));
}

TEST_F(MeshtoolShow, RefusesWhatIsNoModelFile) {
    fs::create_directory(Path("folder"));
    // Opening a FIFO for reading normally blocks until a writer comes, so the tool has to look at
    // the file's type first; its .obj name alone would let it through.
    ASSERT_EQ(mkfifo(Path("pipe.obj").c_str(), 0644), 0);
    WriteText(Path("a.obj"), kTetrahedron);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{Path("none.obj").string()}, "no file"},
        {{Path("folder").string()}, "is a folder"},
        {{Path("pipe.obj").string()}, "is not a regular file"},
        {{"--ramp", Path("none.txt").string(), Path("a.obj").string()}, "no file"},
        {{Path("a.obj").string(), Path("keep.txt").string()}, "expects one model"},
    };
    for (const auto& [args, message] : cases) {
        const ToolResult result = Show(args);
        EXPECT_NE(result.exit_code, 0) << args.back();
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    // The second path must not be taken for an output file.
    EXPECT_FALSE(fs::exists(Path("keep.txt")));
    EXPECT_FALSE(fs::exists(Models() / "pipe.obj")) << "nothing is made for a FIFO";
}

// Six shows of a model that has just changed, started at once: each ends with the one entry,
// whole, and no temporary folder is left.
TEST_F(MeshtoolShow, ShowsRacingForOneEntryEachGetAWholeOne) {
    // 200 rings of 300 quads, 60000 in all, keep each import busy long enough for the shows to
    // overlap.
    WriteText(Path("ball.obj"), SphereObj(200, 300));
    std::vector<test_support::Child> shows;
    for (int i = 0; i < 6; ++i) {
        // All six are started before the first is waited for; waiting inside this loop would run
        // them one after another.
        shows.push_back(test_support::Launch(ShowRequest({Path("ball.obj").string()}, "show" + std::to_string(i))));
    }
    std::vector<fs::path> entries;
    for (test_support::Child& show : shows) {
        const test_support::ExitResult exit = test_support::WaitForExit(show, std::chrono::minutes(3));
        ASSERT_EQ(exit.code, 0) << ReadText(show.stderr_path);
        ToolResult result;
        result.out = ReadText(show.stdout_path);
        entries.push_back(EntryOf(result));
    }
    for (const fs::path& entry : entries) EXPECT_EQ(entry, entries[0]);
    const std::string model = ReadText(entries[0] / "Data" / "model.txt");
    // Guards the four indexed reads below.
    ASSERT_GE(model.size(), 4u);
    // The count is stored low byte first. Going through unsigned char stops a byte such as 0xC0
    // from being sign-extended to 0xFFFFFFC0 where char is signed.
    const auto count = static_cast<std::uint32_t>(static_cast<unsigned char>(model[0])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(model[1])) << 8 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(model[2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(model[3])) << 24;
    // Two triangles a quad would make 120000; the lower bound leaves room for those without area
    // at the poles.
    EXPECT_GT(count, 100'000u);
    // The size must fit the count exactly, so a model cut short or written by two shows at once
    // would be noticed.
    EXPECT_EQ(model.size(), 4u + 72u * count);
    EXPECT_EQ(meshtool_test::EntriesOf(Models()), std::vector<std::string>{entries[0].filename().string()});
}

}  // namespace
