// The loaders on real files in a temporary working directory, through the platform's own kernel
// calls and no fake, so that the same tests run natively and in the Windows build under Wine:
// the shade ramp's number and line rules, and the mesh file's layout and counts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/mesh_loader.h"
#include "data/shade_ramp_loader.h"
#include "runtime/fpu.h"
#include "state/app_state.h"
#include "tests/support/program_state.h"
#include "tests/support/work_dir.h"

namespace {

// Writes shader.txt or model.txt byte by byte, runs the loader on it and compares what it stored
// with values worked out by hand. The ramp tests fill a local ShadeRamp with a marker first, so
// they see both what was written and what was left alone. The mesh tests read the result from the
// global mesh, which is why their fixture resets the program state around each test. Tables of
// named cases supply the file contents, and the helpers below build the longer or binary ones.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// What the ramp holds before the load, so that entries the loader does not write stand out.
constexpr float kUnwritten = -777.0f;

std::string Repeat(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// The number on each line equals the line's index, so Lines(3) is "0\r\n1\r\n2\r\n" and
// Counting(3) lists the entries it must give: 0, 1, 2. A skipped or doubled line shows up as a
// shifted value.
std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + "\r\n";
    return text;
}

std::vector<float> Counting(int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<float>(i));
    return values;
}

// Lowest byte first, whatever the byte order of the host: 2 becomes 02 00 00 00.
std::string LittleEndian32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// The bit pattern is kept exactly: 1.0f is 0x3F800000 and becomes the bytes 00 00 80 3F.
std::string FloatBytes(float value) { return LittleEndian32(std::bit_cast<uint32_t>(value)); }

// The file is a std::string so that it can hold a NUL byte; such a case must pass the length
// itself. An expected value may rest on 32-bit wrapping: in "2E4294967297" the exponent is 2^32 +
// 1, which wraps to 1, and 2E1 gives 20.
struct RampCase {
    const char* name;
    std::string file;
    std::vector<float> entries;  // the values of entries 0, 1, ...; the others stay unwritten
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of a
// dump of its bytes.
void PrintTo(const RampCase& ramp_case, std::ostream* out) { *out << ramp_case.name; }

std::string RampCaseName(const testing::TestParamInfo<RampCase>& info) { return info.param.name; }

using DataDirectoryTest = test_support::WorkDirTest;

class ShadeRampFileTest : public DataDirectoryTest, public testing::WithParamInterface<RampCase> {
protected:
    // The x87 control word sets rounding and precision, on which the last bit of a converted
    // number can depend, so the loader runs under the program's setting and not the test runner's.
    void SetUp() override {
        DataDirectoryTest::SetUp();
        previous_control_word_ = GetFpuControlWord();
        SetFpuControlWord(kProgramFpuControlWord);
    }

    // The control word belongs to the thread and outlasts the test, so it must be put back or
    // later tests would compute under it.
    void TearDown() override {
        SetFpuControlWord(previous_control_word_);
        DataDirectoryTest::TearDown();
    }

