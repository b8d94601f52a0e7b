/*
 * Tests the mesh format in both directions: encoding to bytes, parsing bytes, and reading files
 * whole or in blocks. A file is a 4-byte count followed by 72 bytes per triangle, and the count
 * and the payload may disagree. Most tests build such a disagreement and check that only complete
 * triangles within the count come out. The file tests write into a scratch directory first; block
 * reading takes two steps, the head and then the blocks that the head describes.
 */
#include "tools/meshtool/mesh/mesh_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstring>

#include "tests/tools/test_support.h"

namespace {

using meshtool::MeshFile;
using meshtool::Triangle;
using meshtool::TriangleList;
using meshtool_test::MeshImage;
using meshtool_test::ReadBytes;
using meshtool_test::WriteBytes;
namespace fs = std::filesystem;

// Assembles the value by shifts, so the check does not depend on the byte order of the machine.
// Each byte is widened to unsigned before its shift, because a plain byte would be promoted to int
// and a high one shifted by 24 would reach the sign bit. The caller must leave four bytes from
// offset on; nothing checks it.
float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return std::bit_cast<float>(bits);
}

// Every float of the triangle distinct, so a swapped field shows up.
Triangle NumberedTriangle(float base) {
    // Vertices are 10 apart and fields 1 apart: with base 0, vertex 1 starts at 11 and vertex 2
    // ends at 26. Bases 100 apart therefore share no value.
    Triangle t;
    for (int k = 0; k < 3; ++k) {
        const float v = base + 10.0f * static_cast<float>(k);
        t.vertices[k].normal = {v + 1.0f, v + 2.0f, v + 3.0f};
        t.vertices[k].position = {v + 4.0f, v + 5.0f, v + 6.0f};
    }
    return t;
}

TEST(MeshEncoding, WritesLittleEndianCountThenNormalBeforePositionForEachVertex) {
    const std::vector<std::uint8_t> bytes = meshtool::EncodeMesh({NumberedTriangle(0.0f), NumberedTriangle(100.0f)});
    ASSERT_EQ(bytes.size(), 4u + 2u * 72u);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<std::uint8_t>{2, 0, 0, 0}));
    // 1.0f is 0x3F800000, lowest byte first.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8)),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    // A vertex is six floats, 24 bytes: the normal at 0, the position at 12. The offsets below add
    // that to the 4-byte count, and 72 more reaches the second triangle.
    EXPECT_EQ(FloatAt(bytes, 4), 1.0f);        // vertex 0 normal x
    EXPECT_EQ(FloatAt(bytes, 4 + 12), 4.0f);   // vertex 0 position x
    EXPECT_EQ(FloatAt(bytes, 4 + 20), 6.0f);   // vertex 0 position z
    EXPECT_EQ(FloatAt(bytes, 4 + 24), 11.0f);  // vertex 1 normal x
    EXPECT_EQ(FloatAt(bytes, 4 + 48), 21.0f);  // vertex 2 normal x
    EXPECT_EQ(FloatAt(bytes, 4 + 72), 101.0f); // second triangle
}

TEST(MeshEncoding, ParsingWhatWasWrittenGivesTheSameBits) {
    Triangle odd = NumberedTriangle(0.5f);
    odd.vertices[1].position.y = -0.0f;
    const TriangleList triangles{NumberedTriangle(-3.25f), odd};
    const MeshFile file = meshtool::ParseMesh(meshtool::EncodeMesh(triangles));
    ASSERT_EQ(file.triangles.size(), triangles.size());
    // Comparing bytes is stricter than comparing floats, since -0 equals 0 by value. The negative
    // zero planted above would otherwise go unnoticed if it lost its sign.
    EXPECT_EQ(std::memcmp(file.triangles.data(), triangles.data(), sizeof(Triangle) * triangles.size()), 0);
    EXPECT_EQ(file.count, 2);
}

// count is empty when the file is too short to hold its four bytes, which differs from a stored
// count of 0. triangles is the number expected to be kept.
struct ParseCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::int32_t> count;
    std::size_t triangles;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class MeshParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MeshParsing, KeepsOnlyCompleteTrianglesTheCountAllows) {
    const ParseCase& c = GetParam();
    const MeshFile file = meshtool::ParseMesh(c.bytes);
    EXPECT_EQ(file.file_size, c.bytes.size());
    EXPECT_EQ(file.count, c.count);
    EXPECT_EQ(file.triangles.size(), c.triangles);
}

