// Checks of the end-to-end harness itself, against sh, sleep and xmessage, so that a scenario
// failure points at the program rather than at the harness.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>

#include "fixtures.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "programs.h"
#include "tests/support/process.h"
#include "tests/support/x11_harness.h"

namespace e2e {
namespace {

// ---- processes -------------------------------------------------------------------------------

struct ExitCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in its suite.
    const char* name;
    std::vector<std::string> argv;
    Millis timeout;
    // Holds the timeout flag, the exit code and the signal, in that order; the code is -1 for a
    // child ended by a signal.
    ExitResult expected;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, ReportsHowTheChildEnded) {
    TempDir dir("e2e-harness");
    Child child = Launch({.argv = GetParam().argv, .working_dir = dir.path, .log_dir = dir.path});
    const ExitResult result = WaitForExit(child, GetParam().timeout);
    EXPECT_EQ(result.timed_out, GetParam().expected.timed_out) << Describe(result);
    EXPECT_EQ(result.code, GetParam().expected.code) << Describe(result);
    EXPECT_EQ(result.signal, GetParam().expected.signal) << Describe(result);
    EXPECT_EQ(child.pid, -1) << "the child should be reaped";
}

INSTANTIATE_TEST_SUITE_P(Processes, ExitTest,
                         ::testing::Values(ExitCase{"zero", {"true"}, 5s, {false, 0, 0}},
                                           ExitCase{"code", {"sh", "-c", "exit 4"}, 5s, {false, 4, 0}},
                                           ExitCase{"signal", {"sh", "-c", "kill -9 $$"}, 5s, {false, -1, 9}},
                                           ExitCase{"deadline", {"sleep", "30"}, 300ms, {true, -1, SIGKILL}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Process, CapturesOutputInItsDirectoryWithItsEnvironment) {
    TempDir dir("e2e-harness");
    std::filesystem::create_directories(dir.path / "work");
    // Set in this process so the child would inherit it. The shell prints "unset" for a missing or
    // empty variable, which shows that Launch took it out.
    setenv("E2E_DROPPED", "inherited", 1);
    Child child = Launch({.argv = {"sh", "-c", "pwd; echo \"$E2E_VALUE/${E2E_DROPPED:-unset}\"; echo oops >&2"},
                          .working_dir = dir.path / "work",
                          .env = {{"E2E_VALUE", "given"}},
                          .unset_env = {"E2E_DROPPED"},
                          .log_dir = dir.path / "logs",
                          .log_name = "sh"});
    // The wait comes before the reads, so the child has finished writing. The logs directory is
    // not made here; Launch has to create it.
    ASSERT_EQ(WaitForExit(child, 5s).code, 0);
    EXPECT_EQ(ReadText(dir.path / "logs" / "sh.stdout.txt"), (dir.path / "work").string() + "\ngiven/unset\n");
    EXPECT_EQ(ReadText(dir.path / "logs" / "sh.stderr.txt"), "oops\n");
}

// Live (not zombie) processes in a process group, from /proc.
std::vector<pid_t> LiveMembers(pid_t group) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(entry.path() / "stat");
        // The second field is the program name in parentheses, and it may itself hold spaces or
        // brackets. Searching from the end finds the true close; the fields after it are state,
        // parent and group.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t pgid = 0;
        fields >> state >> parent >> pgid;
        // A killed process stays listed as Z until its parent collects it, and must not count as a
        // survivor.
        if (pgid == group && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
    }
    return out;
}

TEST(Process, DeadlineKillsTheWholeGroup) {
    TempDir dir("e2e-harness");
    // The shell and its two sleeps make the three members expected below; killing the shell alone
    // would leave the sleeps running.
    Child child = Launch({.argv = {"sh", "-c", "sleep 30 & sleep 30"}, .working_dir = dir.path, .log_dir = dir.path});
    // Kept now because WaitForExit resets child.pid to -1. The checks count on the child leading
    // its own group, so that its pid is the group's number.
    const pid_t group = child.pid;
    SleepFor(100ms);
    EXPECT_TRUE(IsRunning(child));
    EXPECT_EQ(LiveMembers(group).size(), 3u);
    EXPECT_TRUE(WaitForExit(child, 300ms).timed_out);
    // The sleeps are not children of this process and may vanish a little after the shell, so this
    // polls for up to 50 x 20 ms, one second.
    for (int i = 0; i < 50 && !LiveMembers(group).empty(); ++i) SleepFor(20ms);
    EXPECT_TRUE(LiveMembers(group).empty()) << "a process of the group survived";
}

TEST(Process, RefusesWhatCannotStart) {
    TempDir dir("e2e-harness");
    EXPECT_THROW(Launch({.argv = {"/nonexistent/program"}, .log_dir = dir.path}), std::runtime_error);
    EXPECT_THROW(Launch({.argv = {"true"}, .working_dir = dir.path / "missing", .log_dir = dir.path}),
                 std::runtime_error);
}

// ---- data files ----------------------------------------------------------------------------------

TEST(Fixtures, EncodeTheProgramsFileLayouts) {
    const meshtool::Vertex v{{0, 0, 1}, {1.5f, -2, 0}};
    const std::vector<std::uint8_t> mesh = meshtool::EncodeMesh({{v, v, v}});
    // A 4-byte triangle count, then three vertices of six floats of 4 bytes each: 3 x 6 x 4 = 72.
    ASSERT_EQ(mesh.size(), 4u + 72u);
    EXPECT_EQ((std::vector<std::uint8_t>(mesh.begin(), mesh.begin() + 4)), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    // normal z = 1.0f, then position x = 1.5f, little-endian
    EXPECT_EQ((std::vector<std::uint8_t>(mesh.begin() + 12, mesh.begin() + 20)),
              (std::vector<std::uint8_t>{0, 0, 0x80, 0x3f, 0, 0, 0xc0, 0x3f}));
    EXPECT_EQ(EncodeRamp({0.5f, 1.0f}), "0.5000\r\n1.0000\r\n");
}

TEST(Fixtures, ProbeQuadsSelectMidTexelsAndStayApart) {
    const std::vector<ProbeQuad> quads = ProbeQuads();
    const meshtool::TriangleList mesh = ProbeMesh(quads);
    ASSERT_EQ(mesh.size(), 2 * quads.size());
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const meshtool::Vec3f n = mesh[2 * i].vertices[0].normal;
        const float s = std::max(n.z, 0.0f);
        // Repeats the texel choice: the shade clamped at 0, times 32, cut to a whole number. Texel
        // 31 has 31.5 and gives 31; the quad facing away has -0.4 and gives 0. The upper limit
        // would matter for a shade of exactly 1.
        EXPECT_EQ(std::min(static_cast<int>(s * kRampTexels), kRampTexels - 1), quads[i].texel);
        const Rect r = ProjectQuad(quads[i], 573);
        EXPECT_GT(r.width, 40);
        EXPECT_GT(r.x, 0);
        EXPECT_GT(r.y, 0);
        EXPECT_LT(r.x + r.width, 792);
        for (std::size_t j = 0; j < i; ++j) {
            const Rect o = ProjectQuad(quads[j], 573);
            // Two rectangles are apart if more than 16 pixels separate them along at least one
            // axis.
            const bool apart = r.x + r.width + 16 < o.x || o.x + o.width + 16 < r.x || r.y + r.height + 16 < o.y ||
                               o.y + o.height + 16 < r.y;
            EXPECT_TRUE(apart) << "quads " << i << " and " << j << " overlap";
        }
    }
}

TEST(Wine, ReadsBoxTextsFromTheMsgboxTrace) {
    const std::string trace =
        "0024:trace:dialog:DIALOG_CreateControls32  END\n"
        "0024:trace:msgbox:MSGBOX_OnInit L\"\\r\\nRunError #100 at 0040ABCD\\r\\n\"\n"
        "0024:trace:msgbox:MSGBOX_OnInit L\"say \\\"hi\\\"\\tback\\\\slash\"\n";
    // Only the MSGBOX_OnInit lines count, and their escapes are undone: backslash r becomes a
    // carriage return, a doubled backslash a single one.
    EXPECT_EQ(WineBoxTexts(trace),
              (std::vector<std::string>{"\r\nRunError #100 at 0040ABCD\r\n", "say \"hi\"\tback\\slash"}));
    EXPECT_TRUE(WineBoxTexts("fixme:imm:ImeSetActiveContext stub\n").empty());
}

// ---- pictures --------------------------------------------------------------------------------------

TEST(Pictures, FindTheRegionOfAColourAndCompare) {
    Image image{10, 8, std::vector<Rgb>(80, Rgb{0, 0, 255})};
    for (int y = 2; y < 7; ++y) {
        // A block of 8 x 5 = 40 grey pixels on blue, from x 1 to 8 and y 2 to 6.
        for (int x = 1; x < 9; ++x) image.pixels[static_cast<std::size_t>(y * 10 + x)] = {178, 178, 178};
    }
    image.pixels[4 * 10 + 4] = {20, 20, 20};  // one dark pixel inside
    const std::optional<Rect> found = DominantRect(image, Grey(178, 0));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Rect{1, 2, 8, 5}));
    const Image inner = Crop(image, *found);
    EXPECT_EQ(CountPixels(inner, Grey(178, 0)), 39u);
    EXPECT_EQ(CountPixels(inner, GreyRange(0, 30)), 1u);
    // Of 80 pixels 39 are grey and one is dark, which leaves the 40 blue ones.
    EXPECT_EQ(CountPixels(image, NoneOf({Grey(178, 0), Grey(20, 0)})), 40u);
    EXPECT_EQ(ToString(MostCommonColour(image, {0, 0, 10, 8})), "rgb(0,0,255)");
    // The last argument names colours to leave out, so only the dark pixel remains to be counted.
    EXPECT_EQ(ToString(MostCommonColour(image, *found, Grey(178, 0))), "rgb(20,20,20)");
    // Blue is no grey, so leaving out the whole grey range still leaves it.
    EXPECT_EQ(ToString(MostCommonColour(image, {0, 0, 1, 1}, GreyRange(0, 255))), "rgb(0,0,255)");
    EXPECT_EQ(CountDifferences(image, image), 0u);
    Image changed = image;
    changed.pixels[0].g = 1;
    EXPECT_EQ(CountDifferences(image, changed), 1u);
}

