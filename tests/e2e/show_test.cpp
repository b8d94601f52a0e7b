// `meshtool show` from an install: the build installed by root into a prefix, then run by another
// user (nobody) with a home of its own, as a system-wide install is used. It shows a model of
// another format and the default model, ends 0 after Escape and 4 after a fatal run-time error;
// the install carries the manual page and a valid desktop entry.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/work_dir.h"
#include "tests/support/x11_harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// A closed cube as OBJ: twelve triangles wound counter-clockwise seen from outside.
constexpr const char* kCow =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

class ShowFromAnInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        root_ = new TempDir("cell-shading-show");
        // Every user may enter the scratch folder, as they may enter a prefix such as /usr/local.
        chmod(root_->path.c_str(), 0755);
        RunChecked({.argv = {"cmake", "--install", CELL_SHADING_BUILD_DIR, "--prefix", Prefix().string()},
                    .log_dir = root_->path / "logs",
                    .log_name = "install"},
                   120s);
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "installing and running as another user needs root";
        home_ = root_->path / ("home-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(home_);
        RunChecked({.argv = {"chown", "nobody:nogroup", home_.string()}, .log_dir = Logs(), .log_name = "chown"}, 10s);
        x_ = StartXServer(Logs());
        display_ = OpenDisplay(x_.display);
    }
    void TearDown() override {
        if (display_ != nullptr) CloseDisplay(display_);
        if (!x_.display.empty()) StopXServer(x_);
    }

    static fs::path Prefix() { return root_->path / "prefix"; }
    static fs::path Logs() { return root_->path / "logs"; }

    // `P/bin/meshtool show ARGS` as nobody, with its own home and the test's display.
    Child ShowAsNobody(const std::vector<std::string>& args, const std::string& log) {
        std::vector<std::string> argv = {
            "setpriv", "--reuid=nobody",         "--regid=nogroup",       "--clear-groups",
            "env",     "HOME=" + home_.string(), "DISPLAY=" + x_.display, (Prefix() / "bin" / "meshtool").string(),
            "show"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Launch(
            {.argv = argv, .working_dir = home_, .unset_env = {"XDG_CACHE_HOME"}, .log_dir = Logs(), .log_name = log});
    }

    // The window shows the model in the default ramp's bands, with its outline, before Escape ends it.
    void ExpectModelShownThenEscape(Child& show, std::size_t least_band_pixels) {
        const std::optional<Window> window = WaitForWindow(display_, "Cell Shading", 30s);
        ASSERT_TRUE(window) << "no window; " << ReadText(show.stderr_path);
        const PixelClass bands = AnyOf({Grey(51, 2), Grey(115, 2), Grey(255, 2)});
        const PixelClass black = GreyRange(0, 10);
        Image image;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            SleepFor(100ms);
            image = GrabWindow(display_, *window);
        } while ((CountPixels(image, bands) < least_band_pixels || CountPixels(image, black) < 200) &&
                 std::chrono::steady_clock::now() < deadline);
        EXPECT_GE(CountPixels(image, bands), least_band_pixels) << "the model should show in the ramp's bands";
        EXPECT_GE(CountPixels(image, black), 200u) << "the model should have its outline";
        PointInto(display_, *window);
        HoldKey(display_, XK_Escape, 200ms);
        const ExitResult result = WaitForExit(show, 15s);
        EXPECT_EQ(result.code, 0) << Describe(result) << "\n" << ReadText(show.stderr_path);
    }

    static TempDir* root_;
    fs::path home_;
    XServer x_;
    Display* display_ = nullptr;
};

TempDir* ShowFromAnInstall::root_ = nullptr;

TEST_F(ShowFromAnInstall, ShowsAModelOfAnotherFormatAsAnotherUser) {
    WriteText(home_ / "cow.obj", kCow);
    Child show = ShowAsNobody({"cow.obj"}, "show_cow");
    ExpectModelShownThenEscape(show, 2000);
    // The entry is the user's own, in the user's own cache.
    const fs::path models = home_ / ".cache" / "cell-shading" / "models";
    ASSERT_TRUE(fs::is_directory(models));
    for (const auto& entry : fs::directory_iterator(models)) {
        struct stat status {};
        ASSERT_EQ(stat((entry.path() / "Data" / "model.txt").c_str(), &status), 0);
        EXPECT_NE(status.st_uid, 0u) << entry.path();
    }
}

TEST_F(ShowFromAnInstall, WithoutAModelShowsTheDefaultModel) {
    Child show = ShowAsNobody({}, "show_default");
    ExpectModelShownThenEscape(show, 5000);
}

TEST_F(ShowFromAnInstall, EndsWithTheProgramsCodeAfterAFatalError) {
    // A model file whose triangle count asks for a block the program cannot get: RunError #203.
    WriteBytes(home_ / "huge.txt", {0x00, 0x5A, 0x62, 0x02});
    Child show = ShowAsNobody({"huge.txt"}, "show_huge");
    const std::optional<Window> box = WaitForWindow(display_, "Error!", 30s);
    ASSERT_TRUE(box) << "an \"Error!\" box should show; " << ReadText(show.stderr_path);
    ASSERT_TRUE(DismissBox(display_, *box));
    const ExitResult result = WaitForExit(show, 15s);
    EXPECT_EQ(result.code, 4) << Describe(result);
    EXPECT_NE(ReadText(show.stderr_path).find("fatal run-time error"), std::string::npos);
}

TEST_F(ShowFromAnInstall, TheProgramEndsWithAShowThatIsKilled) {
    WriteText(home_ / "cow.obj", kCow);
    Child show = ShowAsNobody({"cow.obj"}, "show_killed");
    const std::optional<Window> window = WaitForWindow(display_, "Cell Shading", 30s);
    ASSERT_TRUE(window) << ReadText(show.stderr_path);
    // setpriv and env each exec the next, so the child is meshtool itself.
    kill(show.pid, SIGKILL);
    WaitForExit(show, 5s);
    EXPECT_TRUE(WaitForWindowGone(display_, *window, 10s)) << "the program outlived meshtool show";
}

TEST_F(ShowFromAnInstall, InstallsTheManualPageAndAValidDesktopEntry) {
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share" / "man" / "man1" / "meshtool.1"));
    RunChecked({.argv = {"desktop-file-validate", (Prefix() / "share" / "applications" / "meshtool.desktop").string()},
                .log_dir = Logs(),
                .log_name = "validate"},
               30s);
    RunChecked(
        {.argv = {(Prefix() / "bin" / "meshtool").string(), "--version"}, .log_dir = Logs(), .log_name = "version"},
        10s);
    EXPECT_EQ(ReadText(Logs() / "version.stdout.txt").rfind("meshtool ", 0), 0u);
}

}  // namespace
}  // namespace e2e
