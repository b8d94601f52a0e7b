// LoadMesh on the recording fake: the platform calls in order with their arguments, the open
// failures that leave the Mesh alone, the payload failures that are accepted, and the fatal errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/mesh_loader.h"
#include "tests/data/fake_data_test.h"

namespace {

// Compares the text lines that the fake records for platform calls with the lines LoadMesh should
// cause, and checks the mesh it leaves behind. Each test writes model.txt or spoils it, injects
// any fault by call name and occurrence, and only then loads. Full traces fix the order of calls,
// while filtered ones show just the functions a case affects. Fatal errors are tested twice, once
// by really ending a child process and once by turning the exit into an exception.
const std::string kOpen = R"(CreateFileA("Data\model.txt", 0xC0000000, 0x3, NULL, 3, 0x80, NULL) -> file1)";
const std::string kOpenFailed =
    R"(CreateFileA("Data\model.txt", 0xC0000000, 0x3, NULL, 3, 0x80, NULL) -> INVALID_HANDLE_VALUE)";
const std::string kReadCount = "ReadFile(file1, 4, NULL) -> TRUE read 4";
const std::string kClose = "CloseHandle(file1) -> TRUE";

std::string LittleEndian32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// Count and payload size are independent, so a file can claim more or fewer triangles than it
// holds. The filler is not zero, which lets bytes from the file be told from zeroed ones.
std::string MeshFile(uint32_t count, size_t payload_bytes) {
    return LittleEndian32(count) + std::string(payload_bytes, '\x5A');
}

using MeshLoaderTest = FakeDataTest;

TEST_F(MeshLoaderTest, LoadCallsInOrder) {
    // A triangle takes 72 bytes, so a count of 2 must show up as 144 in both the allocation and
    // the second read.
    WriteDataFile("model.txt", MeshFile(2, 2 * 72));
    EXPECT_TRUE(LoadMesh());
    EXPECT_EQ(fake::Trace(), (std::vector<std::string>{
                                 kOpen,
                                 kReadCount,
                                 "GlobalAlloc(0x0, 144) -> block1",
                                 "ReadFile(file1, 144, NULL) -> TRUE read 144",
                                 kClose,
                             }));
    EXPECT_EQ(mesh.triangle_count, 2);
}

// The order of the calls is LoadCallsInOrder's; the tests below check the calls their case changes.
TEST_F(MeshLoaderTest, ZeroCountAllocatesNothingAndReadsNothing) {
    // The 72 bytes after the count show that the count alone decides: the payload read is still
    // made, but for 0 bytes.
    WriteDataFile("model.txt", MeshFile(0, 72));
    EXPECT_TRUE(LoadMesh());
    EXPECT_EQ(fake::CallsTo({"GlobalAlloc", "ReadFile", "CloseHandle"}),
              (std::vector<std::string>{kReadCount, "ReadFile(file1, 0, NULL) -> TRUE read 0", kClose}));
    EXPECT_EQ(mesh.triangles, nullptr);
}

TEST_F(MeshLoaderTest, RefusedCountIsClosedWithoutReport) {
    WriteDataFile("model.txt", MeshFile(0xFFFFFFFF, 72));
    EXPECT_FALSE(LoadMesh());
    // The message box and the exit are in the filter so that their absence is checked; a filter
    // without them would pass even if a report were shown.
    EXPECT_EQ(fake::CallsTo({"GlobalAlloc", "ReadFile", "CloseHandle", "MessageBoxExA", "ExitProcess"}),
              (std::vector<std::string>{kReadCount, kClose}));
    EXPECT_EQ(mesh.triangle_count, 0);
    EXPECT_EQ(mesh.triangles, nullptr);
}

// The payload read is never an error: what it delivered is kept, the rest of the block is zeroed.
struct PayloadCase {
    const char* name;
    void (*inject)();
    // The trace line expected for the payload read; delivered is how many leading bytes of the
    // block then come from the file.
    std::string payload_read;
    size_t delivered;
};

void PrintTo(const PayloadCase& payload_case, std::ostream* out) { *out << payload_case.name; }

class MeshPayloadTest : public FakeDataTest, public testing::WithParamInterface<PayloadCase> {};

TEST_P(MeshPayloadTest, KeepsStoredCount) {
    WriteDataFile("model.txt", MeshFile(2, 2 * 72));
    GetParam().inject();

    EXPECT_TRUE(LoadMesh());

    EXPECT_EQ(fake::CallsTo({"ReadFile", "CloseHandle", "MessageBoxExA", "ExitProcess"}),
              (std::vector<std::string>{kReadCount, GetParam().payload_read, kClose}));
    ASSERT_EQ(mesh.triangle_count, 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(mesh.triangles);
    // With 10 bytes delivered, bytes 0 to 9 are 0x5A and bytes 10 to 143 zero; after the failed
    // read all 144 are zero.
    for (size_t i = 0; i < 2 * 72; ++i) ASSERT_EQ(bytes[i], i < GetParam().delivered ? 0x5A : 0) << "byte " << i;
}

// Both faults name the second ReadFile, because the first one reads the count, where a failure is
// fatal.
INSTANTIATE_TEST_SUITE_P(Payload, MeshPayloadTest, testing::ValuesIn(std::vector<PayloadCase>{
    {"ShortRead", [] { fake::ShortRead(2, 10); }, "ReadFile(file1, 144, NULL) -> TRUE read 10", 10},
    {"FailedRead", [] { fake::FailCall("ReadFile", 2, ERROR_READ_FAULT); },
     "ReadFile(file1, 144, NULL) -> FALSE read 0", 0},
}), [](const testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

// The file cannot be opened with read and write access: nothing else is called, nothing shown.
struct OpenFailureCase {
    const char* name;
    void (*prepare)(const std::filesystem::path& model_file);
};

void PrintTo(const OpenFailureCase& open_case, std::ostream* out) { *out << open_case.name; }

class MeshOpenFailureTest : public FakeDataTest, public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(MeshOpenFailureTest, ReturnsFalseAndLeavesMeshUnchanged) {
    GetParam().prepare(DataPath("model.txt"));
    MeshTriangle triangle{};
    mesh = {7, &triangle};

    EXPECT_FALSE(LoadMesh());

    // The whole trace is compared, so a failed open may not be followed by a close, an error query
    // or a message box.
    EXPECT_EQ(fake::Trace(), std::vector<std::string>{kOpenFailed});
    EXPECT_EQ(mesh.triangle_count, 7);
    EXPECT_EQ(mesh.triangles, &triangle);
}

void WriteMeshFile(const std::filesystem::path& model_file) {
    // The temporary stream closes the file at the end of the statement, so the bytes are on disk
    // before permissions change or the loader opens it.
    std::ofstream(model_file, std::ios::binary) << MeshFile(1, 72);
}

INSTANTIATE_TEST_SUITE_P(Open, MeshOpenFailureTest, testing::ValuesIn(std::vector<OpenFailureCase>{
    {"MissingFile", [](const std::filesystem::path&) {}},
    {"MissingDataFolder", [](const std::filesystem::path& model_file) {
         // remove deletes a directory only when it is empty, so this case must not write the file
         // first.
         std::filesystem::remove(model_file.parent_path());
     }},
    {"ReadOnlyFile", [](const std::filesystem::path& model_file) {
         WriteMeshFile(model_file);
         using std::filesystem::perms;
         // The file exists and can be read, but the loader also asks for write access, and that
         // makes the open fail.
         std::filesystem::permissions(model_file, perms::owner_read | perms::group_read | perms::others_read);
     }},
    {"SharingViolation", [](const std::filesystem::path& model_file) {
         WriteMeshFile(model_file);
         fake::FailCall("CreateFileA", 1, ERROR_SHARING_VIOLATION);
     }},
}), [](const testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.name); });

class MeshFatalDeathTest : public FakeDataTest, public testing::WithParamInterface<FatalCase> {
protected:
    // The base fixture gives a clean fake, so it must run before inject; a fault set earlier would
    // be lost.
    void SetUp() override {
        FakeDataTest::SetUp();
        WriteDataFile("model.txt", GetParam().file);
        GetParam().inject();
    }
};

TEST_P(MeshFatalDeathTest, EndsTheProcessWithTheReport) {
    // The load runs in a child process, so its exit code and standard error can be checked, but
    // its trace never reaches this process. The next test covers the trace.
    EXPECT_EXIT(LoadMesh(), testing::ExitedWithCode(4), RunErrorOutputRegex(GetParam().number));
}

TEST_P(MeshFatalDeathTest, ReportFollowsTheFailingCall) {
    // The exit now throws fake::ProcessExit, which keeps this process alive to inspect the calls
    // up to it.
    fake::SetExitThrows(true);
    EXPECT_THROW(LoadMesh(), fake::ProcessExit);
    EXPECT_THAT(TraceEnd(GetParam()), testing::ElementsAreArray(FatalTrace(GetParam())));
}

// SetUp calls inject without a null test, so cases that fail through the file's contents alone
// need a function that does nothing.
void NoFault() {}

// The number is the system's error code when a call fails and GetLastError is asked, as with 30
// and 31. A count cut short gives 100 and a failed allocation 203, both without that query. The
// largest count asks for 59652323 * 72 = 4294967256 bytes, which must reach GlobalAlloc unwrapped.
// A failed close is fatal even after a complete load or a refused count.
INSTANTIATE_TEST_SUITE_P(Fatal, MeshFatalDeathTest, testing::ValuesIn(std::vector<FatalCase>{
    {"CountReadFails", MeshFile(1, 72), [] { fake::FailCall("ReadFile", 1, ERROR_READ_FAULT); }, 30,
     {kOpen, "ReadFile(file1, 4, NULL) -> FALSE read 0", "GetLastError() -> 30"}},
    {"EmptyFile", "", NoFault, 100, {kOpen, "ReadFile(file1, 4, NULL) -> TRUE read 0"}},
    {"OneByte", std::string(1, '\x01'), NoFault, 100, {kOpen, "ReadFile(file1, 4, NULL) -> TRUE read 1"}},
    {"TwoBytes", std::string(2, '\x01'), NoFault, 100, {kOpen, "ReadFile(file1, 4, NULL) -> TRUE read 2"}},
    {"ThreeBytes", std::string(3, '\x01'), NoFault, 100, {kOpen, "ReadFile(file1, 4, NULL) -> TRUE read 3"}},
    {"AllocationFails", MeshFile(1, 72), [] { fake::FailCall("GlobalAlloc", 1, ERROR_NOT_ENOUGH_MEMORY); }, 203,
     {kReadCount, "GlobalAlloc(0x0, 72) -> NULL"}},
    {"LargestCountAllocationFails", MeshFile(59652323, 0),
     [] { fake::FailCall("GlobalAlloc", 1, ERROR_NOT_ENOUGH_MEMORY); }, 203,
     {kReadCount, "GlobalAlloc(0x0, 4294967256) -> NULL"}},
    {"CloseFails", MeshFile(1, 72), [] { fake::FailCall("CloseHandle", 1, ERROR_GEN_FAILURE); }, 31,
     {"ReadFile(file1, 72, NULL) -> TRUE read 72", "CloseHandle(file1) -> FALSE", "GetLastError() -> 31"}},
    {"CloseFailsAfterRefusedCount", MeshFile(0x80000000, 72),
     [] { fake::FailCall("CloseHandle", 1, ERROR_GEN_FAILURE); }, 31,
     {kReadCount, "CloseHandle(file1) -> FALSE", "GetLastError() -> 31"}},
}), FatalCaseName);

}  // namespace
