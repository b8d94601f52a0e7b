// The kernel calls over POSIX: backslash paths, the Win32 error codes that stand for errno values,
// nodes that are no regular file, reads at the end of a file, file size and position (also past
// 4 GiB), and allocation failure.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/kernel.h"
#include "tests/support/work_dir.h"

#if defined(__SANITIZE_ADDRESS__)
// An impossible allocation is to fail the ordinary way rather than stop the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Runs each test in a fresh working directory holding "sub/ten.bin" (10 bytes), a read-only
// "readonly.bin", and nodes that are no regular file: a FIFO nothing writes to, a socket, and a
// link to a device that never runs out of bytes.
class PosixKernelTest : public test_support::WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        ASSERT_EQ(mkdir("sub", 0755), 0);
        std::ofstream("sub/ten.bin", std::ios::binary) << "0123456789";
        std::ofstream("readonly.bin", std::ios::binary) << "x";
        ASSERT_EQ(chmod("readonly.bin", 0444), 0);
        ASSERT_EQ(mkfifo("fifo", 0644), 0);
        ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "socket");
        EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(listener);
    }

    static HANDLE Open(const char* path, DWORD access) {
        return posix_kernel::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(PosixKernelTest, BackslashSeparatesDirectories) {
    HANDLE file = Open("sub\\ten.bin", GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char bytes[4] = {};
    DWORD bytes_read = 0;
    EXPECT_TRUE(posix_kernel::ReadFile(file, bytes, 4, &bytes_read, nullptr));
    EXPECT_EQ(std::string(bytes, bytes_read), "0123");
    EXPECT_TRUE(posix_kernel::CloseHandle(file));
}

struct OpenErrorCase {
    const char* path;
    DWORD access;
    DWORD error;
};

void PrintTo(const OpenErrorCase& open_case, std::ostream* out) {
    *out << open_case.path << " access 0x" << std::hex << open_case.access << std::dec;
}

class PosixOpenErrorTest : public PosixKernelTest, public testing::WithParamInterface<OpenErrorCase> {};

// Each fails at once: an open that blocks, as on a FIFO nobody writes to, ends the test by SIGALRM.
TEST_P(PosixOpenErrorTest, FailsWithWin32Code) {
    alarm(10);
    EXPECT_EQ(Open(GetParam().path, GetParam().access), INVALID_HANDLE_VALUE);
    alarm(0);
    EXPECT_EQ(posix_kernel::GetLastError(), GetParam().error);
}

// A file without write permission counts as read-only, even for root; reading it is allowed.
INSTANTIATE_TEST_SUITE_P(Open, PosixOpenErrorTest, testing::Values(
    OpenErrorCase{"missing.bin", GENERIC_READ, ERROR_FILE_NOT_FOUND},
    OpenErrorCase{"nodir\\ten.bin", GENERIC_READ, ERROR_PATH_NOT_FOUND},
    OpenErrorCase{"sub", GENERIC_READ, ERROR_ACCESS_DENIED},
    OpenErrorCase{"sub", GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
    OpenErrorCase{"readonly.bin", GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
    OpenErrorCase{"readonly.bin", GENERIC_WRITE, ERROR_ACCESS_DENIED},
    OpenErrorCase{"fifo", GENERIC_READ, ERROR_CANT_ACCESS_FILE},
    OpenErrorCase{"fifo", GENERIC_READ | GENERIC_WRITE, ERROR_CANT_ACCESS_FILE},
    OpenErrorCase{"socket", GENERIC_READ, ERROR_CANT_ACCESS_FILE},
    OpenErrorCase{"zero", GENERIC_READ | GENERIC_WRITE, ERROR_CANT_ACCESS_FILE}),
    [](const testing::TestParamInfo<OpenErrorCase>& info) {
        // "missing_bin_read", "readonly_bin_read_write": letters, digits and underscores only.
        std::string name = info.param.path;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        if (info.param.access & GENERIC_READ) name += "_read";
        if (info.param.access & GENERIC_WRITE) name += "_write";
        return name;
    });

TEST_F(PosixKernelTest, ReadOnlyFileOpensForReading) {
    HANDLE file = Open("readonly.bin", GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(posix_kernel::CloseHandle(file));
}

// A read past the end succeeds with what is left, then with nothing; the position follows the reads.
TEST_F(PosixKernelTest, ReadsAtEndOfFile) {
    HANDLE file = Open("sub\\ten.bin", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(posix_kernel::GetFileSize(file, nullptr), 10u);
    EXPECT_EQ(posix_kernel::SetFilePointer(file, 0, nullptr, FILE_CURRENT), 0u);
    struct Read {
        DWORD asked;
        DWORD delivered;
    };
    for (const Read read : {Read{4, 4}, Read{16, 6}, Read{16, 0}}) {
        char bytes[16] = {};
        DWORD bytes_read = 99;
        EXPECT_TRUE(posix_kernel::ReadFile(file, bytes, read.asked, &bytes_read, nullptr));
        EXPECT_EQ(bytes_read, read.delivered);
    }
    EXPECT_EQ(posix_kernel::SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u);
    EXPECT_EQ(posix_kernel::GetFileSize(file, nullptr), 10u);
    EXPECT_TRUE(posix_kernel::CloseHandle(file));
}

struct SeekCase {
    const char* name;
    uint64_t file_size;
    uint64_t start;  // where the pointer is before the call
    LONG distance;
    bool high_part;  // the call passes a high part of 0 (or of -1 for a negative distance)
    DWORD method;
    uint64_t result;  // low and high part together
    DWORD error;
    uint64_t end;  // where the pointer is after the call
};

void PrintTo(const SeekCase& seek_case, std::ostream* out) { *out << seek_case.name; }

class PosixSeekTest : public PosixKernelTest, public testing::WithParamInterface<SeekCase> {};

// A call without a high part can only report a position that fits in 32 bits; one that would
// land past that fails with ERROR_INVALID_PARAMETER and leaves the pointer where it was. The
// last position that fits comes back as INVALID_SET_FILE_POINTER with no error.
TEST_P(PosixSeekTest, PositionsPast32BitsNeedTheHighPart) {
    const SeekCase& c = GetParam();
    std::filesystem::resize_file("sub/ten.bin", c.file_size);
    HANDLE file = Open("sub\\ten.bin", GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LONG start_high = static_cast<LONG>(c.start >> 32);
    ASSERT_EQ(posix_kernel::SetFilePointer(file, static_cast<LONG>(c.start), &start_high, FILE_BEGIN),
              static_cast<DWORD>(c.start));

    posix_kernel::SetLastError(ERROR_GEN_FAILURE);
    LONG high = c.distance < 0 ? -1 : 0;
    const DWORD low = posix_kernel::SetFilePointer(file, c.distance, c.high_part ? &high : nullptr, c.method);
    const uint64_t result = c.high_part ? (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low : low;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(posix_kernel::GetLastError(), c.error);

    LONG end_high = 0;
    const DWORD end_low = posix_kernel::SetFilePointer(file, 0, &end_high, FILE_CURRENT);
    EXPECT_EQ((static_cast<uint64_t>(static_cast<DWORD>(end_high)) << 32) | end_low, c.end);
    EXPECT_TRUE(posix_kernel::CloseHandle(file));
}

constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr uint64_t k5GiB = 5 * (uint64_t{1} << 30);

// The files are sparse: a size past 4 GiB takes no room on the disk.
INSTANTIATE_TEST_SUITE_P(Seek, PosixSeekTest, testing::Values(
    SeekCase{"last_32_bit_position", 10, k4GiB - 2, 1, false, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_SUCCESS,
             k4GiB - 1},
    SeekCase{"past_4_gib_from_current", 10, k4GiB - 1, 1, false, FILE_CURRENT, INVALID_SET_FILE_POINTER,
             ERROR_INVALID_PARAMETER, k4GiB - 1},
    SeekCase{"past_4_gib_from_end", k5GiB, 10, 0, false, FILE_END, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER,
             10},
    SeekCase{"back_under_4_gib_from_end", k5GiB, 10, -0x40000010, false, FILE_END, k4GiB - 16, ERROR_SUCCESS,
             k4GiB - 16},
    SeekCase{"past_4_gib_with_high_part", 10, k4GiB - 1, 1, true, FILE_CURRENT, k4GiB, ERROR_SUCCESS, k4GiB},
    SeekCase{"end_past_4_gib_with_high_part", k5GiB, 10, 0, true, FILE_END, k5GiB, ERROR_SUCCESS, k5GiB}),
    [](const testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// Every file call on a handle that is not an open file fails with ERROR_INVALID_HANDLE.
TEST_F(PosixKernelTest, InvalidHandles) {
    HANDLE closed = Open("sub\\ten.bin", GENERIC_READ);
    ASSERT_TRUE(posix_kernel::CloseHandle(closed));
    for (HANDLE handle : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), closed}) {
        char byte = 0;
        DWORD bytes_read = 99;
        posix_kernel::SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(posix_kernel::ReadFile(handle, &byte, 1, &bytes_read, nullptr));
        EXPECT_EQ(bytes_read, 0u);
        EXPECT_EQ(posix_kernel::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        posix_kernel::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(posix_kernel::GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(posix_kernel::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        posix_kernel::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(posix_kernel::SetFilePointer(handle, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(posix_kernel::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        posix_kernel::SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(posix_kernel::CloseHandle(handle));
        EXPECT_EQ(posix_kernel::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(PosixKernel, ImpossibleAllocationFails) {
    posix_kernel::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(posix_kernel::GlobalAlloc(GMEM_FIXED, SIZE_MAX), nullptr);
    EXPECT_EQ(posix_kernel::GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// A 32-bit Windows process has 0x7FFE0000 bytes of user address space in all, so no block of that
// size exists there; one byte less is granted (and, never written, takes no memory).
TEST(PosixKernel, BlockAsLargeAsA32BitAddressSpaceIsRefused) {
    for (UINT flags : {GMEM_FIXED, GMEM_ZEROINIT}) {
        posix_kernel::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(posix_kernel::GlobalAlloc(flags, 0x7FFE0000), nullptr);
        EXPECT_EQ(posix_kernel::GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    void* const largest = posix_kernel::GlobalAlloc(GMEM_FIXED, 0x7FFDFFFF);
    EXPECT_NE(largest, nullptr);
    std::free(largest);
}

}  // namespace
