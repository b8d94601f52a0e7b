// The Windows download: scripts/package builds the archive, which is unpacked into an empty folder
// and run there under Wine, as a user would after downloading it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "programs.h"
#include "tests/support/process.h"
#include "tests/support/work_dir.h"
#include "tests/support/x11_harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Directory iteration comes in no fixed order, so the names are sorted to compare with a fixed
// list. Only regular files count; an empty folder leaves no trace.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsPackage, UnpackedIntoAnEmptyFolderRunsUnderWine) {
    TempDir root("cell-shading-package");
    const fs::path logs = root.path / "logs";
    const fs::path archive = root.path / "cell-shading-windows-i686.zip";
    RunChecked({.argv = {PACKAGE_SCRIPT, archive.string()},
                .working_dir = root.path,
                .env = {{"CELL_SHADING_NO_BUILD", "1"}},
                .log_dir = logs,
                .log_name = "package"},
               120s);

    const fs::path unpacked = root.path / "unpacked";
    fs::create_directory(unpacked);
    RunChecked({.argv = {"unzip", "-q", archive.string(), "-d", unpacked.string()},
                .working_dir = root.path,
                .log_dir = logs,
                .log_name = "unzip"},
               60s);
    const fs::path folder = unpacked / "cell-shading";
    // Listing from the unpack folder rather than from cell-shading/ means that a stray file beside
    // that folder fails too. The expected names are in byte order, capitals before small letters:
    // Data and README.txt precede cell-shading.exe.
    EXPECT_EQ(FilesBelow(unpacked),
              (std::vector<std::string>{"cell-shading/Data/model.txt", "cell-shading/Data/shader.txt",
                                        "cell-shading/README.txt", "cell-shading/cell-shading.exe",
                                        "cell-shading/meshtool.exe"}));
    const fs::path built = fs::path(REPO_DIR) / "build" / "windows";
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both whole files, here binaries, on
    // a mismatch.
    EXPECT_TRUE(ReadText(folder / "meshtool.exe") == ReadText(built / "tools" / "meshtool" / "meshtool.exe"));
    const fs::path data = fs::path(REPO_DIR) / "Data";
    EXPECT_TRUE(ReadText(folder / "Data" / "model.txt") == ReadText(data / "model.txt"));
    EXPECT_TRUE(ReadText(folder / "Data" / "shader.txt") == ReadText(data / "shader.txt"));
    const std::string readme = ReadText(folder / "README.txt");
    for (const char* part : {"Keys", "Escape", "Data\\model.txt", "Data\\shader.txt", "meshtool import"}) {
        EXPECT_NE(readme.find(part), std::string::npos) << part;
    }
    // Visits each newline in turn; at > 0 keeps a newline at the very start from reading before
    // the text.
    for (std::size_t at = readme.find('\n'); at != std::string::npos; at = readme.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && readme[at - 1] == '\r') << "a line of README.txt does not end in CR LF";
    }

    XServer x = StartXServer(root.path);
    Display* display = OpenDisplay(x.display);
    // Declared before the program, so on an early return the program is destroyed, and killed if
    // still running, before the prefix directory is removed.
    WinePrefix prefix;
    MakeWinePrefix(prefix, x.display, logs);
    Child program = Launch(ProgramLaunch(Build::wine, folder / "cell-shading.exe", folder, x.display, &prefix));
    const std::optional<Window> window = WaitForWindow(display, "Cell Shading", 60s);
    ASSERT_TRUE(window) << "no \"Cell Shading\" window; the program " << (IsRunning(program) ? "still runs" : "ended");

    // The default knot in the bands of the default ramp, with its outline.
    const PixelClass bands = AnyOf({Grey(51, 2), Grey(115, 2), Grey(217, 2), Grey(255, 2)});
    const PixelClass black = GreyRange(0, 10);
    Image image;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The window can exist before its first frame is drawn, so grabbing repeats until both counts
    // are reached or 20 s pass. The last picture is then judged below, so running out of time
    // shows up as a failed count.
    do {
        SleepFor(200ms);
        image = GrabWindow(display, *window);
    } while ((CountPixels(image, bands) < 5000 || CountPixels(image, black) < 500) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(CountPixels(image, bands), 5000u) << "the model should show in the ramp's bands";
    EXPECT_GE(CountPixels(image, black), 500u) << "the model should have its outline";

    PointInto(display, *window);
    HoldKey(display, XK_Escape, 200ms);
    // A timeout or a fatal signal leaves code at -1, so this one check catches both, and Describe
    // says which it was.
    const ExitResult result = WaitForExit(program, 15s);
    EXPECT_EQ(result.code, 0) << Describe(result);

    // Wine's processes are clients of the X server and so end first. The display is closed before
    // the server stops, because Xlib by default exits the calling process when it finds its
    // connection lost.
    EndWinePrefix(prefix, logs);
    CloseDisplay(display);
    StopXServer(x);
}

}  // namespace
}  // namespace e2e