    uint16_t previous_control_word_ = 0;
};

// Entries compare bit for bit, so that a zero's sign counts.
TEST_P(ShadeRampFileTest, FillsTheEntriesTheFileReaches) {
    const RampCase& ramp_case = GetParam();
    WriteDataFile("shader.txt", ramp_case.file);
    ShadeRamp ramp;
    for (ShadeTexel& entry : ramp.entries) entry = {kUnwritten, kUnwritten, kUnwritten};

    ASSERT_TRUE(LoadShadeRamp(ramp));

    for (size_t k = 0; k < kShadeRampEntries; ++k) {
        // Entries past the end of the expected list must still hold the marker: with {0.5f,
        // 0.25f}, entries 2 and up are compared with -777. An empty list therefore demands that
        // nothing was written.
        const float expected = k < ramp_case.entries.size() ? ramp_case.entries[k] : kUnwritten;
        const ShadeTexel& entry = ramp.entries[k];
        EXPECT_EQ(std::bit_cast<uint32_t>(entry.red), std::bit_cast<uint32_t>(expected))
            << "entry " << k << " red " << entry.red << ", expected " << expected;
        // Green and blue are compared with red, not with the expected value, so a wrong number is
        // reported once and a channel that differs is reported apart.
        EXPECT_EQ(std::bit_cast<uint32_t>(entry.green), std::bit_cast<uint32_t>(entry.red)) << "entry " << k;
        EXPECT_EQ(std::bit_cast<uint32_t>(entry.blue), std::bit_cast<uint32_t>(entry.red)) << "entry " << k;
    }
}

// One number per file, on a line of its own.
INSTANTIATE_TEST_SUITE_P(NumberReader, ShadeRampFileTest, testing::ValuesIn(std::vector<RampCase>{
    {"Fraction", "0.5\r\n", {0.5f}},
    {"AboveOne", "1.5\r\n", {1.5f}},
    {"NegativeAfterBlanks", "  -0.25\r\n", {-0.25f}},
    {"NoIntegerPart", ".5\r\n", {0.5f}},
    {"NoFractionDigits", "5.\r\n", {5.0f}},
    {"EverythingOptional", "+.25E+1\r\n", {2.5f}},
    {"LowerCaseExponent", "1e-1\r\n", {0.1f}},
    {"ExponentOnFraction", "2.5E-1\r\n", {0.25f}},
    {"ExponentOnInteger", "25e-2\r\n", {0.25f}},
    {"TextAfterNumber", "0.5 bright\r\n", {0.5f}},
    {"SecondNumberSkipped", "0.2 0.4\r\n", {0.2f}},
    {"CommaEndsNumber", "1,5\r\n", {1.0f}},
    {"CommentLine", "# dark\r\n", {0.0f}},
    {"TextBeforeNumber", "bright 0.5\r\n", {0.0f}},
    {"LoneMinus", "-\r\n", {-0.0f}},
    {"NegativeZero", "-0\r\n", {-0.0f}},
    {"MinusBeforeDigitsOnlyInExponent", "5-3\r\n", {5.0f}},
    {"ExponentWithoutDigits", "7E\r\n", {7.0f}},
    {"TabAndFormFeedAreBlanks", "\t\f 0.75\r\n", {0.75f}},
    {"VerticalTabIsNoBlank", "\v0.5\r\n", {0.0f}},
    {"CtrlZIsNoBlank", "\x1A" "0.5\r\n", {0.0f}},
    {"NulIsNoBlank", std::string("\0" "0.5\r\n", 6), {0.0f}},
    {"TiesRoundToEven", "16777217\r\n", {16777216.0f}},
    {"TiesRoundToEvenUpwards", "16777219\r\n", {16777220.0f}},
    {"LargestFloat", "3.4028235E38\r\n", {std::numeric_limits<float>::max()}},
    {"BeyondFloatRange", "1E300\r\n", {kInfinity}},
    {"JustBeyondFloatRange", "3.5E38\r\n", {kInfinity}},
    {"BeyondExtendedRange", "-1E5000\r\n", {-kInfinity}},
    {"BelowFloatRange", "1E-300\r\n", {0.0f}},
    {"NegativeBelowFloatRange", "-1E-300\r\n", {-0.0f}},
    {"BelowSmallestDenormal", "1E-46\r\n", {0.0f}},
    {"ZeroWithHugeExponent", "0E5000\r\n", {0.0f}},
    {"NegativeZeroWithHugeExponent", "-0.0E99999\r\n", {-0.0f}},
    {"ExponentWrapsToOne", "2E4294967297\r\n", {20.0f}},
    {"NegativeExponentWrapsToOne", "5E-4294967295\r\n", {50.0f}},
    {"ExponentWrapsNegative", "1E2147483648\r\n", {0.0f}},
    {"ManyFractionDigits", "0.1234567890123456789012345678901234567890\r\n", {0.12345679f}},
    {"IntegerBeyondDoubleRange", "1" + Repeat("0", 400) + "E-400\r\n", {1.0f}},
}), RampCaseName);

// Two cases place a boundary on the reader's 128-byte buffer. "0.5" and 124 blanks are 127 bytes,
// so the carriage return is the last byte of the first buffer and the line feed the first of the
// next. After 126 blanks, "0." ends the first buffer and "25" opens the second. Lines(40) shows
// that the numbers 32 to 39 are dropped.
INSTANTIATE_TEST_SUITE_P(LineSkip, ShadeRampFileTest, testing::ValuesIn(std::vector<RampCase>{
    {"EmptyFile", "", {}},
    {"FewerThan32", "0.5\r\n0.25\r\n", {0.5f, 0.25f}},
    {"Exactly32", Lines(32), Counting(32)},
    {"MoreThan32", Lines(40), Counting(32)},
    {"BlankLinesUseNoEntry", "\r\n  \t\r\n0.5\r\n\r\n \t \r\n0.25\r\n", {0.5f, 0.25f}},
    {"TrailingEmptyLinesGiveOneZero", "0.5\r\n\r\n\r\n", {0.5f, 0.0f}},
    {"TrailingBlanksGiveOneZero", "0.5\r\n \t", {0.5f, 0.0f}},
    {"OnlyBlanks", " \r\n", {0.0f}},
    {"LastLineWithoutLineEnd", "0.5\r\n0.25", {0.5f, 0.25f}},
    {"LoneCarriageReturns", "0.5\r0.25\r0.75", {0.5f, 0.25f, 0.75f}},
    {"LoneLineFeedsEndNoLine", "0.5\n0.25\n0.75\n", {0.5f}},
    {"LineFeedAfterLineEndIsBlank", "0.5\r\n\n0.25\r\n", {0.5f, 0.25f}},
    {"TextLineUsesEntry", "# dark\r\n0.5\r\n", {0.0f, 0.5f}},
    {"LongLine", "0.75" + Repeat("x", 10000) + "\r\n0.25\r\n", {0.75f, 0.25f}},
    {"LineEndAcrossBufferRefill", "0.5" + Repeat(" ", 124) + "\r\n0.25", {0.5f, 0.25f}},
    {"NumberAcrossBufferRefill", Repeat(" ", 126) + "0.25\r\n", {0.25f}},
}), RampCaseName);

// The marker must survive, so a failed open may not even clear the ramp.
TEST_F(DataDirectoryTest, MissingShadeRampFileIsNotLoaded) {
    ShadeRamp ramp;
    for (ShadeTexel& entry : ramp.entries) entry = {kUnwritten, kUnwritten, kUnwritten};
    EXPECT_FALSE(LoadShadeRamp(ramp));
    for (const ShadeTexel& entry : ramp.entries) EXPECT_EQ(entry.red, kUnwritten);
}

class MeshFileTest : public DataDirectoryTest {
protected:
    // LoadMesh stores its result in the global mesh, which outlives the test, so the state is
    // reset here as well as in TearDown.
    void SetUp() override {
        DataDirectoryTest::SetUp();
        test_support::ResetProgramState();
    }
    void TearDown() override {
        test_support::ResetProgramState();
        DataDirectoryTest::TearDown();
    }
};

// Two triangles whose 36 floats are 1, 2, 3, ... in file order, then bytes that must be ignored.
TEST_F(MeshFileTest, TrianglesAreTakenByteForByteInFieldOrder) {
    // Two triangles of three vertices, each with a normal and a position of three floats, make 2 *
    // 3 * 6 = 36 floats, or 144 bytes.
    std::string payload;
    for (int i = 1; i <= 36; ++i) payload += FloatBytes(static_cast<float>(i));
    WriteDataFile("model.txt", LittleEndian32(2) + payload + "trailing bytes");

    ASSERT_TRUE(LoadMesh());

    ASSERT_EQ(mesh.triangle_count, 2);
    ASSERT_NE(mesh.triangles, nullptr);
    // The block must equal the payload as a whole, which also rules out padding between fields.
    // The field checks that follow then fix the order, normal before position, and the last one
    // reaches float 36, the end of the payload.
    EXPECT_EQ(std::memcmp(mesh.triangles, payload.data(), payload.size()), 0);
    const MeshVertex& first = mesh.triangles[0].vertices[0];
    EXPECT_EQ(first.normal.x, 1.0f);
    EXPECT_EQ(first.normal.y, 2.0f);
    EXPECT_EQ(first.normal.z, 3.0f);
    EXPECT_EQ(first.position.x, 4.0f);
    EXPECT_EQ(first.position.y, 5.0f);
    EXPECT_EQ(first.position.z, 6.0f);
    EXPECT_EQ(mesh.triangles[1].vertices[2].position.z, 36.0f);
}

// A count larger than the triangles present keeps its value; what the file lacks reads as zeros.
TEST_F(MeshFileTest, ShortPayloadIsZeroFilled) {
    // Three triangles need 216 bytes, so these 100 fill the first triangle and 28 bytes of the
    // second.
    const std::string payload(100, '\xAB');
    WriteDataFile("model.txt", LittleEndian32(3) + payload);

    ASSERT_TRUE(LoadMesh());

    ASSERT_EQ(mesh.triangle_count, 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(mesh.triangles);
    // Bytes 0 to 99 must be 0xAB and bytes 100 to 215 zero. Reading through unsigned char matters:
    // as a signed char 0xAB would be negative and never equal the int 0xAB.
    for (size_t i = 0; i < 3 * sizeof(MeshTriangle); ++i)
        ASSERT_EQ(bytes[i], i < payload.size() ? 0xAB : 0) << "byte " << i;
}

// The flag separates two outcomes that leave the same empty mesh: a count of zero is a successful
// load, a refused count is not.
struct MeshCountCase {
    const char* name;
    std::string file;
    bool loaded;
};

void PrintTo(const MeshCountCase& count_case, std::ostream* out) { *out << count_case.name; }

class MeshCountTest : public MeshFileTest, public testing::WithParamInterface<MeshCountCase> {};

// Either way the mesh ends up empty: no triangles, and no block.
TEST_P(MeshCountTest, EmptyMesh) {
    // At 72 bytes a triangle, the refused count 59652324 needs 4294967328 bytes, which would wrap
    // to 32 in 32 bits. One triangle fewer needs 4294967256 and still fits.
    WriteDataFile("model.txt", GetParam().file);
    EXPECT_EQ(LoadMesh(), GetParam().loaded);
    EXPECT_EQ(mesh.triangle_count, 0);
    EXPECT_EQ(mesh.triangles, nullptr);
}

// 59652323 triangles are the most whose byte size fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(Counts, MeshCountTest, testing::ValuesIn(std::vector<MeshCountCase>{
    {"ZeroCount", LittleEndian32(0), true},
    {"ZeroCountWithTrailingBytes", LittleEndian32(0) + std::string(72, '\x01'), true},
    {"MinusOneRefused", LittleEndian32(0xFFFFFFFF) + std::string(72, '\x01'), false},
    {"MostNegativeRefused", LittleEndian32(0x80000000), false},
    {"SizeBeyond32BitsRefused", LittleEndian32(59652324) + std::string(72, '\x01'), false},
    {"HighestCountRefused", LittleEndian32(0x7FFFFFFF), false},
}), [](const testing::TestParamInfo<MeshCountCase>& info) { return std::string(info.param.name); });

TEST_F(MeshFileTest, MissingFileLeavesMeshUnchanged) {
    MeshTriangle triangle{};
    // Neither value is what an empty mesh holds, so a loader that cleared the mesh before opening
    // the file would be caught. The pointer is only compared, so the count need not match the
    // single triangle.
    mesh = {7, &triangle};
    EXPECT_FALSE(LoadMesh());
    EXPECT_EQ(mesh.triangle_count, 7);
    EXPECT_EQ(mesh.triangles, &triangle);
}

}  // namespace