// MeshImage takes the count and the payload length in bytes. With count 3 and 154 bytes, two
// triangles are complete and the last 10 bytes are dropped. Negative and too large counts are
// still reported as stored, yet yield no triangles although 72 bytes would hold one.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MeshParsing,
    ::testing::Values(ParseCase{"empty_file", {}, std::nullopt, 0}, ParseCase{"two_bytes", {1, 0}, std::nullopt, 0},
                      ParseCase{"negative_count", MeshImage(-1, 72), -1, 0},
                      ParseCase{"count_too_large", MeshImage(59652324, 72), 59652324, 0},
                      ParseCase{"zero_count_with_payload", MeshImage(0, 72), 0, 0},
                      ParseCase{"short_payload", MeshImage(3, 2 * 72 + 10), 3, 2},
                      ParseCase{"trailing_bytes", MeshImage(1, 72 + 5), 1, 1},
                      ParseCase{"exact", MeshImage(2, 2 * 72), 2, 2}),
    [](const auto& test) { return std::string(test.param.name); });

class MeshFileIo : public meshtool_test::ScratchDir {};

TEST_F(MeshFileIo, ReadsTheWholeFileSizeButOnlyTheTrianglesTheCountCallsFor) {
    // The extra 1000 bytes could hold 13 more triangles, so this shows that the count, not the
    // payload, sets the limit.
    WriteBytes(Path("m"), MeshImage(1, 72 + 1000));
    const MeshFile file = meshtool::ReadMeshFile(Path("m"));
    EXPECT_EQ(file.file_size, 4u + 72u + 1000u);
    EXPECT_EQ(file.triangles.size(), 1u);
}

// At 72 bytes each this count calls for about 4.3 GB, while the file holds 4 bytes. The result
// must follow what is present, not what is announced.
TEST_F(MeshFileIo, LargestCountInATinyFileLoadsNothing) {
    WriteBytes(Path("m"), MeshImage(59652323, 0));
    const MeshFile file = meshtool::ReadMeshFile(Path("m"));
    EXPECT_EQ(file.count, 59652323);
    EXPECT_TRUE(file.triangles.empty());
}

// The head counts the complete triangles; the blocks deliver them in order, the last block short,
// and never the part of a triangle at the end.
TEST_F(MeshFileIo, HeadCountsAndBlocksDeliverTheCompleteTriangles) {
    TriangleList triangles;
    // Three triangles beyond a full block, less the one cut short below, leave a second block of
    // two.
    for (std::size_t i = 0; i < meshtool::kTriangleBlock + 3; ++i) triangles.push_back(NumberedTriangle(static_cast<float>(i)));
    std::vector<std::uint8_t> bytes = meshtool::EncodeMesh(triangles);
    // Dropping a single byte makes the last triangle incomplete, while the stored count still
    // includes it.
    bytes.resize(bytes.size() - 1);
    WriteBytes(Path("m"), bytes);
    const MeshFile head = meshtool::ReadMeshFileHead(Path("m"));
    EXPECT_EQ(head.file_size, bytes.size());
    EXPECT_EQ(head.count, static_cast<std::int32_t>(triangles.size()));
    EXPECT_EQ(head.complete_triangles, triangles.size() - 1);
    EXPECT_TRUE(head.triangles.empty());
    TriangleList read;
    std::vector<std::size_t> sizes;
    meshtool::ForEachTriangleBlock(Path("m"), head, [&](std::span<const Triangle> block) {
        sizes.push_back(block.size());
        read.insert(read.end(), block.begin(), block.end());
    });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{meshtool::kTriangleBlock, 2}));
    ASSERT_EQ(read.size(), triangles.size() - 1);
    EXPECT_EQ(std::memcmp(read.data(), triangles.data(), sizeof(Triangle) * read.size()), 0);
}

TEST_F(MeshFileIo, MissingFileDirectoryOrPipeCannotBeRead) {
    EXPECT_THROW(meshtool::ReadMeshFile(Path("missing")), std::runtime_error);
    // On some platforms a directory can be opened like a file and fails only when read, so it is a
    // case apart from a missing path.
    EXPECT_THROW(meshtool::ReadMeshFile(dir_), std::runtime_error);
    // A pipe would keep the reader, and the program's loader, waiting for ever.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    EXPECT_THROW(meshtool::ReadMeshFile(Path("pipe")), std::runtime_error);
    EXPECT_THROW(meshtool::ReadMeshFileHead(Path("pipe")), std::runtime_error);
}

}  // namespace
