// Where the two programs are and how each is started; the Wine prefix they run in.
#include "programs.h"

#include <cstdlib>
#include <fstream>

namespace e2e {

// Turns a build kind into something that can be started: its name, its program file and a
// LaunchRequest with the right command and environment. For Wine, MakeWinePrefix fills the
// prefix's environment, ProgramLaunch copies it into each request, and EndWinePrefix uses it to
// stop the server and then empties it. A filled environment therefore marks a prefix that may
// still have processes. WineBoxTexts works on the other end, reading back the trace that
// ProgramLaunch switches on.
const char* BuildName(Build build) {
    switch (build) {
        case Build::native: return "native";
        case Build::wine: return "wine";
        case Build::sanitized: return "sanitized";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new enumerator is not handled.
    return "?";
}

const char* ProgramVariable(Build build) {
    switch (build) {
        case Build::native: return "CELL_SHADING_NATIVE";
        case Build::wine: return "CELL_SHADING_EXE";
        case Build::sanitized: return "CELL_SHADING_SANITIZED";
    }
    return "?";
}

std::optional<std::filesystem::path> ProgramPath(Build build) {
    const char* from_env = std::getenv(ProgramVariable(build));
    // A variable that is set but empty counts as unset and falls through to the configured path.
    // Whether the file exists is left to the caller.
    if (from_env != nullptr && *from_env != '\0') return std::filesystem::path(from_env);
#if defined(CELL_SHADING_NATIVE_PATH)
    if (build == Build::native) return std::filesystem::path(CELL_SHADING_NATIVE_PATH);
#endif
#if defined(CELL_SHADING_EXE_PATH)
    if (build == Build::wine) return std::filesystem::path(CELL_SHADING_EXE_PATH);
#endif
#if defined(CELL_SHADING_SANITIZED_PATH)
    if (build == Build::sanitized) return std::filesystem::path(CELL_SHADING_SANITIZED_PATH);
#endif
    return std::nullopt;
}

void MakeWinePrefix(WinePrefix& prefix, const std::string& display, const std::filesystem::path& log_dir) {
    // Filled before wineboot runs, so that EndWinePrefix can still clean up when a later step
    // throws. The overrides disable mscoree and mshtml, which keeps Wine from offering to install
    // Mono and Gecko while the prefix is made.
    prefix.env = {{"WINEPREFIX", (prefix.dir.path / "prefix").string()},
                  {"WINEDEBUG", "-all"},
                  {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                  {"DISPLAY", display}};
    LaunchRequest boot{.argv = {"wineboot", "-i"},
                       .working_dir = prefix.dir.path,
                       .env = prefix.env,
                       .log_dir = log_dir,
                       .log_name = "wineboot"};
    RunChecked(boot, 300s);
    // Wine draws window frames itself (no window manager here), and a crash ends the program
    // with a backtrace on stderr instead of waiting behind a crash dialog.
    const std::filesystem::path settings = prefix.dir.path / "settings.reg";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before wine reads it.
    std::ofstream(settings) << "REGEDIT4\n\n"
                            << "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n\"Decorated\"=\"N\"\n\n"
                            << "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n\"ShowCrashDialog\"=dword:00000000\n";
    LaunchRequest frames{.argv = {"wine", "reg", "import", settings.string()},
                         .working_dir = prefix.dir.path,
                         .env = prefix.env,
                         .log_dir = log_dir,
                         .log_name = "wine-reg"};
    RunChecked(frames, 120s);
}

void EndWinePrefix(WinePrefix& prefix, const std::filesystem::path& log_dir) {
    // An empty environment means the prefix was never set up or has already been ended, so a
    // second call does nothing.
    if (prefix.env.empty()) return;
    LaunchRequest kill_all{.argv = {"wineserver", "-k"},
                           .working_dir = prefix.dir.path,
                           .env = prefix.env,
                           .log_dir = log_dir,
                           .log_name = "wineserver-k"};
    // Clean-up must not throw: SharedWinePrefix calls this while handling an earlier error, which
    // it still has to record. Hence Launch and an ignored exit result here, not RunChecked.
    try {
        Child child = Launch(kill_all);
        WaitForExit(child, 30s);
    } catch (const std::exception&) {
        // Nothing to end when wineserver cannot even be started.
    }
    prefix.env.clear();
}

LaunchRequest ProgramLaunch(Build build, const std::filesystem::path& program, const std::filesystem::path& work_dir,
                            const std::string& display, const WinePrefix* prefix) {
    LaunchRequest request;
    request.working_dir = work_dir;
    request.log_dir = work_dir / "logs";
    request.log_name = "program";
    if (build == Build::native) {
        // The child starts in work_dir, where a relative path would point elsewhere, so the path
        // is resolved against this process's directory first.
        request.argv = {std::filesystem::absolute(program).string()};
        request.env = {{"DISPLAY", display}};
    } else if (build == Build::sanitized) {
        request.argv = {std::filesystem::absolute(program).string()};
        std::string leak_options;
#if defined(CELL_SHADING_LSAN_SUPPRESSIONS)
        // The two literals are joined at compile time, so the macro has to expand to a quoted
        // string.
        leak_options = "suppressions=" CELL_SHADING_LSAN_SUPPRESSIONS;
#endif
        // UBSan by default reports and carries on; halt_on_error makes its first report end the
        // run. With abort_on_error=0, ASan ends with an exit code instead of SIGABRT.
        request.env = {{"DISPLAY", display},
                       {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0"},
                       {"LSAN_OPTIONS", leak_options},
                       {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"}};
    } else {
        request.argv = {"wine", std::filesystem::absolute(program).string()};
        // Only this branch reads prefix, so it may be null for the other builds but not here. The
        // environment is a copy: the WINEDEBUG change below stays in this request and the prefix
        // keeps "-all" for its own tools.
        request.env = prefix->env;
        for (auto& [name, value] : request.env) {
            if (name == "WINEDEBUG") value = "-all,+msgbox";
        }
    }
    return request;
}

std::vector<std::string> WineBoxTexts(const std::string& stderr_text) {
    // trace:msgbox:MSGBOX_OnInit L"\r\nsome text\r\n", the text escaped as C source
    static const std::string marker = "trace:msgbox:MSGBOX_OnInit L\"";
    std::vector<std::string> texts;
    for (std::size_t at = stderr_text.find(marker); at != std::string::npos; at = stderr_text.find(marker, at + 1)) {
        std::string text;
        // The text ends at the first unescaped quote. A line end or the end of the input also
        // stops it, so a trace cut short still gives what was written so far.
        for (std::size_t i = at + marker.size();
             i < stderr_text.size() && stderr_text[i] != '"' && stderr_text[i] != '\n'; ++i) {
            char c = stderr_text[i];
            // Taking the character after the backslash here moves i past it, so an escaped quote
            // never reaches the loop's end test. The trace A\"b\"\r\n gives A"b" followed by CR
            // LF, and a doubled backslash gives one.
            if (c == '\\' && i + 1 < stderr_text.size()) {
                const char e = stderr_text[++i];
                c = e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            text += c;
        }
        // Empty texts are kept as well, so the number of entries equals the number of boxes
        // traced, which RunErrorBox checks to be one.
        texts.push_back(text);
    }
    return texts;
}

}  // namespace e2e
