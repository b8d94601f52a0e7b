// The atomic writer: what OUT may be, the file's owner and mode, its steps and their order, long
// names, and nothing left behind by a failure or a signal.
#include "tools/meshtool/support/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/test_support.h"

namespace {

using meshtool_test::ReadBytes;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

using meshtool::AtomicStep;

// The steps the hook saw, and those it refuses.
std::vector<AtomicStep> g_steps;
// RecordStep answers false for these steps, which makes the writer treat them as failed.
std::vector<AtomicStep> g_refused;

// The step is noted before the answer is given, so a refused step appears in g_steps as well. The
// expected lists below count on this.
bool RecordStep(AtomicStep step) {
    g_steps.push_back(step);
    return std::find(g_refused.begin(), g_refused.end(), step) == g_refused.end();
}

// Refuses one step and records nothing, which sends the writer to a temporary file that has a
// name.
bool NoUnnamedFiles(AtomicStep step) { return step != AtomicStep::create_unnamed; }

class AtomicFile : public meshtool_test::ScratchDir {
protected:
    // The hook and both lists outlive a test, so they are reset here; otherwise a refusal would
    // leak into the next test in the process. A destructor also runs when an ASSERT has left the
    // test early.
    ~AtomicFile() override {
        meshtool::SetAtomicStepHook(nullptr);
        g_steps.clear();
        g_refused.clear();
    }
};

TEST_F(AtomicFile, AtomicWriteReplacesTheTargetAndLeavesNoTemporaryFile) {
    // The old content is longer than the new, so a write in place that forgot to truncate would
    // leave a tail and fail the comparison.
    WriteBytes(Path("out"), std::vector<std::uint8_t>(500, 7));
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    meshtool::WriteFileAtomically(Path("out"), bytes);
    EXPECT_EQ(ReadBytes(Path("out")), bytes);
    EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{"out"});
}

TEST_F(AtomicFile, FailedAtomicWriteLeavesNothingBehind) {
    // The first failure has a directory in the way, the second has no folder to write in.
    fs::create_directory(Path("target"));
    EXPECT_THROW(meshtool::WriteFileAtomically(Path("target"), std::vector<std::uint8_t>{1}), std::runtime_error);
    EXPECT_THROW(meshtool::WriteFileAtomically(Path("no-such-dir") / "out", std::vector<std::uint8_t>{1}),
                 std::runtime_error);
    // Neither a temporary file nor the missing folder may have been created.
    EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{"target"});
    EXPECT_TRUE(fs::is_empty(Path("target")));
}

// An ASSERT that fails in here returns from this helper only; the calling lambda carries on.
void MakeSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array. The strict comparison leaves room for the terminating null that
    // strcpy adds.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding is what creates the socket's node in the folder. Closing the descriptor does not
    // remove it, so the node is there for the test to find.
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
}

