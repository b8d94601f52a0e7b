// LoadShadeRamp on the recording fake: when the buffered reader reads and asks for size and
// position, the guard against a file that stops delivering bytes, open failures and fatal errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/shade_ramp_loader.h"
#include "tests/data/fake_data_test.h"

namespace {

const std::string kOpen = R"(CreateFileA("Data\shader.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> file1)";
const std::string kOpenFailed =
    R"(CreateFileA("Data\shader.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> INVALID_HANDLE_VALUE)";
const std::string kClose = "CloseHandle(file1) -> TRUE";
constexpr float kUnwritten = -777.0f;

std::string Size(int size) { return "GetFileSize(file1, NULL) -> " + std::to_string(size); }
std::string Position(int position) {
    return "SetFilePointer(file1, 0, NULL, FILE_CURRENT) -> " + std::to_string(position);
}
std::string Read(int delivered) { return "ReadFile(file1, 128, NULL) -> TRUE read " + std::to_string(delivered); }

// 33 lines of 6 bytes: 198 bytes, more than one buffer; the 32nd line ends at byte 192.
std::string ThirtyThreeLines() {
    std::string text;
    for (int i = 0; i < 33; ++i) text += "0.25\r\n";
    return text;
}

class ShadeRampLoaderTest : public FakeDataTest {
protected:
    void SetUp() override {
        FakeDataTest::SetUp();
        for (ShadeTexel& entry : ramp_.entries) entry = {kUnwritten, kUnwritten, kUnwritten};
    }

    ShadeRamp ramp_;
};

// Size and position are asked whenever the buffer is used up, before anything is read too; the
// buffer is filled only when a byte is needed.
TEST_F(ShadeRampLoaderTest, LoadCallsInOrder) {
    WriteDataFile("shader.txt", "0.5\r\n0.25\r\n");
    EXPECT_TRUE(LoadShadeRamp(ramp_));
    EXPECT_EQ(fake::Trace(), (std::vector<std::string>{
                                 kOpen, Size(11), Position(0), Size(11), Position(0), Read(11), Size(11),
                                 Position(11), kClose}));
    EXPECT_EQ(ramp_.entries[1].red, 0.25f);
    EXPECT_EQ(ramp_.entries[2].red, kUnwritten);
}

TEST_F(ShadeRampLoaderTest, EmptyFileIsAtItsEndAtOnce) {
    WriteDataFile("shader.txt", "");
    EXPECT_TRUE(LoadShadeRamp(ramp_));
    EXPECT_EQ(fake::Trace(), (std::vector<std::string>{kOpen, Size(0), Position(0), kClose}));
}

// The buffer is refilled in the middle of a number, and nothing past the 32nd line is read.
TEST_F(ShadeRampLoaderTest, LongFileIsReadThroughRefills) {
    WriteDataFile("shader.txt", ThirtyThreeLines());
    EXPECT_TRUE(LoadShadeRamp(ramp_));
    EXPECT_EQ(fake::Trace(), (std::vector<std::string>{
                                 kOpen, Size(198), Position(0), Size(198), Position(0), Read(128), Read(70), kClose}));
    for (const ShadeTexel& entry : ramp_.entries) EXPECT_EQ(entry.red, 0.25f);
}

// The number on the last line ends where the file does: the read that finds nothing more ends the
// number, and size and position are still asked at each end-of-file test that follows.
TEST_F(ShadeRampLoaderTest, LastLineWithoutLineEnd) {
    WriteDataFile("shader.txt", "0.5\r\n0.25");
    EXPECT_TRUE(LoadShadeRamp(ramp_));
    EXPECT_EQ(fake::Trace(), (std::vector<std::string>{kOpen, Size(9), Position(0), Size(9), Position(0), Read(9),
                                                       Read(0), Size(9), Position(9), Size(9), Position(9), Size(9),
                                                       Position(9), kClose}));
    EXPECT_EQ(ramp_.entries[1].red, 0.25f);
    EXPECT_EQ(ramp_.entries[2].red, kUnwritten);
}

// A read that delivers nothing ends the file when the size says more but has not changed since:
// the reads do not reach it. The reader must neither loop nor read again, and still asks for size
// and position where the end-of-file test does.
TEST_F(ShadeRampLoaderTest, EmptyReadEndsTheFile) {
    WriteDataFile("shader.txt", "0.5\r\n0.25\r\n");
    fake::ShortRead(1, 0);
    EXPECT_TRUE(LoadShadeRamp(ramp_));
    EXPECT_EQ(fake::Trace(), (std::vector<std::string>{kOpen, Size(11), Position(0), Size(11), Position(0), Read(0),
                                                       Size(11), Position(0), Size(11), Position(0), Size(11),
                                                       Position(0), Size(11), Position(0), kClose}));
    EXPECT_EQ(ramp_.entries[0].red, 0.0f);
    EXPECT_EQ(ramp_.entries[1].red, kUnwritten);
}

