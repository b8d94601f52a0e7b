// The child-process service: its message stream, its endings, its memory limit, and a child that
// does not outlive its parent.
#include "tools/meshtool/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/work_dir.h"

namespace {

using meshtool::ChildChannel;
using meshtool::ChildEnding;
using meshtool::ChildMessage;
using meshtool::ChildOptions;

ChildOptions Options(std::uint64_t memory_limit = meshtool::DefaultMemoryLimit()) {
    ChildOptions options;
    options.time_limit = std::chrono::seconds(60);
    options.memory_limit = memory_limit;
    return options;
}

TEST(ChildProcess, StreamsTypedMessagesInOrderAndEndsWithTheWorksExitCode) {
    std::vector<ChildMessage> received;
    ChildOptions options = Options();
    options.keep_errors = true;
    options.on_message = [&](const ChildMessage& message) { received.push_back(message); };
    // Messages as long as they may be, more than a pipe holds, so the parent has to read while the
    // child still writes.
    const std::string large(meshtool::kMessageLimit, 'x');
    constexpr int kLarge = 16;
    const ChildEnding ending = meshtool::RunInChild(options, [&](const ChildChannel& channel) {
        channel.Send('s', "r");
        channel.Send('p', std::string(1, '\x32'));
        for (int i = 0; i < kLarge; ++i) channel.Send('d', large);
        channel.Send('e', "");
        std::fprintf(stderr, "said on standard error\n");
        return 3;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(ending.exit_code, 3);
    EXPECT_EQ(ending.errors, "said on standard error\n");
    ASSERT_EQ(received.size(), 3u + kLarge);
    EXPECT_EQ(received[0].type, 's');
    EXPECT_EQ(received[0].payload, "r");
    EXPECT_EQ(received[1].payload, "\x32");
    for (int i = 0; i < kLarge; ++i) {
        EXPECT_EQ(received[2 + i].type, 'd');
        EXPECT_EQ(received[2 + i].payload, large);
    }
    EXPECT_EQ(received.back().type, 'e');
    EXPECT_EQ(received.back().payload, "");
}

struct CutCase {
    const char* name;
    std::string sent;
    std::string received;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ChildMessageCut : public ::testing::TestWithParam<CutCase> {};

// A failure's text may quote a name of any length; the parent keeps no more than the limit of it.
TEST_P(ChildMessageCut, AtTheLimitWithANoteOfTheWholeLength) {
    std::vector<std::string> received;
    ChildOptions options = Options();
    options.on_message = [&](const ChildMessage& message) { received.push_back(message.payload); };
    const ChildEnding ending = meshtool::RunInChild(options, [](const ChildChannel& channel) {
        return channel.Send('e', GetParam().sent) ? 0 : 1;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), GetParam().received.size());
    EXPECT_TRUE(received[0] == GetParam().received) << received[0].substr(received[0].size() - 60);
}

constexpr std::size_t kLimit = meshtool::kMessageLimit;

INSTANTIATE_TEST_SUITE_P(
    Lengths, ChildMessageCut,
    ::testing::Values(CutCase{"at_the_limit", std::string(kLimit, 'a'), std::string(kLimit, 'a')},
                      CutCase{"a_byte_over", std::string(kLimit + 1, 'a'),
                              std::string(kLimit, 'a') + " [cut at 65536 of 65537 bytes]"},
                      CutCase{"far_over", std::string(16 << 20, 'a'),
                              std::string(kLimit, 'a') + " [cut at 65536 of 16777216 bytes]"},
                      // A three-byte character across the limit is left out whole.
                      CutCase{"inside_a_character", std::string(kLimit - 1, 'a') + "\xe2\x82\xac" + "b",
                              std::string(kLimit - 1, 'a') + " [cut at 65535 of 65539 bytes]"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ChildProcess, ACrashOrAHangEndsOnlyTheChild) {
    // An abort, as a failed assertion in a library ends; the sanitizers leave that signal alone.
    const ChildEnding crash = meshtool::RunInChild(Options(), [](const ChildChannel&) {
        std::abort();
        return 0;
    });
    EXPECT_EQ(crash.how, ChildEnding::How::signalled);
    EXPECT_EQ(crash.signal, SIGABRT);

    ChildOptions options = Options();
    options.time_limit = std::chrono::milliseconds(200);
    int ticks = 0;
    options.on_tick = [&] { ++ticks; };
    const ChildEnding hang = meshtool::RunInChild(options, [](const ChildChannel&) {
        for (;;) pause();
        return 0;
    });
    EXPECT_EQ(hang.how, ChildEnding::How::timed_out);
    EXPECT_GE(ticks, 1);
}

struct MemoryCase {
    const char* name;
    std::size_t bytes;                     // what the work asks for
    bool (*allocate)(std::size_t bytes);  // true when it got the memory
    ChildEnding::How how;
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

// As the model library does: the work itself catches the failure and goes on.
bool NewCaughtByTheWork(std::size_t bytes) {
    try {
        std::vector<char> block(bytes, 1);
        return block[bytes / 2] == 1;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MallocThrowingBadAlloc(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 1, bytes);
    std::free(block);
    return true;
}

class ChildMemory : public ::testing::TestWithParam<MemoryCase> {};

// Under AddressSanitizer too, whose allocator ends the process with a report where it would fail.
TEST_P(ChildMemory, AnAllocationBeyondTheLimitEndsTheChildAsOutOfMemory) {
    const std::uint64_t limit = std::uint64_t{256} << 20;
    const ChildEnding ending = meshtool::RunInChild(Options(limit), [](const ChildChannel&) {
        return GetParam().allocate(GetParam().bytes) ? 0 : 1;
    });
    EXPECT_EQ(ending.how, GetParam().how) << "exit code " << ending.exit_code << ", signal " << ending.signal;
    if (ending.how == ChildEnding::How::exited) {
        EXPECT_EQ(ending.exit_code, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Allocations, ChildMemory,
    ::testing::Values(MemoryCase{"new_within_the_limit", 32 << 20, NewCaughtByTheWork, ChildEnding::How::exited},
                      MemoryCase{"new_beyond_the_limit", std::size_t{1} << 30, NewCaughtByTheWork,
                                 ChildEnding::How::out_of_memory},
                      MemoryCase{"malloc_within_the_limit", 32 << 20, MallocThrowingBadAlloc, ChildEnding::How::exited},
                      MemoryCase{"malloc_beyond_the_limit", std::size_t{1} << 30, MallocThrowingBadAlloc,
                                 ChildEnding::How::out_of_memory}),
    [](const auto& test) { return std::string(test.param.name); });

// The child's limit only ever lowers what the user allows: a lower soft limit of the parent's
// (ulimit -S -v) stays in the child, below the one the caller asks for.
TEST(ChildProcess, KeepsALowerLimitOfTheUsers) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::uint64_t{64} << 40;
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur) lowered.rlim_cur = saved.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    std::uint64_t child_soft = 0;
    ChildOptions options = Options(std::uint64_t{1} << 50);
    options.on_message = [&](const ChildMessage& message) { child_soft = std::stoull(message.payload); };
    const ChildEnding ending = meshtool::RunInChild(options, [](const ChildChannel& channel) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        channel.Send('l', std::to_string(static_cast<unsigned long long>(limit.rlim_cur)));
        return 0;
    });
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    ASSERT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(child_soft, lowered.rlim_cur);
}

// Three imports at once under the default limit leave a quarter of the machine to the rest of it.
TEST(ChildProcess, TheDefaultLimitLeavesRoomForAFewAtOnce) {
    const std::uint64_t memory =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_LE(meshtool::DefaultMemoryLimit(), std::uint64_t{4} << 30);
    EXPECT_LE(meshtool::DefaultMemoryLimit(), memory / 4);
    EXPECT_GE(meshtool::DefaultMemoryLimit(), std::min(std::uint64_t{4} << 30, memory / 4));
}

// A child that writes past the file-size limit is ended by it, and the parent says so.
TEST(ChildProcess, AWritePastTheFileSizeLimitIsToldApart) {
    const test_support::TempDir scratch{"meshtool-fsize"};
    const ChildEnding ending = meshtool::RunInChild(Options(), [&](const ChildChannel&) {
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        const std::vector<char> bytes(8192, 1);
        const int fd = open((scratch.path / "big").c_str(), O_WRONLY | O_CREAT, 0600);
        return fd >= 0 && write(fd, bytes.data(), bytes.size()) >= 0 && write(fd, bytes.data(), bytes.size()) >= 0
                   ? 2
                   : 3;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::file_too_large)
        << "exit code " << ending.exit_code << ", signal " << ending.signal;
}

TEST(ChildProcess, TheLimitMessageNamesTheLimitAndTheOption) {
    EXPECT_EQ(meshtool::MemoryLimitMessage("reading 'scene.gltf'", std::uint64_t{8} << 30),
              "reading 'scene.gltf' needs more memory than the limit of 8 GiB (--memory-limit SIZE sets another)");
    EXPECT_EQ(meshtool::FormatMemorySize(std::uint64_t{3} << 29), "1.5 GiB");
    EXPECT_EQ(meshtool::FormatMemorySize(std::uint64_t{256} << 20), "256 MiB");
    EXPECT_EQ(meshtool::FormatMemorySize(4096), "4096 bytes");
    EXPECT_EQ(meshtool::SignalName(SIGSEGV), "SIGSEGV, Segmentation fault");
}

// Reaps `pid` (a child of this process) within `limit`; false when it still runs then.
bool ReapWithin(pid_t pid, std::chrono::seconds limit, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A parent killed outright leaves no child behind, though the child's time limit is far off:
// this process stands in for init, so the orphan becomes its child and can be reaped here.
TEST(ChildProcess, DiesWithAParentKilledOutright) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        close(report[0]);
        try {
            meshtool::RunInChild(Options(), [&](const ChildChannel&) {
                const pid_t self = getpid();
                if (write(report[1], &self, sizeof self) != sizeof self) return 1;
                for (;;) pause();
                return 0;
            });
        } catch (...) {
        }
        _exit(0);
    }
    close(report[1]);
    pid_t child = 0;
    const bool reported = read(report[0], &child, sizeof child) == sizeof child;
    close(report[0]);
    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    bool reaped = false;
    if (reported) {
        reaped = ReapWithin(child, std::chrono::seconds(20), status);
        if (!reaped) kill(child, SIGKILL);
        if (!reaped) waitpid(child, &status, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(reported) << "the child did not start";
    ASSERT_TRUE(reaped) << "the child outlived its parent";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
