// The private folder of a run of the program's code: gone after `check` and `ramp info`, however
// a terminating signal ends them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/tools/test_support.h"

namespace {

using meshtool_test::EntriesOf;
namespace fs = std::filesystem;

struct FolderCase {
    const char* name;
    int signal_number;
    std::vector<std::string> make;     // the command that makes the file, its name still to come
    std::vector<std::string> command;  // the command run on it, likewise
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class ProgramFolder : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<FolderCase> {};

// The signal is sent as soon as the folder shows in the command's temporary directory; should the
// command have finished first, the run is repeated.
TEST_P(ProgramFolder, IsRemovedWhenASignalEndsTheCommand) {
    const int signal_number = GetParam().signal_number;
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) GTEST_SKIP() << "the signal is ignored in this process and its children";
    std::vector<std::string> make = GetParam().make;
    make.push_back(Path("file.txt").string());
    ASSERT_EQ(RunTool(make).exit_code, 0);
    std::vector<std::string> args = GetParam().command;
    args.push_back(Path("file.txt").string());
    const fs::path temporary = Path("tmp");
    fs::create_directory(temporary);
    // SIGQUIT leaves no core file behind.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const rlimit no_core{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    const std::shared_ptr<void> restore_core(nullptr, [&](void*) { setrlimit(RLIMIT_CORE, &core); });
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, temporary.c_str(), IN_CREATE), 0);
        test_support::LaunchRequest request;
        request.argv = {MESHTOOL_EXE};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env = {{"TMPDIR", temporary.string()}};
        request.log_dir = logs_.path;
        request.log_name = "meshtool";
        test_support::Child tool = test_support::Launch(request);
        pollfd ready{watch, POLLIN, 0};
        const bool seen = poll(&ready, 1, 60'000) == 1;
        if (seen) kill(tool.pid, signal_number);
        close(watch);
        const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(1));
        ASSERT_TRUE(seen) << "no folder was made; " << test_support::Describe(exit);
        EXPECT_EQ(EntriesOf(temporary), std::vector<std::string>{});
        if (exit.signal == 0 && exit.code == 0) continue;  // it finished before the signal
        EXPECT_EQ(exit.signal, signal_number) << test_support::Describe(exit);
        return;
    }
    ADD_FAILURE() << "the command always finished before the signal";
}

const std::vector<std::string> kSphere = {"make", "sphere", "--segments", "256", "--rings", "128"};
const std::vector<std::string> kRamp = {"ramp", "make"};

INSTANTIATE_TEST_SUITE_P(Signals, ProgramFolder,
                         ::testing::Values(FolderCase{"check_TERM", SIGTERM, kSphere, {"check"}},
                                           FolderCase{"check_INT", SIGINT, kSphere, {"check"}},
                                           FolderCase{"check_HUP", SIGHUP, kSphere, {"check"}},
                                           FolderCase{"check_QUIT", SIGQUIT, kSphere, {"check"}},
                                           FolderCase{"ramp_info_TERM", SIGTERM, kRamp, {"ramp", "info"}},
                                           FolderCase{"ramp_info_INT", SIGINT, kRamp, {"ramp", "info"}},
                                           FolderCase{"ramp_info_HUP", SIGHUP, kRamp, {"ramp", "info"}},
                                           FolderCase{"ramp_info_QUIT", SIGQUIT, kRamp, {"ramp", "info"}}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