// A file that changes size while it is read, "0.5\r\n0.25" on disk but said to be 3 bytes: after a
// read that delivers nothing, a file whose size has fallen below the position ends there, and one
// that has grown since is read on.
TEST_F(ShadeRampLoaderTest, FileThatShrankEndsAndFileThatGrewIsReadOn) {
    struct Case {
        const char* name;
        void (*script)();
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        // The first read takes the whole file, six bytes past the size, and the next finds nothing.
        {"shrank", [] {}, {Read(9), Read(0)}},
        // The first read takes the 3 bytes there are; the next finds nothing, and then the size
        // has grown (all ones, a valid size while the system reports no error): the rest is read.
        {"grew after the empty read",
         [] {
             fake::ShortRead(1, 3);
             fake::ShortRead(2, 0);
             fake::FailCall("GetFileSize", 3, NO_ERROR);
         },
         {Read(3), Read(0), Read(6), Read(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        for (ShadeTexel& entry : ramp_.entries) entry = {kUnwritten, kUnwritten, kUnwritten};
        WriteDataFile("shader.txt", "0.5\r\n0.25");
        fake::ShiftFileSize(-6);
        c.script();

        EXPECT_TRUE(LoadShadeRamp(ramp_));

        EXPECT_EQ(fake::CallsTo({"ReadFile"}), c.reads);
        EXPECT_EQ(fake::Trace().back(), kClose);
        EXPECT_EQ(ramp_.entries[0].red, 0.5f);
        EXPECT_EQ(ramp_.entries[1].red, 0.25f);
        EXPECT_EQ(ramp_.entries[1].blue, 0.25f);
        EXPECT_EQ(ramp_.entries[2].red, kUnwritten);
    }
}

struct OpenFailureCase {
    const char* name;
    void (*prepare)(const std::filesystem::path& ramp_file);
};

void PrintTo(const OpenFailureCase& open_case, std::ostream* out) { *out << open_case.name; }

class ShadeRampOpenFailureTest : public ShadeRampLoaderTest, public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(ShadeRampOpenFailureTest, ReturnsFalseAndWritesNoEntry) {
    GetParam().prepare(DataPath("shader.txt"));
    EXPECT_FALSE(LoadShadeRamp(ramp_));
    EXPECT_EQ(fake::Trace(), std::vector<std::string>{kOpenFailed});
    for (const ShadeTexel& entry : ramp_.entries) EXPECT_EQ(entry.red, kUnwritten);
}

INSTANTIATE_TEST_SUITE_P(Open, ShadeRampOpenFailureTest, testing::ValuesIn(std::vector<OpenFailureCase>{
    {"MissingFile", [](const std::filesystem::path&) {}},
    {"MissingDataFolder", [](const std::filesystem::path& ramp_file) {
         std::filesystem::remove(ramp_file.parent_path());
     }},
    {"SharingViolation", [](const std::filesystem::path& ramp_file) {
         std::ofstream(ramp_file, std::ios::binary) << "0.5\r\n";
         fake::FailCall("CreateFileA", 1, ERROR_SHARING_VIOLATION);
     }},
}), [](const testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.name); });

class ShadeRampFatalDeathTest : public ShadeRampLoaderTest, public testing::WithParamInterface<FatalCase> {
protected:
    void SetUp() override {
        ShadeRampLoaderTest::SetUp();
        WriteDataFile("shader.txt", GetParam().file);
        GetParam().inject();
    }
};

TEST_P(ShadeRampFatalDeathTest, EndsTheProcessWithTheReport) {
    EXPECT_EXIT(LoadShadeRamp(ramp_), testing::ExitedWithCode(4), RunErrorOutputRegex(GetParam().number));
}

TEST_P(ShadeRampFatalDeathTest, ReportFollowsTheFailingCall) {
    fake::SetExitThrows(true);
    EXPECT_THROW(LoadShadeRamp(ramp_), fake::ProcessExit);
    EXPECT_THAT(TraceEnd(GetParam()), testing::ElementsAreArray(FatalTrace(GetParam())));
}

// The error code is shown as a signed 32-bit number, so a code with the top bit set shows a '-'.
INSTANTIATE_TEST_SUITE_P(Fatal, ShadeRampFatalDeathTest, testing::ValuesIn(std::vector<FatalCase>{
    {"FirstReadFails", "0.5\r\n", [] { fake::FailCall("ReadFile", 1, ERROR_READ_FAULT); }, 30,
     {Position(0), "ReadFile(file1, 128, NULL) -> FALSE read 0", "GetLastError() -> 30"}},
    {"RefillFails", ThirtyThreeLines(), [] { fake::FailCall("ReadFile", 2, ERROR_READ_FAULT); }, 30,
     {Read(128), "ReadFile(file1, 128, NULL) -> FALSE read 0", "GetLastError() -> 30"}},
    {"SizeQueryFails", "0.5\r\n", [] { fake::FailCall("GetFileSize", 1, ERROR_INVALID_HANDLE); }, 6,
     {kOpen, "GetFileSize(file1, NULL) -> INVALID_FILE_SIZE", "GetLastError() -> 6"}},
    {"PositionQueryFails", "0.5\r\n", [] { fake::FailCall("SetFilePointer", 1, ERROR_IO_DEVICE); }, 1117,
     {Size(5), "SetFilePointer(file1, 0, NULL, FILE_CURRENT) -> INVALID_SET_FILE_POINTER", "GetLastError() -> 1117"}},
    {"SizeQueryAfterLastLineFails", "0.5", [] { fake::FailCall("GetFileSize", 3, ERROR_IO_DEVICE); }, 1117,
     {Read(0), "GetFileSize(file1, NULL) -> INVALID_FILE_SIZE", "GetLastError() -> 1117"}},
    {"PositionQueryAfterLastLineFails", "0.5", [] { fake::FailCall("SetFilePointer", 3, ERROR_IO_DEVICE); }, 1117,
     {Read(0), Size(3), "SetFilePointer(file1, 0, NULL, FILE_CURRENT) -> INVALID_SET_FILE_POINTER",
      "GetLastError() -> 1117"}},
    {"CloseFails", "0.5\r\n", [] { fake::FailCall("CloseHandle", 1, 0x8007000E); }, -2147024882,
     {Position(5), "CloseHandle(file1) -> FALSE", "GetLastError() -> 2147942414"}},
}), FatalCaseName);

}  // namespace
