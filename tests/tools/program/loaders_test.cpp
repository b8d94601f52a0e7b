// The program's own loaders run on files in a child process: what each file makes the program do.
#include "tools/meshtool/program/loaders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <bit>
#include <limits>
#include <thread>

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "runtime/run_error.h"
#include "tests/tools/test_support.h"

namespace {

using meshtool::Outcome;
using meshtool::ProgramRun;
using meshtool_test::MeshImage;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

// Clears just the three write bits and leaves the rest of the mode as it was, so the file can
// still be read.
void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

struct OutcomeCase {
    const char* name;
    // The whole content of the file, count included.
    std::vector<std::uint8_t> bytes;
    bool read_only;
    Outcome outcome;
    std::int32_t run_error;  // for Outcome::fatal_error
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ProgramOutcome : public meshtool_test::ScratchDir, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ProgramOutcome, IsWhatTheProgramsLoaderDoesWithTheFile) {
    const OutcomeCase& c = GetParam();
    WriteBytes(Path("m"), c.bytes);
    // The write permission goes only after the bytes are in, as writing them needs it.
    if (c.read_only) MakeReadOnly(Path("m"));
    // The loader's run and a plain reading of the same file are both needed: OutcomeOf judges from
    // the two together.
    const meshtool::MeshLoad load = meshtool::LoadMeshAsProgram(Path("m"));
    const meshtool::MeshFile file = meshtool::ReadMeshFile(Path("m"));
    EXPECT_EQ(meshtool::OutcomeOf(load, file), c.outcome) << load.run.messages;
    // The fatal cases differ only in this number, which tells a short read from a failed
    // allocation. The other cases carry 0 there, and it is not compared.
    if (c.outcome == Outcome::fatal_error) {
        EXPECT_EQ(load.run.run_error, c.run_error);
    }
}

// One triangle more makes 4294967328 bytes, which in 32 bits wraps round to 32.
constexpr std::int32_t kLargest = 59652323;  // 59652323 * 72 is the last product below 2^32

// MeshImage takes the count and the number of payload bytes. The first count past 2 GiB is
// 2147483648 / 72, rounded down to 29826161, plus 1: its block is 2147483664 bytes, 16 over. A
// count of 1000 asks for just 72000 bytes, so the block is obtained and the missing payload is
// left as zeros.
INSTANTIATE_TEST_SUITE_P(
    Files, ProgramOutcome,
    ::testing::Values(
        OutcomeCase{"empty_file", {}, false, Outcome::fatal_error, kRunErrorShortRead},
        OutcomeCase{"three_bytes", {1, 0, 0}, false, Outcome::fatal_error, kRunErrorShortRead},
        OutcomeCase{"read_only_before_short", {1, 0, 0}, true, Outcome::cannot_open, 0},
        OutcomeCase{"read_only", MeshImage(1, 72), true, Outcome::cannot_open, 0},
        OutcomeCase{"minus_one", MeshImage(-1, 72), false, Outcome::refused_negative, 0},
        OutcomeCase{"most_negative", MeshImage(std::numeric_limits<std::int32_t>::min(), 0), false,
                    Outcome::refused_negative, 0},
        // A block of 2 GiB or more never fits in the 32-bit program's address space.
        OutcomeCase{"largest_count", MeshImage(kLargest, 0), false, Outcome::fatal_error, kRunErrorOutOfMemory},
        OutcomeCase{"first_count_beyond_the_address_space", MeshImage(0x80000000 / 72 + 1, 0), false,
                    Outcome::fatal_error, kRunErrorOutOfMemory},
        OutcomeCase{"payload_overflows", MeshImage(kLargest + 1, 0), false, Outcome::refused_too_large, 0},
        OutcomeCase{"zero", MeshImage(0, 0), false, Outcome::empty, 0},
        OutcomeCase{"zero_with_trailing_bytes", MeshImage(0, 96), false, Outcome::empty, 0},
        OutcomeCase{"count_far_beyond_the_payload", MeshImage(1000, 0), false, Outcome::zero_filled, 0},
        OutcomeCase{"one_byte_short", MeshImage(2, 2 * 72 - 1), false, Outcome::zero_filled, 0},
        OutcomeCase{"exact", MeshImage(2, 2 * 72), false, Outcome::drawn, 0},
        OutcomeCase{"one_byte_over", MeshImage(2, 2 * 72 + 1), false, Outcome::trailing_ignored, 0}),
    [](const auto& test) { return std::string(test.param.name); });

class ProgramCode : public meshtool_test::ScratchDir {};

TEST_F(ProgramCode, RunsInAPrivateFolderWhereDataLinksToTheFile) {
    // The space in the name checks that the path is passed on whole, and differs from the name the
    // code opens.
    WriteBytes(Path("my ramp.txt"), {'4', '2'});
    const fs::path before = fs::current_path();
    const ProgramRun run = meshtool::RunProgramCode(
        Path("my ramp.txt"), "shader.txt",
        [] {
            // This runs in the child, so changes to the test's own variables would be lost; what
            // it learns travels back in the returned bytes. They are the file's content, two bytes
            // here, followed by the child's current folder.
            const std::string here = fs::current_path().string();
            std::vector<std::uint8_t> bytes = meshtool_test::ReadBytes("Data/shader.txt");
            bytes.insert(bytes.end(), here.begin(), here.end());
            return bytes;
        },
        std::chrono::seconds(10));
    ASSERT_EQ(run.ending, ProgramRun::Ending::returned) << run.messages;
    const std::string result(run.result.begin(), run.result.end());
    EXPECT_EQ(result.substr(0, 2), "42");
    const fs::path folder = result.substr(2);
    // The child worked elsewhere, and the matching check below shows that the test process did not
    // change folder with it.
    EXPECT_NE(folder, before);
    EXPECT_FALSE(fs::exists(folder)) << "the private folder is removed after the run";
    EXPECT_EQ(fs::current_path(), before);
    // Removing the private folder took the link away, not the file behind it.
    EXPECT_TRUE(fs::exists(Path("my ramp.txt")));
}

TEST_F(ProgramCode, FatalRunErrorCrashAndHangEndOnlyTheChild) {
    WriteBytes(Path("f"), {});
    // The lambda has no return statement, so its return type is spelled out; otherwise it would be
    // void and not fit the call.
    const ProgramRun fatal = meshtool::RunProgramCode(
        Path("f"), "model.txt", []() -> std::vector<std::uint8_t> { RaiseRunError(5); }, std::chrono::seconds(10));
    EXPECT_EQ(fatal.ending, ProgramRun::Ending::run_error);
    EXPECT_EQ(fatal.run_error, 5);
    EXPECT_NE(fatal.messages.find("Error!"), std::string::npos) << fatal.messages;
    // The description is given the same time limit as the run.
    EXPECT_EQ(meshtool::DescribeEnding(fatal, std::chrono::seconds(10)),
              "stops with the fatal error box \"RunError #5 at ...\" and exit code 4");

    const ProgramRun crash = meshtool::RunProgramCode(
        Path("f"), "model.txt",
        []() -> std::vector<std::uint8_t> {
            // SIGKILL cannot be caught, so the child gets no chance to report, and the parent has
            // to learn of the crash from how the child ended. Run in the test process itself, this
            // would end the tests.
            kill(getpid(), SIGKILL);
            return {};
        },
        std::chrono::seconds(10));
    EXPECT_EQ(crash.ending, ProgramRun::Ending::crashed);
    EXPECT_EQ(crash.signal, SIGKILL);

    const auto start = std::chrono::steady_clock::now();
    const ProgramRun hang = meshtool::RunProgramCode(
        Path("f"), "model.txt",
        []() -> std::vector<std::uint8_t> {
            // The sleep is a hundred times the limit of 300 ms. Returning in under 10 seconds
            // shows that the child was stopped and not waited for.
            std::this_thread::sleep_for(std::chrono::seconds(30));
            return {};
        },
        std::chrono::milliseconds(300));
    EXPECT_EQ(hang.ending, ProgramRun::Ending::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ProgramCode, RampLoaderReportsTheEntriesItWrote) {
    // Three lines: 0.5, x and 2. The line that is no number still takes an entry, which reads 0,
    // so the 2 lands at index 2 and not 1.
    WriteBytes(Path("r"), {'0', '.', '5', '\r', '\n', 'x', '\r', '\n', '2', '\r', '\n'});
    const meshtool::RampLoad load = meshtool::LoadShadeRampAsProgram(Path("r"));
    ASSERT_EQ(load.run.ending, ProgramRun::Ending::returned) << load.run.messages;
    EXPECT_TRUE(load.opened);
    ASSERT_EQ(load.EntriesWritten(), 3);
    EXPECT_EQ(load.entries[0], 0.5f);
    EXPECT_EQ(load.entries[1], 0.0f);
    EXPECT_EQ(load.entries[2], 2.0f);
    // The entry after the last line was not written.
    EXPECT_FALSE(load.entries[3]);

    fs::create_directory(Path("folder"));
    const meshtool::RampLoad folder = meshtool::LoadShadeRampAsProgram(Path("folder"));
    // A folder is no fatal error to the loader: it returns normally and says that nothing was
    // opened.
    EXPECT_EQ(folder.run.ending, ProgramRun::Ending::returned);
    EXPECT_FALSE(folder.opened);
}

}  // namespace
