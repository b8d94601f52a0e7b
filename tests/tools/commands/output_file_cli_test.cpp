// The commands that write a file, run as subprocesses: what OUT may be, an import whose OUT is its
// IN, an interrupted or killed write, the file-size limit, output that cannot be written, and a
// reader that outlives no parent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "tests/tools/model_fixtures.h"
#include "tests/tools/test_support.h"

namespace {

using meshtool_test::EntriesOf;
using meshtool_test::ReadBytes;
using meshtool_test::ToolResult;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

// A closed tetrahedron, the smallest model an import turns into a model file.
constexpr const char* kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

struct Writer {
    const char* name;
    // Writes what the command reads into `dir` and returns its arguments, OUT still to come.
    std::vector<std::string> (*arguments)(const fs::path& dir);
    bool summary;  // it prints a summary once OUT is written
};

std::vector<std::string> ImportArguments(const fs::path& dir) {
    std::ofstream(dir / "m.obj") << kTetrahedron;
    return {"import", (dir / "m.obj").string()};
}

const std::vector<Writer> kWriters = {
    {"make",
     [](const fs::path&) { return std::vector<std::string>{"make", "sphere", "--segments", "4", "--rings", "2"}; },
     false},
    {"ramp_make",
     [](const fs::path&) {
         return std::vector<std::string>{"ramp", "make"};
     },
     false},
    {"import", ImportArguments, true},
};

void RemoveEntries(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

struct OutCase {
    const char* name;
    // Makes OUT in the folder; false when it cannot be made here.
    bool (*make)(const fs::path& out);
    const char* reason;
};

void PrintTo(const OutCase& c, std::ostream* out) { *out << c.name; }

class WriterOut : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<OutCase> {};

TEST_P(WriterOut, ThatIsNoRegularFileIsRefusedWithOneLineAndLeftAsItWas) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const fs::path out = Path("OUT");
        if (!GetParam().make(out)) GTEST_SKIP() << "only root can make a device node";
        struct stat before {};
        ASSERT_EQ(lstat(out.c_str(), &before), 0);
        std::vector<std::string> args = writer.arguments(dir_);
        args.push_back(out.string());
        const std::vector<std::string> entries = EntriesOf(dir_);
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_EQ(result.err, "meshtool: cannot write '" + out.string() + "': " + GetParam().reason + "\n");
        struct stat after {};
        ASSERT_EQ(lstat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(EntriesOf(dir_), entries);
        RemoveEntries(dir_);
    }
}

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
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        WriteBytes(Path("real.txt"), {1});
        fs::create_symlink("real.txt", Path("link.txt"));
        std::vector<std::string> args = writer.arguments(dir_);
        args.push_back(Path("link.txt").string());
        const std::vector<std::string> entries = EntriesOf(dir_);
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
        EXPECT_GT(ReadBytes(Path("real.txt")).size(), 1u);
        EXPECT_EQ(EntriesOf(dir_), entries);
        if (writer.summary) {
            const std::string note = "written through the link '" + Path("link.txt").string() + "' to '" +
                                     fs::canonical(Path("real.txt")).string() + "'\n";
            EXPECT_TRUE(result.out.size() > note.size() && result.out.ends_with(note)) << result.out;
        }
        RemoveEntries(dir_);
    }
}

// The summary that cannot be written fails the command, though OUT is written whole.
TEST_F(Writers, OutputThatCannotBeWrittenFailsAfterOutIsComplete) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::vector<std::string> import = ImportArguments(dir_);
    test_support::LaunchRequest request;
    request.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", MESHTOOL_EXE};
    request.argv.insert(request.argv.end(), import.begin(), import.end());
    request.argv.push_back(Path("model.txt").string());
    request.log_dir = logs_.path;
    request.log_name = "meshtool";
    test_support::Child tool = test_support::Launch(request);
    const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(1));
    EXPECT_EQ(exit.code, 1) << test_support::Describe(exit);
    EXPECT_EQ(meshtool_test::ReadText(tool.stderr_path),
              "meshtool: cannot write the output: No space left on device\n");
    EXPECT_EQ(ReadBytes(Path("model.txt")).size(), 292u);
    EXPECT_EQ(EntriesOf(dir_), (std::vector<std::string>{"m.obj", "model.txt"}));
}

// ---- an import whose OUT is its IN ------------------------------------------------------------------

