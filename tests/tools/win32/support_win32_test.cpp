// meshtool's child process and atomic file on Windows: messages, crashes, the limits, the
// temporary file a child fills, the refusals and a name outside the ANSI code page.
#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/meshtool/support/atomic_file.h"
#include "tools/meshtool/support/child_process.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child runs its parent's command line, this test included, up to the call it works for: what a
// test does before that call must do nothing the parent then relies on (such as clearing a folder).
bool IsChild() { return GetEnvironmentVariableW(L"MESHTOOL_CHILD", nullptr, 0) != 0; }

// A folder of the test's own, made anew by the parent; the child finds it by the same name.
fs::path Folder() {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // Parent and child arrive at the same name because both run the same test. The suite's name is
    // not part of it, so two tests that use Folder must not share a test name.
    const fs::path folder = fs::temp_directory_path() / (std::string("meshtool_win32_") + test->name());
    if (!IsChild()) {
        // Clearing first keeps leftovers of an earlier run out of the tests that count the
        // folder's entries. A child that did the same would delete files its parent still needs.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    return folder;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The span points into `text` and owns nothing. A literal passed here becomes a temporary that
// lives to the end of the full expression, long enough for a call but not for a stored span.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ChildOptions Options() {
    ChildOptions options;
    options.time_limit = 20s;
    return options;
}

TEST(ChildProcess, MessagesArriveInOrderAndTheExitCodeIsKept) {
    ChildOptions options = Options();
    std::vector<std::string> got;
    options.on_message = [&](const ChildMessage& message) { got.push_back(message.type + message.payload); };
    const ChildEnding ending = RunInChild(options, [](const ChildChannel& channel) {
        channel.Send('a', std::string_view("first"));
        channel.Send('b', std::string(kMessageLimit, 'x'));
        channel.Send('d', std::string(kMessageLimit + 1, 'x'));
        channel.Send('c', std::string_view(""));
        return 7;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(ending.exit_code, 7);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "afirst");
    EXPECT_EQ(got[1], "b" + std::string(kMessageLimit, 'x'));
    // One byte past the limit is cut there, with a note of the whole length, as on POSIX.
    EXPECT_EQ(got[2], "d" + std::string(kMessageLimit, 'x') + " [cut at 65536 of 65537 bytes]");
    EXPECT_EQ(got[3], "c");
}

// A child's work that starts a child of its own, as show's check of a model does: the inner work
// runs in a grandchild, which comes to it through the outer work, and the outer one hears it.
TEST(ChildProcess, AChildOfAChildRunsItsOwnWork) {
    ChildOptions options = Options();
    std::vector<std::string> got;
    options.on_message = [&](const ChildMessage& message) { got.push_back(message.payload); };
    const ChildEnding ending = RunInChild(options, [](const ChildChannel& channel) {
        ChildOptions inner = Options();
        std::string heard;
        inner.on_message = [&](const ChildMessage& message) { heard = message.payload; };
        const ChildEnding nested = RunInChild(inner, [](const ChildChannel& child) {
            child.Send('i', std::string_view("inner"));
            return 3;
        });
        // The inner message has been handled by the time RunInChild returns, so `heard` is "inner"
        // and the exit code 3, which gives "inner 3". The inner message goes to the inner handler
        // alone, so the outermost parent gets just this one.
        channel.Send('o', heard + " " + std::to_string(nested.exit_code));
        return 5;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(ending.exit_code, 5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "inner 3");
}

TEST(ChildProcess, ACrashIsReportedAsTheSignalPosixGives) {
    const struct {
        const char* name;
        int signal_number;
        void (*crash)();
    } cases[] = {
        {"access violation", SIGSEGV, [] { *static_cast<volatile int*>(nullptr) = 1; }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"illegal instruction", SIGILL, [] { RaiseException(EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, nullptr); }},
    };
    for (const auto& each : cases) {
        // The child of a later case runs the loop from its start and passes the earlier RunInChild
        // calls before it reaches its own, so the cases must come in the same order in both
        // processes.
        const ChildEnding ending = RunInChild(Options(), [&](const ChildChannel&) {
            each.crash();
            return 0;
        });
        EXPECT_EQ(ending.how, ChildEnding::How::signalled) << each.name;
        EXPECT_EQ(ending.signal, each.signal_number) << each.name;
    }
}

TEST(ChildProcess, AHangIsStoppedAtTheTimeLimit) {
    ChildOptions options = Options();
    options.time_limit = 500ms;
    int ticks = 0;
    options.on_tick = [&] { ++ticks; };
    const auto started = std::chrono::steady_clock::now();
    const ChildEnding ending = RunInChild(options, [](const ChildChannel&) {
        // The sleep is far longer than both the 500 ms limit and the 10 s bound below, so an
        // ending within the bound means the child was stopped, not waited for.
        Sleep(60000);
        return 0;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Three calls in about half a second show that on_tick runs during the wait and not just once
    // at its end.
    EXPECT_GE(ticks, 3);
}

TEST(ChildProcess, AllocationsPastTheLimitEndTheChild) {
    ChildOptions options = Options();
    options.memory_limit = std::uint64_t{64} << 20;
    const ChildEnding ending = RunInChild(options, [](const ChildChannel&) {
        std::vector<std::vector<char>> blocks;
        // Each pass keeps another 1 MiB block, filled so that its memory is really used, and none
        // is freed before the end. The total of 200 MiB goes past the 64 MiB limit but fits in the
        // 512 MiB one.
        for (int i = 0; i < 200; ++i) blocks.emplace_back(std::size_t{1} << 20, 'x');
        return 0;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::out_of_memory);
    // Below the limit the same work finishes.
    options.memory_limit = std::uint64_t{512} << 20;
    const ChildEnding roomy = RunInChild(options, [](const ChildChannel&) {
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 200; ++i) blocks.emplace_back(std::size_t{1} << 20, 'x');
        return 0;
    });
    EXPECT_EQ(roomy.how, ChildEnding::How::exited);
    EXPECT_EQ(DefaultMemoryLimit() <= (std::uint64_t{4} << 30), true);
}

TEST(ChildProcess, StandardErrorIsKeptWhenAsked) {
    ChildOptions options = Options();
    options.keep_errors = true;
    // The return type is spelled out because the body has no return statement and would be deduced
    // as void, while the work must give an exit code.
    const ChildEnding ending = RunInChild(options, [](const ChildChannel&) -> int {
        std::fputs("a warning\n", stderr);
        throw std::runtime_error("it failed");
    });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(ending.exit_code, kChildFailed);
    EXPECT_EQ(ending.errors, "a warning\nit failed\n");
}

TEST(ChildProcess, AMissingWorkingDirectoryEndsTheChild) {
    ChildOptions options = Options();
    options.keep_errors = true;
    // Folder() creates the folder but not "missing" inside it, so the child fails on entering it
    // and the 0 of its work never becomes the exit code.
    options.working_directory = Folder() / "missing";
    const ChildEnding ending = RunInChild(options, [](const ChildChannel&) { return 0; });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(ending.exit_code, kChildFailed);
    EXPECT_NE(ending.errors.find("cannot enter"), std::string::npos) << ending.errors;
}

// The second child meets the first call again on its way to its own. The different exit codes, 3
// and 4, would reveal it running the wrong work.
TEST(ChildProcess, TheSecondCallRunsItsOwnWork) {
    const ChildEnding first = RunInChild(Options(), [](const ChildChannel&) { return 3; });
    const ChildEnding second = RunInChild(Options(), [](const ChildChannel&) { return 4; });
    EXPECT_EQ(first.exit_code, 3);
    EXPECT_EQ(second.exit_code, 4);
}

TEST(AtomicFile, AChildWritesTheParentsTemporaryFile) {
    const fs::path out = Folder() / "model.txt";
    const OutputFile file = CheckOutputFile(out);
    AtomicFile temporary(file);
    const int fd = temporary.fd();
    // The child gets here by running the lines above too, so the `fd` it captures is from its own
    // AtomicFile, which has to lead to the parent's file for the text to appear after Commit.
    const ChildEnding ending = RunInChild(Options(), [fd](const ChildChannel&) {
        const std::string text = "written by the child";
        return _write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size()) ? 0 : 1;
    });
    ASSERT_EQ(ending.how, ChildEnding::How::exited);
    ASSERT_EQ(ending.exit_code, 0);
    // Until Commit the text is under the temporary name alone. The count of 1 below then shows
    // that the final file is the one entry left in the folder.
    EXPECT_FALSE(fs::exists(out));
    temporary.Commit();
    EXPECT_EQ(Read(out), "written by the child");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, ReplacesAnOldFileWhole) {
    const fs::path out = Folder() / "model.txt";
    WriteFileAtomically(out, Bytes("an old and longer text"));
    // The second text is the shorter one: writing it over the first in place would leave "newold
    // and longer text".
    WriteFileAtomically(out, Bytes("new"));
    EXPECT_EQ(Read(out), "new");
    {
        // Not committed: the old file stays and the temporary one goes.
        AtomicFile abandoned(CheckOutputFile(out));
        abandoned.Write(Bytes("never seen"));
    }
    EXPECT_EQ(Read(out), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, TheInputIsRefusedAsOutput) {
    const fs::path folder = Folder();
    const fs::path in = folder / "model.obj";
    WriteFileAtomically(in, Bytes("v 0 0 0\n"));
    // The same file spelled three ways: as it is, through a "." component and in capitals, which
    // Windows takes for the same name. Comparing the paths as text would miss the last two.
    for (const fs::path& out : {in, folder / "." / "model.obj", folder / "MODEL.OBJ"}) {
        try {
            CheckNotInput(CheckOutputFile(out), in);
            ADD_FAILURE() << out.string() << " was not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "cannot write '" + out.string() + "': it is the same file as the input '" + in.string() + "'");
        }
    }
    EXPECT_NO_THROW(CheckNotInput(CheckOutputFile(folder / "other.txt"), in));
}

TEST(AtomicFile, ADirectoryIsRefused) {
    const fs::path folder = Folder();
    try {
        CheckOutputFile(folder);
        ADD_FAILURE() << "a folder was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + folder.string() + "': it is a directory");
    }
    // A missing parent folder is not created: the write throws instead.
    EXPECT_THROW(WriteFileAtomically(folder / "missing" / "model.txt", Bytes("x")), std::runtime_error);
}

TEST(AtomicFile, ANameOutsideTheCodePageIsWritten) {
    // u8path reads the bytes as UTF-8 whatever the ANSI code page, so the name can hold characters
    // that the code page lacks.
    const fs::path out = Folder() / fs::u8path("b\xC3\xB3x \xE3\x83\x9C\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xB9.txt");
    WriteFileAtomically(out, Bytes("box"));
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(Read(out), "box");
    EXPECT_EQ(out.filename().wstring(), L"b\u00F3x \u30DC\u30C3\u30AF\u30B9.txt");
}

}  // namespace
}  // namespace meshtool
