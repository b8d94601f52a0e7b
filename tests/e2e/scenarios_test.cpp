// End-to-end scenarios: the real program, native, under Wine and in its sanitizer build, on an X
// server, checked by what it shows and how it answers keys, close requests and bad data. One
// table, run against all three.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <system_error>
#include <tuple>

#include "fixtures.h"
#include "programs.h"
#include "tests/support/process.h"
#include "tests/support/x11_harness.h"

namespace e2e {

void PrintTo(Build build, std::ostream* out) { *out << BuildName(build); }

namespace {

// ---- one X server (and one Wine prefix, when needed) for the whole test process -------------

struct Session {
    TempDir root{"cell-shading-e2e"};
    XServer x;
    Child window_manager;  // not running on a bare X server
    Display* display = nullptr;
    std::unique_ptr<WinePrefix> wine;
    std::string wine_failure;
};

// One session on a bare X server, one on an X server with a window manager, each made when first asked for.
Session* g_sessions[2] = {nullptr, nullptr};

Session& SharedSession(bool with_window_manager = false) {
    Session*& session = g_sessions[with_window_manager ? 1 : 0];
    if (session == nullptr) {
        auto fresh = std::make_unique<Session>();
        fresh->x = StartXServer(fresh->root.path);
        if (with_window_manager) fresh->window_manager = StartWindowManager(fresh->x.display, fresh->root.path);
        fresh->display = OpenDisplay(fresh->x.display);
        session = fresh.release();
    }
    return *session;
}

const WinePrefix& SharedWinePrefix(Session& s) {
    if (!s.wine && s.wine_failure.empty()) {
        auto prefix = std::make_unique<WinePrefix>();
        try {
            MakeWinePrefix(*prefix, s.x.display, s.root.path);
            s.wine = std::move(prefix);
        } catch (const std::exception& error) {
            EndWinePrefix(*prefix, s.root.path);
            s.wine_failure = error.what();
        }
    }
    if (!s.wine) throw std::runtime_error("no Wine prefix: " + s.wine_failure);
    return *s.wine;
}

void EndSessions() {
    for (Session*& session : g_sessions) {
        if (session == nullptr) continue;
        if (session->wine) EndWinePrefix(*session->wine, session->root.path);
        session->wine.reset();
        CloseDisplay(session->display);
        Stop(session->window_manager);
        StopXServer(session->x);
        delete session;
        session = nullptr;
    }
}

class SessionEnd : public ::testing::Environment {
public:
    void TearDown() override { EndSessions(); }
};

[[maybe_unused]] ::testing::Environment* const kSessionEnd = ::testing::AddGlobalTestEnvironment(new SessionEnd);

// ---- what the screen shows -------------------------------------------------------------------

PixelClass ClearColour() { return GreyRange(kClearGrey, kClearGrey + 1); }
PixelClass Black() { return GreyRange(0, 10); }
PixelClass Tone(int i) { return Grey(GreyByte(kTones[static_cast<std::size_t>(i)]), 2); }
// Neither background, outline nor a face: what a smoothed line's blended edge leaves.
PixelClass Blended() { return NoneOf({ClearColour(), Black(), Tone(0), Tone(1), Tone(2)}); }

bool IsMainCaption(const std::string& name) { return name == "Cell Shading" || name.rfind("Cell Shading   [", 0) == 0; }

bool IsErrorBox(const std::string& name) { return name == "Error!" || name == "Error"; }

Rect Shrink(Rect r, double fraction) {
    const int dx = static_cast<int>(r.width * fraction);
    const int dy = static_cast<int>(r.height * fraction);
    return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}

Rect Grow(Rect r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Share of black pixels with background within `reach`: an outline hugs the silhouette.
double BlackOnSilhouette(const Image& image, int reach = 4) {
    const PixelClass is_black = Black();
    const PixelClass is_clear = ClearColour();
    std::size_t total = 0;
    std::size_t near = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!is_black(image.At(x, y))) continue;
            ++total;
            bool found = false;
            for (int v = std::max(0, y - reach); v <= std::min(image.height - 1, y + reach) && !found; ++v) {
                for (int u = std::max(0, x - reach); u <= std::min(image.width - 1, x + reach) && !found; ++u) {
                    found = is_clear(image.At(u, v));
                }
            }
            near += found ? 1 : 0;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(total);
}

// ---- one run of the program ------------------------------------------------------------------

struct ProgramRun {
    Build build = Build::native;
    Display* display = nullptr;
    WorkDir work = MakeWorkDir();
    Child program;
    Window window = 0;          // the main window, once it showed
    std::string first_caption;  // its caption when first seen
    Rect client;                // its client area within GrabWindow's picture
    Millis startup{};           // how long a window may take to show