// ---- X11, with xmessage as the window --------------------------------------------------------

struct X {
    // Declared first, so it is destroyed last and the server's directory outlives the server
    // object.
    TempDir dir{"e2e-harness-x"};
    XServer server;
    Display* display = nullptr;
};

// Shared by the xmessage tests: the first SetUp that succeeds makes it, and XEnvironment takes it
// down after the last test, so the tests need not start a server each.
X* g_x = nullptr;

class XEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_x == nullptr) return;
        // The connection has to close while the server still runs; by default Xlib ends the whole
        // process when it finds its connection broken.
        CloseDisplay(g_x->display);
        StopXServer(g_x->server);
        delete g_x;
    }
};

// Initialised before main runs the tests, so the environment is registered in time. googletest
// owns and deletes it.
[[maybe_unused]] ::testing::Environment* const kXEnvironment = ::testing::AddGlobalTestEnvironment(new XEnvironment);

class XMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_x == nullptr) {
            // Held locally until both steps succeed; if one throws, g_x stays null and the next
            // test starts afresh.
            auto x = std::make_unique<X>();
            x->server = StartXServer(x->dir.path);
            x->display = OpenDisplay(x->server.display);
            g_x = x.release();
        }
        display_ = g_x->display;
    }

    // xmessage with one button "okay" (exit code 3), Return pressing it.
    Window Show(const std::string& title) {
        // The geometry test expects the position given here, and the end tests the exit code 3.
        box_ = Launch({.argv = {"xmessage", "-title", title, "-buttons", "okay:3", "-default", "okay", "-geometry",
                                "+40+60", "a box for the harness"},
                       .env = {{"DISPLAY", g_x->server.display}},
                       .log_dir = g_x->dir.path,
                       .log_name = "xmessage"});
        const std::optional<Window> window = WaitForWindow(display_, title, 10s);
        // A fatal assertion needs a void function, so this records the failure and returns 0,
        // which callers check before going on.
        if (!window) ADD_FAILURE() << "xmessage did not show";
        return window.value_or(0);
    }

    Display* display_ = nullptr;
    Child box_;
};