struct RefusedCase {
    const char* name;
    // Makes OUT in the folder and returns its path; an empty one when it cannot be made here.
    std::function<fs::path(const fs::path& dir)> make;
    // Follows the path in the message and is compared exactly.
    const char* reason;  // the end of the one line
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// Deriving from AtomicFile brings the scratch folder and the reset of the step hook.
class AtomicFileRefuses : public AtomicFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AtomicFileRefuses, AnOutThatIsNoRegularFileAndLeavesItAsItWas) {
    const fs::path out = GetParam().make(dir_);
    if (out.empty()) GTEST_SKIP() << "only root can make a device node";
    struct stat before {};
    // lstat keeps to the link itself, so the cases with links check that the link is the same one
    // afterwards.
    ASSERT_EQ(lstat(out.c_str(), &before), 0);
    try {
        meshtool::CheckOutputFile(out);
        // This records a failure and throws nothing, so the catch below cannot hide it.
        ADD_FAILURE() << "accepted " << out;
    } catch (const std::runtime_error& error) {
        // The message carries no program name; the command puts "meshtool: " in front when it
        // prints one.
        EXPECT_EQ(std::string(error.what()), "cannot write '" + out.string() + "': " + GetParam().reason);
    }
    // The write must refuse on its own as well, whether or not its caller has checked OUT first.
    EXPECT_THROW(meshtool::WriteFileAtomically(out, std::vector<std::uint8_t>{1, 2}), std::runtime_error);
    struct stat after {};
    ASSERT_EQ(lstat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // For a device node these are its device numbers, which could change while the mode stays
    // equal.
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// For a link, the reason quotes the target as stored in the link and then says what kind of file
// it leads to.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AtomicFileRefuses,
    ::testing::Values(
        RefusedCase{"fifo",
                    [](const fs::path& dir) {
                        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which
                        // does not compile in a lambda that returns a path.
                        EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
                        return dir / "fifo";
                    },
                    "it is a FIFO, not a regular file"},
        RefusedCase{"socket",
                    [](const fs::path& dir) {
                        MakeSocket(dir / "sock");
                        return dir / "sock";
                    },
                    "it is a socket, not a regular file"},
        // A node of the null device's kind and numbers, so a fault replaces no device of the system.
        RefusedCase{"character_device",
                    [](const fs::path& dir) {
                        // mknod for a device needs privileges. The empty path tells the test to
                        // skip the case instead of failing it.
                        if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return fs::path();
                        return dir / "null";
                    },
                    "it is a character device, not a regular file"},
        RefusedCase{"directory",
                    [](const fs::path& dir) {
                        fs::create_directory(dir / "folder");
                        return dir / "folder";
                    },
                    "it is a directory"},
        RefusedCase{"link_to_a_device",
                    [](const fs::path& dir) {
                        fs::create_symlink("/dev/null", dir / "null");
                        return dir / "null";
                    },
                    "it is a link to '/dev/null', a character device, not a regular file"},
        RefusedCase{"link_to_a_fifo",
                    [](const fs::path& dir) {
                        EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
                        // The target is relative, so it is looked up in the link's own folder.
                        fs::create_symlink("fifo", dir / "link");
                        return dir / "link";
                    },
                    "it is a link to 'fifo', a FIFO, not a regular file"},
        RefusedCase{"dangling_link",
                    [](const fs::path& dir) {
                        fs::create_symlink("nowhere", dir / "link");
                        return dir / "link";
                    },
                    "it is a link to 'nowhere', which does not exist"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AtomicFile, WritesThroughALinkToARegularFileAndKeepsTheLink) {
    fs::create_directory(Path("models"));
    WriteBytes(Path("models") / "real.txt", {9, 9, 9, 9});
    fs::create_symlink("models/real.txt", Path("link.txt"));
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // The result says where the bytes really went, and the note for the user is built from it.
    const meshtool::OutputFile out = meshtool::WriteFileAtomically(Path("link.txt"), bytes);
    EXPECT_TRUE(out.through_link);
    // canonical resolves links in the scratch folder's own path too, so both sides are fully
    // resolved.
    EXPECT_EQ(out.target, fs::canonical(Path("models") / "real.txt"));
    EXPECT_EQ(meshtool::ThroughLinkNote(out),
              "written through the link '" + Path("link.txt").string() + "' to '" + out.target.string() + "'");
    EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
    // The link must keep its text exactly; one made anew with an absolute target would still lead
    // to the file but fail here.
    EXPECT_EQ(fs::read_symlink(Path("link.txt")), "models/real.txt");
    EXPECT_EQ(ReadBytes(Path("models") / "real.txt"), bytes);
    // A temporary file forgotten beside the real file would show here, not in the link's folder.
    EXPECT_EQ(meshtool_test::EntriesOf(Path("models")), std::vector<std::string>{"real.txt"});
}

struct SameFileCase {
    const char* name;
    // Receives the input's path and returns the path to use as OUT, creating a file or link there
    // where the case needs one.
    std::function<fs::path(const fs::path& in)> make_out;
    bool same;
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileInput : public AtomicFile, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(AtomicFileInput, IsRefusedAsOutWhateverItsName) {
    WriteBytes(Path("model.obj"), {1, 2, 3});
    const fs::path out = GetParam().make_out(Path("model.obj"));
    // The check of OUT passes in each case, even for a file that does not exist yet. Being the
    // input is a separate question, put to CheckNotInput with this result.
    const meshtool::OutputFile checked = meshtool::CheckOutputFile(out);
    if (GetParam().same) {
        try {
            meshtool::CheckNotInput(checked, Path("model.obj"));
            ADD_FAILURE() << out << " was taken for another file";
        } catch (const std::runtime_error& error) {
            // Both paths are quoted as the caller gave them, so the user recognises the name even
            // when it is a link.
            EXPECT_EQ(std::string(error.what()), "cannot write '" + out.string() +
                                                     "': it is the same file as the input '" +
                                                     Path("model.obj").string() + "'");
        }
    } else {
        EXPECT_NO_THROW(meshtool::CheckNotInput(checked, Path("model.obj")));
    }
    // Checking must not touch the input, whether OUT was refused or accepted.
    EXPECT_EQ(ReadBytes(Path("model.obj")), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Comparing names cannot settle these cases. A hard link is a second name with no link to follow,
// so the files' identity has to be compared, while a copy has equal bytes and is another file. For
// a new file there is nothing to compare with, and that must not count as an error.
INSTANTIATE_TEST_SUITE_P(Names, AtomicFileInput,
                         ::testing::Values(SameFileCase{"same_name", [](const fs::path& in) { return in; }, true},
                                           SameFileCase{"another_spelling",
                                                        [](const fs::path& in) {
                                                            // The path differs by a "." component yet leads to
                                                            // the same file.
                                                            return in.parent_path() / "." / in.filename();
                                                        },
                                                        true},
                                           SameFileCase{"hard_link",
                                                        [](const fs::path& in) {
                                                            fs::create_hard_link(in, in.parent_path() / "hard");
                                                            return in.parent_path() / "hard";
                                                        },
                                                        true},
                                           SameFileCase{"symbolic_link",
                                                        [](const fs::path& in) {
                                                            fs::create_symlink(in, in.parent_path() / "soft");
                                                            return in.parent_path() / "soft";
                                                        },
                                                        true},
                                           SameFileCase{"copy",
                                                        [](const fs::path& in) {
                                                            fs::copy_file(in, in.parent_path() / "copy");
                                                            return in.parent_path() / "copy";
                                                        },
                                                        false},
                                           SameFileCase{"new_file",
                                                        [](const fs::path& in) { return in.parent_path() / "new"; },
                                                        false}),
                         [](const auto& test) { return std::string(test.param.name); });

struct ModeCase {
    const char* name;
    // A plain int, so that -1 can stand beside the octal modes.
    int old_mode;  // -1: OUT does not exist yet
    mode_t umask_bits;
    int mode;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileMode : public AtomicFile, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AtomicFileMode, IsTheOldFilesOrWhatTheUmaskGives) {
    const ModeCase& c = GetParam();
    if (c.old_mode >= 0) {
        WriteBytes(Path("out"), {5});
        // Set explicitly, because the mode that WriteBytes leaves depends on the umask of the test
        // run.
        fs::permissions(Path("out"), static_cast<fs::perms>(c.old_mode));
    }
    // The umask belongs to the whole process, so it is put back straight after the write.
    const mode_t previous = umask(c.umask_bits);
    meshtool::WriteFileAtomically(Path("out"), std::vector<std::uint8_t>{1});
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(Path("out").c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(c.mode));
}

// A new file gets 0666 less the umask: 027 leaves 0640 and 022 leaves 0644. A replaced file
// ignores the umask: 0755 survives 077, which would have reduced a new file to 0600.
INSTANTIATE_TEST_SUITE_P(Modes, AtomicFileMode,
                         ::testing::Values(ModeCase{"private_file_stays_private", 0600, 022, 0600},
                                           ModeCase{"executable_stays_executable", 0755, 077, 0755},
                                           ModeCase{"new_file_under_umask_027", -1, 027, 0640},
                                           ModeCase{"new_file_under_umask_022", -1, 022, 0644}),
                         [](const auto& test) { return std::string(test.param.name); });

class AtomicFileSignal : public AtomicFile, public ::testing::WithParamInterface<int> {};

// The signal reaches a process stopped with its temporary file written and not yet renamed.
TEST_P(AtomicFileSignal, RemovesTheTemporaryFileKeepsOutAndEndsTheProcessAsTheSignalDoes) {
    const int signal_number = GetParam();
    WriteBytes(Path("out"), {7, 7});
    // The child sends one byte through this pipe once its temporary file is written, so the parent
    // needs no guess at the timing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    // The child leaves only through _exit or the signal. Returning would run the rest of the test,
    // and the fixture's cleanup, a second time.
    if (writer == 0) {
        // SIGQUIT dumps core by default, and a core file could land among the entries counted
        // below.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        try {
            // A temporary file with a name, as where the file system makes no unnamed ones: an
            // unnamed one goes with the process whatever ends it.
            meshtool::SetAtomicStepHook(NoUnnamedFiles);
            meshtool::AtomicFile file(meshtool::CheckOutputFile(Path("out")));
            file.Write(std::vector<std::uint8_t>(1 << 20, 1));
            const char byte = 1;
            // The codes 2 and 3 tell a failed pipe from a failed write when the status is printed.
            if (write(ready[1], &byte, 1) != 1) _exit(2);
            // pause returns after a handled signal, so the loop keeps the process here until the
            // signal really ends it.
            for (;;) pause();
        } catch (...) {
            _exit(3);
        }
    }
    // Without this the parent would hold a write end itself, and the read below would block for
    // ever if the child died early. With it closed, the read returns 0 and the test fails at once.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer ended before its write";
    close(ready[0]);
    // OUT and the named temporary file. Without this check the later one could pass with nothing
    // to clean up.
    EXPECT_EQ(meshtool_test::EntriesOf(dir_).size(), 2u) << "the temporary file is there before the signal";
    ASSERT_EQ(kill(writer, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // Cleaning up and then calling exit is not enough: whoever waits for the process must see that
    // the signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{"out"});
    EXPECT_EQ(ReadBytes(Path("out")), (std::vector<std::uint8_t>{7, 7}));
}

// Where the file system makes unnamed files, a write under way shows nothing in the folder, so
// nothing can be left there by a process killed outright.
TEST_F(AtomicFile, AWriteUnderWayShowsNoNameInTheFolderUnlessUnnamedFilesAreMissing) {
    WriteBytes(Path("out"), {7});
    {
        meshtool::AtomicFile file(meshtool::CheckOutputFile(Path("out")));
        file.Write(std::vector<std::uint8_t>{1, 2});
        // The bytes are written but the new file has no name yet, so a listing shows the old file
        // alone.
        EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{"out"});
        // Until this call OUT keeps its old content; here the new file takes its place.
        file.Commit();
    }
    EXPECT_EQ(ReadBytes(Path("out")), (std::vector<std::uint8_t>{1, 2}));
    meshtool::SetAtomicStepHook(NoUnnamedFiles);
    {
        meshtool::AtomicFile file(meshtool::CheckOutputFile(Path("out")));
        file.Write(std::vector<std::uint8_t>{3});
        const std::vector<std::string> entries = meshtool_test::EntriesOf(dir_);
        ASSERT_EQ(entries.size(), 2u);
        // The list is in name order, and a dot sorts before a letter, so the temporary file comes
        // first.
        EXPECT_TRUE(entries[0].starts_with(".out.tmp")) << entries[0];
        file.Commit();
    }
    EXPECT_EQ(ReadBytes(Path("out")), (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{"out"});
}

// Root's write onto a user's file leaves it the user's, so the user's programs still open it.
TEST_F(AtomicFile, KeepsTheOldFilesOwnerAndGroupWhereTheWriterMay) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    WriteBytes(Path("out"), {5});
    // The owner is changed away from root, so a new file merely left with its creator's ids would
    // fail the checks below.
    ASSERT_EQ(chown(Path("out").c_str(), 65534, 65534), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(Path("out").c_str(), 0664), 0);
    meshtool::WriteFileAtomically(Path("out"), std::vector<std::uint8_t>{1});
    struct stat status {};
    ASSERT_EQ(stat(Path("out").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    // The mode must survive together with the change of owner.
    EXPECT_EQ(status.st_mode & 07777, 0664u);
}

struct StepsCase {
    const char* name;
    bool replaces;     // OUT exists (mode 0640) before the write
    bool no_unnamed;   // the file system makes no unnamed files
    // The full sequence expected; an extra, missing or swapped step fails the comparison.
    std::vector<AtomicStep> steps;
};

void PrintTo(const StepsCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileSteps : public AtomicFile, public ::testing::WithParamInterface<StepsCase> {};

// The file reaches the disk before the rename makes it the target, and the folder after.
TEST_P(AtomicFileSteps, AreTakenInOrderTheFileFlushedBeforeItsRename) {
    if (GetParam().replaces) {
        WriteBytes(Path("out"), {5});
        // An existing file is what brings in the keep_mode step; a new one has no mode to keep.
        fs::permissions(Path("out"), static_cast<fs::perms>(0640));
    }
    if (GetParam().no_unnamed) g_refused = {AtomicStep::create_unnamed};
    // Set after the refusals, so the hook sees the write from its first step.
    meshtool::SetAtomicStepHook(RecordStep);
    meshtool::WriteFileAtomically(Path("out"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(g_steps, GetParam().steps);
    EXPECT_EQ(ReadBytes(Path("out")), std::vector<std::uint8_t>{1});
}

// An unnamed file must be linked to a name before it can be renamed over OUT; a named one needs no
// link step. In the last case create_unnamed is listed although refused, because the hook records
// a step before it answers. The mode is set before the flush.
INSTANTIATE_TEST_SUITE_P(
    Writes, AtomicFileSteps,
    ::testing::Values(StepsCase{"new_file",
                                false,
                                false,
                                {AtomicStep::create_unnamed, AtomicStep::flush, AtomicStep::link, AtomicStep::rename,
                                 AtomicStep::flush_folder}},
                      StepsCase{"replaced_file",
                                true,
                                false,
                                {AtomicStep::create_unnamed, AtomicStep::keep_mode, AtomicStep::flush,
                                 AtomicStep::link, AtomicStep::rename, AtomicStep::flush_folder}},
                      StepsCase{"without_unnamed_files",
                                true,
                                true,
                                {AtomicStep::create_unnamed, AtomicStep::create_named, AtomicStep::keep_mode,
                                 AtomicStep::flush, AtomicStep::rename, AtomicStep::flush_folder}}),
    [](const auto& test) { return std::string(test.param.name); });

struct FailedStepCase {
    const char* name;
    // Refusing create_unnamed alone is no failure, as the writer falls back to a named file. The
    // case for a failed creation has to refuse both.
    std::vector<AtomicStep> refused;
    const char* reason;
};

void PrintTo(const FailedStepCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileFailedStep : public AtomicFile, public ::testing::WithParamInterface<FailedStepCase> {};

TEST_P(AtomicFileFailedStep, LeavesOutAsItWasAndNothingBeside) {
    WriteBytes(Path("out"), {7, 7});
    // OUT exists, so the writer reaches keep_mode and that step can be refused as well.
    fs::permissions(Path("out"), static_cast<fs::perms>(0640));
    g_refused = GetParam().refused;
    meshtool::SetAtomicStepHook(RecordStep);
    try {
        meshtool::WriteFileAtomically(Path("out"), std::vector<std::uint8_t>{1});
        ADD_FAILURE() << "the write succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + Path("out").string() + "': " + GetParam().reason);
    }
    EXPECT_EQ(ReadBytes(Path("out")), (std::vector<std::uint8_t>{7, 7}));
    // After a refused rename the temporary file already has a name in the folder, so the writer
    // has to remove it itself.
    EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{"out"});
}

// A refused step is reported as an input/output error, with a few words in front for creation and
// mode. flush_folder has no case here: it comes after the rename, when OUT already holds the new
// bytes. The two named cases repeat flush and rename with a temporary file that has a name from
// the start.
INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicFileFailedStep,
    ::testing::Values(
        FailedStepCase{"create",
                       {AtomicStep::create_unnamed, AtomicStep::create_named},
                       "cannot create a file in its folder: Input/output error"},
        FailedStepCase{"keep_mode", {AtomicStep::keep_mode}, "cannot keep its mode: Input/output error"},
        FailedStepCase{"flush", {AtomicStep::flush}, "Input/output error"},
        FailedStepCase{"link", {AtomicStep::link}, "Input/output error"},
        FailedStepCase{"rename", {AtomicStep::rename}, "Input/output error"},
        FailedStepCase{"named_flush", {AtomicStep::create_unnamed, AtomicStep::flush}, "Input/output error"},
        FailedStepCase{"named_rename", {AtomicStep::create_unnamed, AtomicStep::rename}, "Input/output error"}),
    [](const auto& test) { return std::string(test.param.name); });

class AtomicFileLongName : public AtomicFile, public ::testing::WithParamInterface<std::size_t> {};

// The temporary file's name is longer than the target's; it is cut to fit the file system's limit.
TEST_P(AtomicFileLongName, IsWritten) {
    const std::string name(GetParam(), 'm');
    for (const bool no_unnamed : {false, true}) {
        SCOPED_TRACE(no_unnamed ? "named temporary file" : "unnamed temporary file");
        // A null hook lets the steps run unhindered, so the first round uses whatever the file
        // system offers.
        meshtool::SetAtomicStepHook(no_unnamed ? NoUnnamedFiles : nullptr);
        // The last byte differs between the rounds; otherwise the second could pass on the file
        // that the first left behind.
        const std::vector<std::uint8_t> bytes{1, 2, no_unnamed ? std::uint8_t{3} : std::uint8_t{4}};
        EXPECT_NO_THROW(meshtool::WriteFileAtomically(Path(name), bytes));
        EXPECT_EQ(ReadBytes(Path(name)), bytes);
        EXPECT_EQ(meshtool_test::EntriesOf(dir_), std::vector<std::string>{name});
    }
}

// The dot, ".tmp" and eight hex digits add 13 bytes. 242 is thus the longest name that fits whole
// in 255, 243 the first that is cut, and 255 the longest the file system takes.
INSTANTIATE_TEST_SUITE_P(Lengths, AtomicFileLongName, ::testing::Values(242, 243, 255),
                         [](const auto& test) { return std::to_string(test.param) + "_bytes"; });

struct TemporaryNameCase {
    const char* name;
    std::string target;
    // The limit in bytes, not characters, for the whole temporary name.
    std::size_t name_max;
    std::string temporary;
};

void PrintTo(const TemporaryNameCase& c, std::ostream* out) { *out << c.name; }

class TemporaryFileName : public ::testing::TestWithParam<TemporaryNameCase> {};

TEST_P(TemporaryFileName, FitsTheLimitAndCutsTheTargetsNameAtACharacter) {
    // The number is given by the test, so the name is predictable. It is written as eight hex
    // digits, with its leading zero kept.
    EXPECT_EQ(meshtool::TemporaryFileName(GetParam().target, GetParam().name_max, 0x0123abcd), GetParam().temporary);
}

// With a limit of 18, the 13 added bytes leave 5 for the target's name. Four letters fit, but the
// fifth byte would be half of the two-byte character, so it is dropped and the result is 17 bytes
// long.
INSTANTIATE_TEST_SUITE_P(
    Names, TemporaryFileName,
    ::testing::Values(TemporaryNameCase{"short", "model.txt", 255, ".model.txt.tmp0123abcd"},
                      TemporaryNameCase{"just_fits", std::string(242, 'm'), 255,
                                        "." + std::string(242, 'm') + ".tmp0123abcd"},
                      TemporaryNameCase{"cut", std::string(255, 'm'), 255, "." + std::string(242, 'm') + ".tmp0123abcd"},
                      // "é" is two bytes; the one that would not fit whole is left out.
                      TemporaryNameCase{"cut_before_a_character", "abcd\xc3\xa9", 18, ".abcd.tmp0123abcd"}),
    [](const auto& test) { return std::string(test.param.name); });

// Each of these ends a process by default and can be caught, which gives the writer its chance to
// remove the file. SIGKILL cannot be caught, so it has no place here.
INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