    Image Picture() const { return GrabWindow(display, window); }
    Image ClientPicture() const { return Crop(Picture(), client); }
};

// Grabs the client area until `done` holds or the time is up; returns the last picture.
Image PollClient(const ProgramRun& run, const std::function<bool(const Image&)>& done, Millis timeout = 4s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Image image = run.ClientPicture();
        if (done(image) || std::chrono::steady_clock::now() >= deadline) return image;
        SleepFor(50ms);
    }
}

// Lets a few frames pass after a key, for checks that something did not change.
Image SettledClient(const ProgramRun& run) {
    SleepFor(400ms);
    return run.ClientPicture();
}

void Tap(const ProgramRun& run, unsigned long keysym) {
    TapKey(run.display, keysym);
    SleepFor(60ms);
}

ExitResult ExpectExit(ProgramRun& run, int code, Millis timeout = 10s) {
    const ExitResult result = WaitForExit(run.program, timeout);
    EXPECT_FALSE(result.timed_out) << "the program did not end within " << timeout.count() << " ms";
    EXPECT_EQ(result.signal, 0) << Describe(result);
    EXPECT_EQ(result.code, code) << Describe(result);
    return result;
}

// ---- data for each scenario ------------------------------------------------------------------

void ProbeScene(const WorkDir& work) {
    WriteMesh(work.Model(), ProbeMesh(ProbeQuads()));
    WriteRamp(work.Shader(), DistinctRamp());
}

void CubeScene(const WorkDir& work) {
    WriteMesh(work.Model(), TiltedCube());
    WriteRamp(work.Shader(), ToneRamp());
}

// One quad across the middle of the view whose normal points exactly at the light: its shade
// coordinate is 1.0.
ProbeQuad FaceAtTheLight() { return {-0.4f, -0.3f, 0.4f, 0.3f, 1.0f, kRampTexels - 1}; }

void FaceAtTheLightScene(const WorkDir& work) {
    WriteMesh(work.Model(), ProbeMesh({FaceAtTheLight()}));
    WriteRamp(work.Shader(), DistinctRamp());
}

// The tilted cube, then enough triangles to make each frame take far longer than a quick tap:
// all of them one point at the cube's centre, where they show nowhere.
constexpr std::size_t kSlowFrameTriangles = 500'000;

void SlowCubeScene(const WorkDir& work) {
    meshtool::TriangleList triangles = TiltedCube();
    const meshtool::Vertex centre{{0, 0, 1}, {0, 0, 0}};
    triangles.resize(kSlowFrameTriangles, {centre, centre, centre});
    WriteMesh(work.Model(), triangles);
    WriteRamp(work.Shader(), ToneRamp());
}

// A user's own model: an OBJ file brought in with meshtool import.
void ImportedScene(const WorkDir& work) {
    WriteTorusObj(work.dir.path / "torus.obj");
    ImportModel(work.dir.path / "torus.obj", work.Model());
    WriteRamp(work.Shader(), BandRamp());
}

// Models whose file has another up axis or faces elsewhere, posed by the import: each shows its
// flag at the top right of its post.
void FlagUpMinusZScene(const WorkDir& work) {
    WriteFlagObj(work.dir.path / "flag.obj", {2, -1}, {0, 1});
    ImportModel(work.dir.path / "flag.obj", work.Model(), {"--up", "-z"});
    WriteRamp(work.Shader(), BandRamp());
}

// The flag points at the viewer; a quarter turn brings it round to the right.
void FlagTurnedScene(const WorkDir& work) {
    WriteFlagObj(work.dir.path / "flag.obj", {1, 1}, {2, 1});
    ImportModel(work.dir.path / "flag.obj", work.Model(), {"--turn", "90"});
    WriteRamp(work.Shader(), BandRamp());
}

void FlagColladaZUpScene(const WorkDir& work) {
    WriteFlagCollada(work.dir.path / "flag.dae", {2, 1}, {0, 1}, "Z_UP");
    ImportModel(work.dir.path / "flag.dae", work.Model());
    WriteRamp(work.Shader(), BandRamp());
}

// The user names the axis the file records already: it is turned once.
void FlagColladaZUpToldZScene(const WorkDir& work) {
    WriteFlagCollada(work.dir.path / "flag.dae", {2, 1}, {0, 1}, "Z_UP");
    ImportModel(work.dir.path / "flag.dae", work.Model(), {"--up", "z"});
    WriteRamp(work.Shader(), BandRamp());
}

// Without a ramp the mesh file is never opened: this one would end the program if it were.
void UnreadableModelWithoutRamp(const WorkDir& work) { WriteBytes(work.Model(), {0x01, 0x00}); }

void RampWithoutModel(const WorkDir& work) { WriteRamp(work.Shader(), DistinctRamp()); }

void TwoByteModel(const WorkDir& work) {
    WriteBytes(work.Model(), {0x01, 0x00});
    WriteRamp(work.Shader(), DistinctRamp());
}

// 40,000,000 triangles of 72 bytes: 2.88 GB, more than a 32-bit process can hold.
void HugeCountModel(const WorkDir& work) {
    WriteBytes(work.Model(), {0x00, 0x5A, 0x62, 0x02});
    WriteRamp(work.Shader(), DistinctRamp());
}

void MakeFifo(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::system_error(errno, std::generic_category(), path.string());
}

// A FIFO nothing writes to: opening it for reading would wait for a writer for ever.
void FifoModel(const WorkDir& work) {
    MakeFifo(work.Model());
    WriteRamp(work.Shader(), DistinctRamp());
}

void FifoRamp(const WorkDir& work) {
    WriteBytes(work.Model(), {0x01, 0x00});
    MakeFifo(work.Shader());
}

// Read as a file, the empty device would be a model cut short, a fatal error.
void DeviceModel(const WorkDir& work) {
    std::filesystem::create_symlink("/dev/null", work.Model());
    WriteRamp(work.Shader(), DistinctRamp());
}

void DirectoryModel(const WorkDir& work) {
    std::filesystem::create_directory(work.Model());
    WriteRamp(work.Shader(), DistinctRamp());
}

// ---- checks ------------------------------------------------------------------------------------

void WindowAndCaption(ProgramRun& run) {
    EXPECT_EQ(run.first_caption, "Cell Shading");
    EXPECT_EQ(FindWindows(run.display, IsMainCaption).size(), 1u) << "one top-level window expected";
    EXPECT_EQ(OuterGeometry(run.display, run.window), (Rect{0, 0, 800, 600}))
        << "outer geometry " << ToString(OuterGeometry(run.display, run.window));

    const auto start = std::chrono::steady_clock::now();
    const std::vector<CaptionChange> changes = WatchCaption(run.display, run.window, 4500ms);
    ASSERT_GE(changes.size(), 3u) << "the caption should be rewritten about once a second";
    const std::regex fps(R"(Cell Shading   \[([1-9][0-9]*) FPS\])");
    for (const CaptionChange& change : changes) {
        EXPECT_TRUE(std::regex_match(change.caption, fps)) << "caption '" << change.caption << "'";
    }
    EXPECT_LT(changes.front().when - start, 2500ms) << "the first frame-rate caption came late";
    const auto mean = (changes.back().when - changes.front().when) / static_cast<int>(changes.size() - 1);
    EXPECT_GT(mean, 800ms);
    EXPECT_LT(mean, 1250ms);
}

void ProbeGreys(ProgramRun& run) {
    const Image image = run.ClientPicture();
    const std::vector<float> ramp = DistinctRamp();
    std::size_t quad_area = 0;
    std::size_t quad_clear = 0;
    for (const ProbeQuad& quad : ProbeQuads()) {
        const Rect where = ProjectQuad(quad, image.height);
        const Rect inner = Shrink(where, 0.15);
        const int expected = GreyByte(ramp[static_cast<std::size_t>(quad.texel)]);
        const auto area = static_cast<std::size_t>(inner.width) * inner.height;
        EXPECT_GE(CountPixels(image, Grey(expected, 1), inner), area * 98 / 100)
            << "quad of texel " << quad.texel << " (shade " << quad.shade << ") at " << ToString(inner)
            << " should be grey " << expected << ", mostly shows " << ToString(MostCommonColour(image, inner));
        const Rect outer = Grow(where, 8);
        quad_area += static_cast<std::size_t>(outer.width) * outer.height;
        quad_clear += CountPixels(image, ClearColour(), outer);
    }
    const std::size_t background_area = image.pixels.size() - quad_area;
    const std::size_t background_clear = CountPixels(image, ClearColour()) - quad_clear;
    EXPECT_GE(background_clear, background_area * 995 / 1000)
        << "the background should be the clear colour (grey " << kClearGrey << "), also shows "
        << ToString(MostCommonColour(image, {0, 0, image.width, image.height / 10}, ClearColour()));
}

// Coordinate 1.0 picks the last texel, as every coordinate just below it does, not the first.
void FaceAtTheLightShowsTheLastEntry(ProgramRun& run) {
    const Image image = run.ClientPicture();
    const Rect inner = Shrink(ProjectQuad(FaceAtTheLight(), image.height), 0.15);
    const auto area = static_cast<std::size_t>(inner.width) * inner.height;
    const std::vector<float> ramp = DistinctRamp();
    const int last = GreyByte(ramp.back());
    EXPECT_GE(CountPixels(image, Grey(last, 1), inner), area * 98 / 100)
        << "a face straight at the light should show entry 31 (grey " << last << "), mostly shows "
        << ToString(MostCommonColour(image, inner));
    EXPECT_EQ(CountPixels(image, Grey(GreyByte(ramp.front()), 1), inner), 0u) << "entry 0 should show nowhere";
}

// The frames per second the caption shows next; 0 when it shows none in time.
int CaptionRate(const ProgramRun& run) {
    const std::regex fps(R"(Cell Shading   \[([0-9]+) FPS\])");
    for (const CaptionChange& change : WatchCaption(run.display, run.window, 2500ms)) {
        std::smatch match;
        if (std::regex_match(change.caption, match, fps)) return std::stoi(match[1]);
    }
    return 0;
}

constexpr Millis kQuickTap = 20ms;

// Frames far longer than a tap: a tap's key-down and key-up mostly reach the program together,
// between two frames. Each tap still acts, once.
void QuickTapsActOnSlowFrames(ProgramRun& run) {
    const int rate = CaptionRate(run);
    std::cerr << BuildName(run.build) << " draws " << kSlowFrameTriangles << " triangles at " << rate << " FPS\n";
    ASSERT_GT(rate, 0) << "no frame-rate caption";
    ASSERT_LT(rate, 25) << "frames should take well over the " << kQuickTap.count() << " ms of a tap";
    const std::size_t outline = CountPixels(run.ClientPicture(), Black());
    ASSERT_GT(outline, 500u) << "a black outline should surround the cube";

    for (int tap = 1; tap <= 4; ++tap) {
        SCOPED_TRACE(testing::Message() << "tap " << tap);
        const bool on = tap % 2 == 0;
        TapKey(run.display, XK_1, kQuickTap);
        auto shows = [&](const Image& i) { return on ? CountPixels(i, Black()) >= outline * 9 / 10 : CountPixels(i, Black()) < 10; };
        ASSERT_TRUE(shows(PollClient(run, shows))) << "a quick tap of 1 should switch the outline " << (on ? "on" : "off");
        // Some frames later it has not switched back: the tap acted once.
        EXPECT_TRUE(shows(SettledClient(run))) << "the tap should act once";
    }
}

void QuickEscapeOnSlowFramesEnds(ProgramRun& run) {
    TapKey(run.display, XK_Escape, kQuickTap);
    ExpectExit(run, 0);
}

void OutlineToggles(ProgramRun& run) {
    const Image start = run.ClientPicture();
    const std::size_t outline = CountPixels(start, Black());
    ASSERT_GT(outline, 500u) << "a black outline should surround the cube";
    EXPECT_GT(BlackOnSilhouette(start), 0.9) << "the outline should lie along the silhouette";
    EXPECT_GT(CountPixels(start, Tone(0)) + CountPixels(start, Tone(1)) + CountPixels(start, Tone(2)), 4 * outline)
        << "the cube's faces should show in the ramp's tones";

    Tap(run, XK_1);
    const Image off = PollClient(run, [](const Image& i) { return CountPixels(i, Black()) < 10; });
    EXPECT_LT(CountPixels(off, Black()), 10u) << "key 1 should remove the outline";

    Tap(run, XK_1);
    const Image on = PollClient(run, [&](const Image& i) { return CountPixels(i, Black()) >= outline * 9 / 10; });
    EXPECT_NEAR(static_cast<double>(CountPixels(on, Black())), static_cast<double>(outline), outline * 0.1)
        << "key 1 again should bring the outline back";
}

void OutlineWidth(ProgramRun& run) {
    const std::size_t start = CountPixels(run.ClientPicture(), Black());
    ASSERT_GT(start, 500u);

    for (int i = 0; i < 3; ++i) Tap(run, XK_Up);
    const Image wide = PollClient(run, [&](const Image& i) { return CountPixels(i, Black()) > start * 5 / 4; });
    const std::size_t widened = CountPixels(wide, Black());
    EXPECT_GT(widened, start * 5 / 4) << "Up should widen the outline (black pixels " << start << " -> " << widened
                                      << ")";

    // Pressed and held (the server repeats it), Down goes well past zero width however the
    // program counts it: per press, per repeat or per frame. The narrowest accepted width stays.
    auto press_down_a_lot = [&](int taps, Millis hold) {
        for (int i = 0; i < taps; ++i) Tap(run, XK_Down);
        HoldKey(run.display, XK_Down, hold);
    };
    press_down_a_lot(15, 2000ms);
    const std::size_t narrowest = CountPixels(SettledClient(run), Black());
    press_down_a_lot(5, 1000ms);
    const std::size_t after_more = CountPixels(SettledClient(run), Black());
    EXPECT_LT(narrowest, widened) << "Down should narrow the outline";
    EXPECT_GT(narrowest, 100u) << "the outline should keep its last accepted width, not vanish";
    EXPECT_NEAR(static_cast<double>(after_more), static_cast<double>(narrowest), narrowest * 0.03 + 5)
        << "more Down past zero should change nothing";
}

void OutlineSmoothing(ProgramRun& run) {
    const std::size_t sharp = CountPixels(run.ClientPicture(), Blended());
    EXPECT_LT(sharp, 30u) << "an unsmoothed picture has no blended greys";

    Tap(run, XK_2);
    const Image smooth = PollClient(run, [](const Image& i) { return CountPixels(i, Blended()) > 300; });
    EXPECT_GT(CountPixels(smooth, Blended()), 300u) << "key 2 should blend the outline's edges";
    EXPECT_GT(CountPixels(smooth, Black()), 100u) << "the smoothed outline is still there";

    Tap(run, XK_2);
    const Image again = PollClient(run, [](const Image& i) { return CountPixels(i, Blended()) < 30; });
    EXPECT_LT(CountPixels(again, Blended()), 30u) << "key 2 again should turn smoothing off";
}

void ImportedModelInBands(ProgramRun& run) {
    const Image image = run.ClientPicture();
    int bands_seen = 0;
    std::ostringstream counts;
    for (float grey : kBands) {
        const std::size_t pixels = CountPixels(image, Grey(GreyByte(grey), 2));
        counts << ' ' << GreyByte(grey) << ": " << pixels;
        bands_seen += pixels > 300 ? 1 : 0;
    }
    EXPECT_GE(bands_seen, 3) << "the imported torus should show several bands; pixels per band" << counts.str();
    EXPECT_GT(CountPixels(image, Black()), 500u) << "a black outline should surround the imported torus";
    EXPECT_GT(BlackOnSilhouette(image), 0.8) << "the outline should lie along the silhouette";
}

// The smallest rectangle holding every pixel that is not the clear colour: the model and its outline.
std::optional<Rect> Silhouette(const Image& image) {
    const PixelClass is_clear = ClearColour();
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (is_clear(image.At(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// Share of the region that is not the clear colour.
double Covered(const Image& image, Rect region) {
    const auto area = static_cast<double>(region.width) * region.height;
    return 1.0 - static_cast<double>(CountPixels(image, ClearColour(), region)) / area;
}

// Upright, the post is about twice as tall as post and flag are wide; the flag fills the top right
// of the outline, under it on the right is only background.
void FlagStandsAtTopRight(ProgramRun& run) {
    const Image image = run.ClientPicture();
    const std::optional<Rect> outline = Silhouette(image);
    ASSERT_TRUE(outline) << "no model shows";
    const Rect& o = *outline;
    EXPECT_GT(o.height, o.width * 3 / 2) << "the post should stand upright; the model shows in " << ToString(o);
    const int right = o.x + o.width * 6 / 10;
    const Rect top_right{right, o.y, o.x + o.width - right, o.height / 5};
    const Rect below_right{right, o.y + o.height / 2, o.x + o.width - right, o.height / 2};
    const Rect top_left{o.x, o.y, o.width / 4, o.height / 5};
    EXPECT_GT(Covered(image, top_right), 0.8) << "the flag should be at the top right, " << ToString(top_right)
                                              << " of the outline " << ToString(o);
    EXPECT_LT(Covered(image, below_right), 0.05)
        << "only background should be under the flag, " << ToString(below_right);
    EXPECT_GT(Covered(image, top_left), 0.8) << "the post's top should be at the left, " << ToString(top_left);
    EXPECT_GT(CountPixels(image, Black()), 500u) << "a black outline should surround the model";
}

void Rotation(ProgramRun& run) {
    const Image first = run.ClientPicture();
    EXPECT_EQ(CountDifferences(first, SettledClient(run)), 0u) << "the model should stand still at first";

    Tap(run, XK_space);
    const Image turned = PollClient(run, [&](const Image& i) { return CountDifferences(first, i) > 1000; });
    EXPECT_GT(CountDifferences(first, turned), 1000u) << "Space should start the rotation";
    EXPECT_GT(CountDifferences(turned, SettledClient(run)), 1000u) << "the model should keep turning";

    Tap(run, XK_space);
    const Image stopped = SettledClient(run);
    EXPECT_EQ(CountDifferences(stopped, SettledClient(run)), 0u) << "Space again should stop the rotation";
}

void EscapeEnds(ProgramRun& run) {
    Tap(run, XK_Escape);
    ExpectExit(run, 0);
}

void CloseRequestEnds(ProgramRun& run) {
    SendCloseRequest(run.display, run.window);
    ExpectExit(run, 0);
}

void PlainGreyScene(ProgramRun& run) {
    SleepFor(1500ms);
    EXPECT_TRUE(FindWindows(run.display, IsErrorBox).empty()) << "no message box expected";
    const Image image = run.ClientPicture();
    EXPECT_GE(CountPixels(image, ClearColour()), image.pixels.size() * 999 / 1000)
        << "only the clear colour expected, also shows "
        << ToString(MostCommonColour(image, {0, 0, image.width, image.height}, ClearColour()));
    ASSERT_TRUE(IsRunning(run.program)) << "the program should keep running";
    Tap(run, XK_Escape);
    ExpectExit(run, 0);
}

// The most memory the process has held so far, in bytes (VmHWM).
std::size_t PeakMemory(const Child& program) {
    std::ifstream status("/proc/" + std::to_string(program.pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

void RunErrorBox(ProgramRun& run, int number) {
    const std::optional<Window> box = WaitForWindow(run.display, "Error!", run.startup);
    ASSERT_TRUE(box) << "an \"Error!\" box should show";
    EXPECT_TRUE(IsRunning(run.program)) << "the program should wait for the box";

    // The whole text: CR LF, the run-time error and its address in 8 hex digits, CR LF. On
    // standard error each CR LF is written as a line end.
    const std::string error = "RunError #" + std::to_string(number) + " at [0-9A-F]{8}";
    const std::string errors = ReadText(run.program.stderr_path);
    if (run.build != Build::wine) {
        EXPECT_TRUE(std::regex_search(errors, std::regex("Error!\n\n" + error + "\n\n")))
            << "the box's caption and text on stderr: " << errors;
    } else {
        const std::vector<std::string> texts = WineBoxTexts(errors);
        ASSERT_EQ(texts.size(), 1u) << "one box expected; Wine's trace: " << errors;
        EXPECT_TRUE(std::regex_match(texts[0], std::regex("\r\n" + error + "\r\n"))) << "box text: " << texts[0];
    }

    ASSERT_TRUE(DismissBox(run.display, *box)) << "the box should go when its button is clicked";
    ExpectExit(run, 4);
}

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> pids;
    for (pid_t child = 0; children >> child;) pids.push_back(child);
    return pids;
}

// Gone, or a zombie nobody has reaped yet.
bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const std::size_t name_end = fields.rfind(')');
    return name_end == std::string::npos || fields.compare(name_end, 4, ") Z ") == 0;
}

bool WaitFor(const std::function<bool()>& done, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepFor(20ms);
    }
    return true;
}

// Ended by a signal while its box shows, the program takes the box with it: the box's window
// leaves the X server and none of the program's processes is left.
void BoxEndsWithProgram(ProgramRun& run, int signal_number) {
    const std::optional<Window> box = WaitForWindow(run.display, "Error!", run.startup);
    ASSERT_TRUE(box) << "an \"Error!\" box should show";
    const std::vector<pid_t> children = ChildrenOf(run.program.pid);
    ASSERT_EQ(kill(run.program.pid, signal_number), 0);
    const ExitResult result = WaitForExit(run.program, 10s);
    EXPECT_EQ(result.signal, signal_number) << Describe(result);
    EXPECT_TRUE(WaitFor([&] { return !WaitForWindow(run.display, "Error!", 0ms, MapState::any); }, 5s))
        << "the box should go with the program";
    for (pid_t child : children)
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(child); }, 5s)) << "process " << child << " outlived the program";
}

void BoxEndsOnSigterm(ProgramRun& run) { BoxEndsWithProgram(run, SIGTERM); }

void BoxEndsOnSigkill(ProgramRun& run) { BoxEndsWithProgram(run, SIGKILL); }

// Another client destroys the window, as `xdotool windowclose` does: the program ends as it does
// for a close request.
void DestroyedWindowEnds(ProgramRun& run) {
    DestroyOthersWindow(run.display, run.window);
    ExpectExit(run, 0);
    EXPECT_EQ(ReadText(run.program.stderr_path).find("X Error"), std::string::npos)
        << "no X error should be reported: " << ReadText(run.program.stderr_path);
}

// With a window manager the window is 800 x 600 outside, frame included, and draws in what is left.
void WindowManagerFrame(ProgramRun& run) {
    const Rect outer = OuterGeometry(run.display, run.window);
    EXPECT_EQ(outer, (Rect{0, 0, 800, 600})) << "outer geometry " << ToString(outer);
    std::cerr << BuildName(run.build) << " under a window manager: outer " << ToString(outer) << ", client "
              << ToString(run.client) << "\n";
    if (run.build == Build::native) {
        const std::optional<FrameExtents> frame = FrameExtentsOf(run.display, run.window);
        ASSERT_TRUE(frame) << "the window manager should frame the window";
        EXPECT_EQ(run.client, (Rect{frame->left, frame->top, 800 - frame->left - frame->right,
                                    600 - frame->top - frame->bottom}))
            << "the drawing area is what the frame leaves of 800 x 600";
    } else {
        EXPECT_EQ(run.client.width, 792) << "as without a window manager: Wine draws its own frame";
        EXPECT_EQ(run.client.height, 573);
    }
}

void BadModelBox(ProgramRun& run) { RunErrorBox(run, 100); }

// The block is refused before any of it is taken.
void OutOfMemoryBox(ProgramRun& run) {
    if (WaitForWindow(run.display, "Error!", run.startup)) {
        const std::size_t peak = PeakMemory(run.program);
        EXPECT_GT(peak, 0u) << "the program's peak memory is unknown";
        EXPECT_LT(peak, std::size_t{1} << 30) << "the program took the memory it was refused";
    }
    RunErrorBox(run, 203);
}

// ---- the table ---------------------------------------------------------------------------------

// Whether a scenario means something for both programs, or only for the native one: Windows has
// no FIFOs or device nodes among its files, and no other client can destroy its windows.
enum class Targets { both, native };

struct Scenario {
    const char* name;
    void (*prepare)(const WorkDir&);
    void (*check)(ProgramRun&);
    bool opens_window = true;
    Targets targets = Targets::both;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const Scenario kScenarios[] = {
    {"window_and_caption", ProbeScene, WindowAndCaption},
    {"probe_greys", ProbeScene, ProbeGreys},
    {"outline_toggles", CubeScene, OutlineToggles},
    {"outline_width", CubeScene, OutlineWidth},
    {"outline_smoothing", CubeScene, OutlineSmoothing},
    {"rotation", CubeScene, Rotation},
    {"imported_model", ImportedScene, ImportedModelInBands},
    {"imported_up_minus_z", FlagUpMinusZScene, FlagStandsAtTopRight},
    {"imported_turn_90", FlagTurnedScene, FlagStandsAtTopRight},
    {"imported_collada_z_up", FlagColladaZUpScene, FlagStandsAtTopRight},
    {"imported_collada_z_up_told_z", FlagColladaZUpToldZScene, FlagStandsAtTopRight},
    {"face_at_the_light", FaceAtTheLightScene, FaceAtTheLightShowsTheLastEntry},
    {"quick_taps_on_slow_frames", SlowCubeScene, QuickTapsActOnSlowFrames},
    {"quick_escape_on_slow_frames", SlowCubeScene, QuickEscapeOnSlowFramesEnds},
    {"escape_ends", ProbeScene, EscapeEnds},
    {"close_request_ends", ProbeScene, CloseRequestEnds},
    {"missing_ramp", UnreadableModelWithoutRamp, PlainGreyScene},
    {"missing_model", RampWithoutModel, PlainGreyScene},
    {"two_byte_model", TwoByteModel, BadModelBox, false},
    {"huge_count_model", HugeCountModel, OutOfMemoryBox, false},
    {"fifo_model", FifoModel, PlainGreyScene, true, Targets::native},
    {"fifo_ramp", FifoRamp, PlainGreyScene, true, Targets::native},
    {"device_model", DeviceModel, PlainGreyScene, true, Targets::native},
    {"directory_model", DirectoryModel, PlainGreyScene},
    // Only X11 lets another client destroy a program's window, and only the native program is made
    // to end then; the Windows one is left as Wine makes it.
    {"destroyed_window_ends", ProbeScene, DestroyedWindowEnds, true, Targets::native},
    // A signal ends the program alone under Linux; Wine's processes are left as Wine makes them.
    {"box_ends_on_sigterm", TwoByteModel, BoxEndsOnSigterm, false, Targets::native},
    {"box_ends_on_sigkill", TwoByteModel, BoxEndsOnSigkill, false, Targets::native},
};

// The window scenarios once more, with a window manager running on the X server.
const Scenario kWindowManagerScenarios[] = {
    {"window_and_caption", ProbeScene, WindowAndCaption},
    {"probe_greys", ProbeScene, ProbeGreys},
    {"escape_ends", ProbeScene, EscapeEnds},
    {"close_request_ends", ProbeScene, CloseRequestEnds},
    {"window_manager_frame", ProbeScene, WindowManagerFrame},
};

class ScenarioTest : public ::testing::TestWithParam<std::tuple<Build, Scenario>> {
protected:
    virtual bool WithWindowManager() const { return false; }

    void SetUp() override {
        const auto& [build, scenario] = GetParam();
        if (scenario.targets == Targets::native && build == Build::wine) GTEST_SKIP() << "a native scenario";
        const std::optional<std::filesystem::path> program = ProgramPath(build);
        if (!program) GTEST_SKIP() << "set " << ProgramVariable(build) << " to the program to run";
        ASSERT_TRUE(std::filesystem::is_regular_file(*program))
            << "the " << BuildName(build) << " program is missing: " << program->string() << " (build it first, or set "
            << ProgramVariable(build) << ")";

        Session& s = SharedSession(WithWindowManager());
        run_ = std::make_unique<ProgramRun>();
        run_->build = build;
        run_->display = s.display;
        run_->startup = build == Build::wine ? 60s : 20s;
        scenario.prepare(run_->work);
        const WinePrefix* prefix = build == Build::wine ? &SharedWinePrefix(s) : nullptr;
        run_->program = Launch(ProgramLaunch(build, *program, run_->work.dir.path, s.x.display, prefix));
        if (!scenario.opens_window) return;

        const auto first = WaitForWindow(s.display, IsMainCaption, run_->startup);
        ASSERT_TRUE(first) << "no \"Cell Shading\" window within " << run_->startup.count() << " ms; the program "
                           << (IsRunning(run_->program) ? "still runs" : "has ended");
        run_->window = *first;
        run_->first_caption = WindowName(s.display, *first);
        WaitForFirstFrame();
        PointInto(s.display, run_->window);
    }

    void TearDown() override {
        if (!run_) return;
        if (HasFailure()) Report();
        Stop(run_->program);
        if (run_->window != 0) WaitForWindowGone(run_->display, run_->window, 5s);
        run_.reset();
    }

    // The client area is where the clear colour fills whole rows and columns.
    void WaitForFirstFrame() {
        const auto deadline = std::chrono::steady_clock::now() + run_->startup;
        for (;;) {
            const Image image = run_->Picture();
            const std::optional<Rect> client = DominantRect(image, ClearColour());
            if (client && client->width * 10 >= image.width * 9 && client->height * 10 >= image.height * 8) {
                run_->client = *client;
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                FAIL() << "the window never showed its clear colour (grey " << kClearGrey << ")";
            }
            SleepFor(50ms);
        }
    }

    // Screenshot and output of a failed run, kept where the build says (E2E_ARTIFACT_DIR).
    void Report() {
        const std::string stderr_text = ReadText(run_->program.stderr_path);
        const std::string stdout_text = ReadText(run_->program.stdout_path);
        std::ostringstream message;
        message << "program " << (IsRunning(run_->program) ? "still running" : "ended") << "\n--- stderr ---\n"
                << stderr_text.substr(0, 4000) << "\n--- stdout ---\n"
                << stdout_text.substr(0, 2000);
        const char* artifacts = std::getenv("E2E_ARTIFACT_DIR");
#ifdef E2E_ARTIFACT_DIR
        if (artifacts == nullptr) artifacts = E2E_ARTIFACT_DIR;
#endif
        if (artifacts != nullptr) {
            const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(info->test_suite_name()) + "." + info->name();
            for (char& c : name) c = (c == '/') ? '_' : c;
            const std::filesystem::path dir = std::filesystem::path(artifacts) / name;
            std::filesystem::create_directories(dir);
            const int width = DisplayWidth(run_->display, DefaultScreen(run_->display));
            const int height = DisplayHeight(run_->display, DefaultScreen(run_->display));
            SavePpm(GrabScreen(run_->display, {0, 0, width, height}), dir / "screen.ppm");
            std::error_code ignored;
            std::filesystem::copy_file(run_->program.stderr_path, dir / "stderr.txt",
                                       std::filesystem::copy_options::overwrite_existing, ignored);
            message << "\nscreenshot: " << (dir / "screen.ppm").string();
        }
        std::cerr << message.str() << "\n";
    }

    std::unique_ptr<ProgramRun> run_;
};

TEST_P(ScenarioTest, Runs) { std::get<1>(GetParam()).check(*run_); }

std::string ScenarioName(const ::testing::TestParamInfo<ScenarioTest::ParamType>& info) {
    return std::string(BuildName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ScenarioTest,
                         ::testing::Combine(::testing::Values(Build::native, Build::wine, Build::sanitized),
                                            ::testing::ValuesIn(kScenarios)),
                         ScenarioName);

class WindowManagerScenarioTest : public ScenarioTest {
protected:
    bool WithWindowManager() const override { return true; }
};

TEST_P(WindowManagerScenarioTest, Runs) { std::get<1>(GetParam()).check(*run_); }

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowManagerScenarioTest,
                         ::testing::Combine(::testing::Values(Build::native, Build::wine),
                                            ::testing::ValuesIn(kWindowManagerScenarios)),
                         ScenarioName);

}  // namespace
}  // namespace e2e
