// The commands that write a file, run as subprocesses: what OUT may be, and an interrupted write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <thread>

#include "tests/tools/test_support.h"

namespace {

using meshtool_test::EntriesOf;
using meshtool_test::ReadBytes;
using meshtool_test::ToolResult;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

// The commands, each with OUT last.
const std::vector<std::vector<std::string>> kWriters = {{"make", "sphere", "--segments", "4", "--rings", "2"},
                                                        {"ramp", "make"}};

struct OutCase {
    const char* name;
    // Makes OUT in the folder; false when it cannot be made here.
    bool (*make)(const fs::path& out);
    // The text after the path in the error line; it is compared exactly, so rewording the tool's
    // message means changing it here.
    const char* reason;
};

void PrintTo(const OutCase& c, std::ostream* out) { *out << c.name; }

// ScratchDir is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WriterOut : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<OutCase> {};

TEST_P(WriterOut, ThatIsNoRegularFileIsRefusedWithOneLineAndLeftAsItWas) {
    for (const std::vector<std::string>& writer : kWriters) {
        SCOPED_TRACE(writer[0]);
        const fs::path out = Path("OUT");
        if (!GetParam().make(out)) GTEST_SKIP() << "only root can make a device node";
        // lstat looks at the link itself. stat would follow it, and would fail outright on the
        // dangling link.
        struct stat before {};
        ASSERT_EQ(lstat(out.c_str(), &before), 0);
        std::vector<std::string> args = writer;
        args.push_back(out.string());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.out.empty()) << result.out;
        // The whole of stderr is compared, so a second line or a warning fails the test too.
        EXPECT_EQ(result.err, "meshtool: cannot write '" + out.string() + "': " + GetParam().reason + "\n");
        struct stat after {};
        ASSERT_EQ(lstat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Had OUT been replaced by a new node of the same kind, the mode would match but the inode
        // number would normally differ.
        EXPECT_EQ(after.st_ino, before.st_ino);
        // Removes a link and not what it points to, so /dev/null stays. The name must be free
        // again before the next command's round.
        fs::remove(out);
        // With OUT gone the folder must be empty; a forgotten temporary file would show here.
        EXPECT_TRUE(EntriesOf(dir_).empty());
    }
}

// For a link, the reason quotes the target as the link stores it, so the relative 'gone.txt'
// appears without its folder.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriterOut,
    ::testing::Values(
        OutCase{"fifo", [](const fs::path& out) { return mkfifo(out.c_str(), 0600) == 0; },
                "it is a FIFO, not a regular file"},
        // The null device's kind and numbers, in the scratch folder: a fault replaces no device of the system.
        OutCase{"character_device",
                [](const fs::path& out) { return mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
                "it is a character device, not a regular file"},
        OutCase{"link_to_the_null_device",
                [](const fs::path& out) {
                    fs::create_symlink("/dev/null", out);
                    return true;
                },
                "it is a link to '/dev/null', a character device, not a regular file"},
        OutCase{"dangling_link",
                [](const fs::path& out) {
                    fs::create_symlink("gone.txt", out);
                    return true;
                },
                "it is a link to 'gone.txt', which does not exist"}),
    [](const auto& test) { return std::string(test.param.name); });

class Writers : public meshtool_test::ScratchDir {};

TEST_F(Writers, WriteThroughALinkToARegularFile) {
    for (const std::vector<std::string>& writer : kWriters) {
        SCOPED_TRACE(writer[0]);
        // A single old byte, so that a size above 1 further down proves the new text arrived in
        // the real file.
        WriteBytes(Path("real.txt"), {1});
        // The relative target is resolved from the link's folder, whatever folder the tool runs
        // in.
        fs::create_symlink("real.txt", Path("link.txt"));
        std::vector<std::string> args = writer;
        args.push_back(Path("link.txt").string());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
        EXPECT_GT(ReadBytes(Path("real.txt")).size(), 1u);
        EXPECT_EQ(EntriesOf(dir_), (std::vector<std::string>{"link.txt", "real.txt"}));
        // Both names are cleared for the next command, as create_symlink throws when the name is
        // taken.
        fs::remove(Path("link.txt"));
        fs::remove(Path("real.txt"));
    }
}

class InterruptedMake : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<int> {};

// A model of 150 MB takes a while to write and flush; the signal is sent as soon as the temporary
// file shows in the folder. Should the write have finished first, the run is repeated.
TEST_P(InterruptedMake, LeavesNoTemporaryFileAndTheOldOut) {
    const int signal_number = GetParam();
    struct sigaction current {};
    // A null new action only reads the current one. An ignored signal stays ignored across fork
    // and exec, so the tool might never be ended by it.
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) GTEST_SKIP() << "the signal is ignored in this process and its children";
    const std::vector<std::uint8_t> old{4, 3, 2, 1};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt starts from the old bytes again, since an earlier one may have replaced
        // them.
        WriteBytes(Path("OUT"), old);
        test_support::LaunchRequest request;
        request.argv = {MESHTOOL_EXE, "make", "sphere", "--segments", "1024", "--rings", "1024", Path("OUT").string()};
        test_support::Child tool = test_support::Launch(request);
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The wait ends when a second name shows, when the tool has finished, or after a minute,
        // so a tool that hangs cannot block it for ever.
        while (!seen && test_support::IsRunning(tool) && std::chrono::steady_clock::now() < deadline) {
            // OUT itself is one entry; anything more is the temporary file.
            seen = EntriesOf(dir_).size() > 1;
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (seen) kill(tool.pid, signal_number);
        const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(1));
        ASSERT_TRUE(seen) << "no temporary file was seen; " << test_support::Describe(exit);
        // The tool must die of the signal itself, not turn it into an ordinary exit code.
        EXPECT_EQ(exit.signal, signal_number) << test_support::Describe(exit);
        // This must hold on either side of the rename, so it is checked before deciding whether to
        // repeat the run.
        EXPECT_EQ(EntriesOf(dir_), std::vector<std::string>{"OUT"});
        if (ReadBytes(Path("OUT")) != old) continue;  // the rename came before the signal
        return;
    }
    // Reached only when all three attempts found new content in OUT.
    ADD_FAILURE() << "the write always finished before the signal";
}

// sigabbrev_np gives the name without its SIG prefix, so the tests end in TERM and INT.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedMake, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
