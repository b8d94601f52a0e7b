// The child-process service: its message stream, its endings, its memory limit, and a child that
// does not outlive its parent.
#include "tools/meshtool/support/child_process.h"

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

namespace {

using meshtool::ChildChannel;
using meshtool::ChildEnding;
using meshtool::ChildMessage;
using meshtool::ChildOptions;

#if defined(__SANITIZE_ADDRESS__)
// An allocation beyond the limit returns nothing instead of ending the process with a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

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
    // More than a pipe holds, so the parent has to read while the child still writes.
    const std::string large(1 << 20, 'x');
    const ChildEnding ending = meshtool::RunInChild(options, [&](const ChildChannel& channel) {
        channel.Send('s', "r");
        channel.Send('p', std::string(1, '\x32'));
        channel.Send('d', large);
        channel.Send('e', "");
        std::fprintf(stderr, "said on standard error\n");
        return 3;
    });
    EXPECT_EQ(ending.how, ChildEnding::How::exited);
    EXPECT_EQ(ending.exit_code, 3);
    EXPECT_EQ(ending.errors, "said on standard error\n");
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].type, 's');
    EXPECT_EQ(received[0].payload, "r");
    EXPECT_EQ(received[1].payload, "\x32");
    EXPECT_EQ(received[2].type, 'd');
    EXPECT_EQ(received[2].payload, large);
    EXPECT_EQ(received[3].type, 'e');
    EXPECT_EQ(received[3].payload, "");
}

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

TEST_P(ChildMemory, AnAllocationBeyondTheLimitEndsTheChildAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    if (GetParam().allocate == NewCaughtByTheWork) GTEST_SKIP() << "the sanitizer ends a failed new with a report";
#endif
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

TEST(ChildProcess, TheLimitMessageNamesTheLimitAndTheOption) {
    EXPECT_EQ(meshtool::MemoryLimitMessage("reading 'scene.gltf'", std::uint64_t{8} << 30),
              "reading 'scene.gltf' needs more memory than the limit of 8 GiB (--memory-limit SIZE sets another)");
    EXPECT_EQ(meshtool::FormatMemorySize(std::uint64_t{3} << 29), "1.5 GiB");
    EXPECT_EQ(meshtool::FormatMemorySize(std::uint64_t{256} << 20), "256 MiB");
    EXPECT_EQ(meshtool::FormatMemorySize(4096), "4096 bytes");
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