TEST_F(XMessageTest, FindsReadsAndMeasuresAWindow) {
    const Window window = Show("Harness Box");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(WindowName(display_, window), "Harness Box");
    EXPECT_TRUE(FindWindows(display_, [](const std::string& n) { return n == "Harness"; }).empty());
    // Titles match as a whole, so a mere beginning of one finds nothing and the wait runs out.
    EXPECT_FALSE(WaitForWindow(display_, "Harness", 100ms));
    const Rect rect = OuterGeometry(display_, window);
    EXPECT_EQ(rect.x, 40);
    EXPECT_EQ(rect.y, 60);
    const Image image = GrabWindow(display_, window);
    EXPECT_EQ(image.width, rect.width);
    EXPECT_EQ(image.height, rect.height);
    // The box's own background colour fills it, unlike the black root around it.
    const Rgb corner = image.At(2, 2);
    EXPECT_GT(CountPixels(image, Grey(corner.r, 0)), image.pixels.size() / 2);
    // The strip of 5 x 5 pixels just left of the box must be black, which also shows that
    // GrabScreen takes screen coordinates.
    EXPECT_EQ(CountDifferences(GrabScreen(display_, {rect.x - 5, rect.y, 5, 5}), Image{5, 5, std::vector<Rgb>(25)}),
              0u);
}

