// The builds of the program under test and how each is started: the native one and its sanitizer
// build directly, the Windows one under Wine in a prefix made for this test process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/work_dir.h"

namespace e2e {

// The end-to-end code uses the shared test support (processes, X11, scratch directories) unqualified.
using namespace test_support;

// sanitized: the native program built with AddressSanitizer, UndefinedBehaviorSanitizer and
// LeakSanitizer, which checks for leaks as the program exits; any report ends it with exit code 1.
enum class Build { native, wine, sanitized };

const char* BuildName(Build build);

// The program file: from $CELL_SHADING_NATIVE / $CELL_SHADING_EXE / $CELL_SHADING_SANITIZED, else
// from the path the build configured; nullopt when neither says.
std::optional<std::filesystem::path> ProgramPath(Build build);
const char* ProgramVariable(Build build);

// A fresh Wine prefix (wineboot -i, about 6 s) bound to one X display. Wine is told to draw
// window frames itself, so with no window manager a window's X geometry is its outer one.
struct WinePrefix {
    TempDir dir{"cell-shading-wine"};
    std::vector<std::pair<std::string, std::string>> env;
};

// Throws with wineboot's error output when the prefix cannot be made.
void MakeWinePrefix(WinePrefix& prefix, const std::string& display, const std::filesystem::path& log_dir);
// Ends every Wine process of the prefix (wineserver -k); the directory goes with the struct.
void EndWinePrefix(WinePrefix& prefix, const std::filesystem::path& log_dir);

// The command that starts `program` with `work_dir` as its working directory. Under Wine the
// one trace channel on is msgbox, which logs the text of every message box to stderr. The
// sanitizer build gets its options and the project's leak suppressions.
LaunchRequest ProgramLaunch(Build build, const std::filesystem::path& program, const std::filesystem::path& work_dir,
                            const std::string& display, const WinePrefix* prefix);

// The texts of the message boxes a Wine program showed, read from its msgbox trace on stderr.
std::vector<std::string> WineBoxTexts(const std::string& stderr_text);

}  // namespace e2e