struct SameFileCase {
    const char* name;
    // Makes OUT in the folder as a name for IN and returns it.
    fs::path (*make)(const fs::path& dir, const fs::path& in);
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class ImportOutIsIn : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(ImportOutIsIn, IsRefusedWithOneLineAndTheSourceUnchanged) {
    const std::vector<std::string> args = ImportArguments(dir_);
    const fs::path in = args.back();
    const std::vector<std::uint8_t> source = ReadBytes(in);
    const fs::path out = GetParam().make(dir_, in);
    const std::vector<std::string> entries = EntriesOf(dir_);
    const ToolResult result = RunTool({"import", in.string(), out.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_EQ(result.err, "meshtool: cannot write '" + out.string() + "': it is the same file as the input '" +
                              in.string() + "'\n");
    EXPECT_EQ(ReadBytes(in), source);
    EXPECT_EQ(EntriesOf(dir_), entries);
}

INSTANTIATE_TEST_SUITE_P(Names, ImportOutIsIn,
                         ::testing::Values(SameFileCase{"same_name",
                                                        [](const fs::path&, const fs::path& in) { return in; }},
                                           SameFileCase{"hard_link",
                                                        [](const fs::path& dir, const fs::path& in) {
                                                            fs::create_hard_link(in, dir / "OUT");
                                                            return dir / "OUT";
                                                        }},
                                           SameFileCase{"symbolic_link",
                                                        [](const fs::path& dir, const fs::path& in) {
                                                            fs::create_symlink(in.filename(), dir / "OUT");
                                                            return dir / "OUT";
                                                        }}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- interrupted writes -------------------------------------------------------------------------

struct Interruption {
    const char* name;
    int signal_number;
    // Writes what the command reads into `dir` and returns its arguments, OUT still to come: a
    // write that takes a while.
    std::vector<std::string> (*arguments)(const fs::path& dir);
};

void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> LargeMake(const fs::path&) {
    return {"make", "sphere", "--segments", "1024", "--rings", "1024"};
}

std::vector<std::string> LargeImport(const fs::path& dir) {
    meshtool_test::WriteLargeObj(dir / "large.obj", 400000);
    return {"import", (dir / "large.obj").string()};
}

// Leaves the limit on core files at 0 while it lives, for the children started meanwhile: a
// SIGQUIT then leaves no core file behind.
class NoCoreFiles {
public:
    NoCoreFiles() {
        getrlimit(RLIMIT_CORE, &previous_);
        const rlimit none{0, previous_.rlim_max};
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &previous_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit previous_{};
};

class InterruptedWrite : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<Interruption> {};

// True when `pid` holds a file of `dir` open: the temporary file, named or not, as no command here
// keeps its input or OUT open.
bool WritesInto(pid_t pid, const fs::path& dir) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path file = fs::read_symlink(fd.path(), error);
        if (!error && file.parent_path() == dir) return true;
    }
    return false;
}

// The signal is sent as soon as the command holds its temporary file. Should the write have
// finished first, the run is repeated.
TEST_P(InterruptedWrite, LeavesNoTemporaryFileAndTheOldOut) {
    const int signal_number = GetParam().signal_number;
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) GTEST_SKIP() << "the signal is ignored in this process and its children";
    const NoCoreFiles no_core_files;
    const std::vector<std::uint8_t> old{4, 3, 2, 1};
    std::vector<std::string> args = GetParam().arguments(dir_);
    args.push_back(Path("OUT").string());
    for (int attempt = 0; attempt < 3; ++attempt) {
        WriteBytes(Path("OUT"), old);
        const std::vector<std::string> entries = EntriesOf(dir_);
        test_support::LaunchRequest request;
        request.argv = {MESHTOOL_EXE};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        test_support::Child tool = test_support::Launch(request);
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!seen && test_support::IsRunning(tool) && std::chrono::steady_clock::now() < deadline) {
            seen = WritesInto(tool.pid, dir_);
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (seen) kill(tool.pid, signal_number);
        const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(1));
        ASSERT_TRUE(seen) << "no temporary file was seen; " << test_support::Describe(exit);
        EXPECT_EQ(exit.signal, signal_number) << test_support::Describe(exit);
        EXPECT_EQ(EntriesOf(dir_), entries);
        if (ReadBytes(Path("OUT")) != old) continue;  // the rename came before the signal
        return;
    }
    ADD_FAILURE() << "the write always finished before the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWrite,
                         ::testing::Values(Interruption{"make_TERM", SIGTERM, LargeMake},
                                           Interruption{"make_INT", SIGINT, LargeMake},
                                           Interruption{"make_KILL", SIGKILL, LargeMake},
                                           Interruption{"import_KILL", SIGKILL, LargeImport},
                                           Interruption{"import_INT", SIGINT, LargeImport},
                                           Interruption{"import_TERM", SIGTERM, LargeImport},
                                           Interruption{"import_HUP", SIGHUP, LargeImport},
                                           Interruption{"import_QUIT", SIGQUIT, LargeImport}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the file-size limit ---------------------------------------------------------------------------

class FileSizeLimit : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<Interruption> {};

// Under bash's `ulimit -f 100` (blocks of 1024 bytes) a write of more than 100 KiB fails with one line that says so, OUT stays
// as it was and nothing is left beside it.
TEST_P(FileSizeLimit, IsNamedAndLeavesNothingBehind) {
    const std::vector<std::uint8_t> old{4, 3, 2, 1};
    WriteBytes(Path("OUT"), old);
    std::vector<std::string> args = GetParam().arguments(dir_);
    args.push_back(Path("OUT").string());
    const std::vector<std::string> entries = EntriesOf(dir_);
    test_support::LaunchRequest request;
    request.argv = {"/bin/bash", "-c", "ulimit -f 100 && exec \"$0\" \"$@\"", MESHTOOL_EXE};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.log_dir = logs_.path;
    request.log_name = "meshtool";
    test_support::Child tool = test_support::Launch(request);
    const test_support::ExitResult exit = test_support::WaitForExit(tool, std::chrono::minutes(1));
    EXPECT_EQ(exit.code, 1) << test_support::Describe(exit);
    EXPECT_EQ(meshtool_test::ReadText(tool.stderr_path),
              "meshtool: cannot write '" + Path("OUT").string() +
                  "': it would be larger than the file-size limit of 102400 bytes (ulimit -f)\n");
    EXPECT_EQ(ReadBytes(Path("OUT")), old);
    EXPECT_EQ(EntriesOf(dir_), entries);
}

INSTANTIATE_TEST_SUITE_P(Writers, FileSizeLimit,
                         ::testing::Values(Interruption{"make", 0, LargeMake}, Interruption{"import", 0, LargeImport}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the reading child and its parent -----------------------------------------------------------

// The first child of `parent` that shows in /proc, or 0.
pid_t ChildOf(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// Where in the kernel `pid` sleeps ("wait_for_partner": opening a FIFO no one writes), or "".
std::string WaitsIn(pid_t pid) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    wchan >> where;
    return where;
}

// Reaps `pid` (a child of this process) within `limit`; false when it still runs then.
bool ReapWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// An import killed outright leaves no reader behind, though the time limit is far off and the
// reader would wait for ever for its material file (a FIFO no one writes): this process stands in
// for init, so the orphaned reader becomes its child and can be reaped here.
TEST_F(Writers, TheReaderDiesWithAnImportKilledOutright) {
    ASSERT_EQ(mkfifo(Path("hang.mtl").c_str(), 0600), 0);
    std::ofstream(Path("m.obj")) << "mtllib hang.mtl\n" << kTetrahedron;
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test_support::LaunchRequest request;
    request.argv = {MESHTOOL_EXE, "import", Path("m.obj").string(), Path("OUT").string()};
    test_support::Child tool = test_support::Launch(request);
    pid_t reader = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Killed once the reader waits for the FIFO: it has told the import how far it is by then, so
    // nothing but its parent's end can end it.
    bool waiting = false;
    while (!waiting && test_support::IsRunning(tool) && std::chrono::steady_clock::now() < deadline) {
        if (reader == 0) reader = ChildOf(tool.pid);
        waiting = reader != 0 && WaitsIn(reader) == "wait_for_partner";
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(tool.pid, SIGKILL);
    test_support::WaitForExit(tool, std::chrono::minutes(1));
    bool reaped = false;
    if (reader != 0) {
        reaped = ReapWithin(reader, std::chrono::seconds(20));
        if (!reaped) kill(reader, SIGKILL);
        if (!reaped) waitpid(reader, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(waiting) << "the reader was never seen waiting for its material file";
    EXPECT_TRUE(reaped) << "the reader outlived the import";
}

}  // namespace