struct EndCase {
    const char* name;
    std::function<void(Display*, Window)> act;
    int code;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class XMessageEndTest : public XMessageTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(XMessageEndTest, EndsTheProgram) {
    const Window window = Show("Harness Box");
    ASSERT_NE(window, 0u);
    GetParam().act(display_, window);
    const ExitResult result = WaitForExit(box_, 5s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.code, GetParam().code) << Describe(result);
    // The X server removes a client's windows when its connection ends, which may come a little
    // after the exit is seen.
    EXPECT_TRUE(WaitForWindowGone(display_, window, 2s));
}

INSTANTIATE_TEST_SUITE_P(
    Input, XMessageEndTest,
    ::testing::Values(EndCase{"button_click",
                              [](Display* d, Window w) {
                                  const auto [x, y] = BoxButtonPoint(d, w);
                                  ClickAt(d, x, y);
                              },
                              3},
                      EndCase{"dismiss", [](Display* d, Window w) { EXPECT_TRUE(DismissBox(d, w)); }, 3},
                      EndCase{"return_key",
                              [](Display* d, Window w) {
                                  // as a client that took the focus and went away leaves it
                                  XSetInputFocus(d, None, RevertToNone, CurrentTime);
                                  // With the focus at None the server discards key events, so
                                  // PointInto or TapKey has to give the focus back before Return
                                  // can arrive.
                                  PointInto(d, w);
                                  TapKey(d, XK_Return);
                              },
                              3},
                      // xmessage ends with 1 when a window manager closes it.
                      EndCase{"close_request", [](Display* d, Window w) { SendCloseRequest(d, w); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XServerTest, StartsAndStopsItsOwnServer) {
    TempDir dir("e2e-harness-x");
    const char* outer = std::getenv("DISPLAY");
    // Copied before unsetenv, which may invalidate what getenv returned.
    const std::string saved = outer != nullptr ? outer : "";
    unsetenv("DISPLAY");
    XServer server = StartXServer(dir.path);
    // Put back before the first assertion that can leave the test, so its failure does not lose
    // the caller's display.
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(server.xvfb.Running());
    Display* display = OpenDisplay(server.display);
    EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 1024);
    EXPECT_EQ(DisplayHeight(display, DefaultScreen(display)), 768);
    EXPECT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
    CloseDisplay(display);
    StopXServer(server);
    EXPECT_FALSE(server.xvfb.Running());
    EXPECT_THROW(OpenDisplay(server.display), std::runtime_error);
}

}  // namespace
}  // namespace e2e
