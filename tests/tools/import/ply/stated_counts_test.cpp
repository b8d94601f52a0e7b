// The counts a file's header states: PLY elements and binary STL triangles, and no counts where a
// file states none.
#include "tools/meshtool/import/ply/stated_counts.h"

#include <gtest/gtest.h>

#include "tests/support/work_dir.h"
#include "tests/tools/ply_fixtures.h"

namespace meshtool_test {
namespace {

using meshtool::StatedCount;
using meshtool::StatedCounts;
using meshtool::StatedCountsOf;

// Builds 80 header bytes, a 4-byte count with the lowest byte first and 50 zero bytes per
// triangle: 84 + 50n in all. The stated count and the triangles held are separate arguments so
// that they can disagree. A header text longer than 80 bytes is cut, a shorter one padded with
// spaces.
std::string BinaryStl(std::uint32_t stated, std::size_t triangles, const std::string& header) {
    std::string bytes = header;
    bytes.resize(80, ' ');
    for (int i = 0; i < 4; ++i) {
        // For 1000, which is 0x3E8, the bytes are E8 03 00 00.
        bytes += static_cast<char>((stated >> (8 * i)) & 0xFF);
    }
    bytes.append(50 * triangles, '\0');
    return bytes;
}

struct CountsCase {
    const char* name;
    std::string bytes;
    // Stands for a file name that says STL, which lets a file of the wrong size still be taken for
    // binary STL.
    bool named_stl;
    // Empty together with counts when the file is not recognised as stating any.
    std::string format;
    std::vector<std::pair<std::string, std::uint64_t>> counts;
};

void PrintTo(const CountsCase& c, std::ostream* out) { *out << c.name; }

class Counts : public ::testing::TestWithParam<CountsCase> {};

TEST_P(Counts, AreTheHeadersOwn) {
    const CountsCase& c = GetParam();
    const StatedCounts counts = StatedCountsOf(c.bytes, c.bytes.size(), c.named_stl);
    EXPECT_EQ(counts.format, c.format);
    // Copied into plain pairs so that one comparison covers names, numbers and order.
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const StatedCount& count : counts.counts) {
        found.emplace_back(count.name, count.count);
    }
    EXPECT_EQ(found, c.counts);
}

const std::string kFacesPly =
    "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 134345\r\nproperty float x\r\nproperty float y\r\n"
    "property float z\r\nelement face 7\r\nproperty list uchar int vertex_indices\r\nend_header\r\n";

// Two stated triangles need exactly 184 bytes, so 183 and 185 are refused without the name's word,
// while an exact size wins even over a header beginning with "solid". In the ASCII cases the file
// is named STL and long enough for a count; its spaces would read as 538976288 triangles if the
// leading "solid" were not heeded. Cutting 12 bytes from the PLY header removes its whole
// end_header line.
INSTANTIATE_TEST_SUITE_P(
    Files, Counts,
    ::testing::Values(
        CountsCase{"ply_strips", WritePly({"ascii", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}, {2, 1, 0}}}),
                   false, "PLY", {{"vertex", 3}, {"tristrips", 2}}},
        CountsCase{"ply_crlf_header", kFacesPly, false, "PLY", {{"vertex", 134345}, {"face", 7}}},
        CountsCase{"ply_header_unfinished", kFacesPly.substr(0, kFacesPly.size() - 12), false, "", {}},
        CountsCase{"stl_whole", BinaryStl(3, 3, "made by a test"), false, "binary STL", {{"triangle", 3}}},
        CountsCase{"stl_whole_saying_solid", BinaryStl(2, 2, "solid but binary"), false, "binary STL",
                   {{"triangle", 2}}},
        CountsCase{"stl_short", BinaryStl(1000, 2, "made by a test"), true, "binary STL", {{"triangle", 1000}}},
        CountsCase{"stl_short_not_named_so", BinaryStl(1000, 2, "made by a test"), false, "", {}},
        // Only an exact size makes a file binary STL when its name does not say so.
        CountsCase{"stl_a_byte_short_not_named_so", BinaryStl(2, 2, "made by a test").substr(0, 183), false, "", {}},
        CountsCase{"stl_a_byte_over_not_named_so", BinaryStl(2, 2, "made by a test") + '\0', false, "", {}},
        CountsCase{"stl_ascii", "solid cube\n" + std::string(200, ' ') + "\nendsolid cube\n", true, "", {}},
        CountsCase{"stl_ascii_indented", " \tsolid cube\n" + std::string(200, ' ') + "\nendsolid cube\n", true, "", {}},
        CountsCase{"obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n" + std::string(100, '#'), false, "", {}},
        CountsCase{"too_small", "ply", true, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nine triangles would need 534 bytes and the file has 184, so only the name can identify it. The
// capital extension shows that case does not matter, the same bytes under another name give
// nothing, and a missing file gives empty counts instead of an exception.
TEST(StatedCounts, ReadFromAFileNamedStl) {
    const test_support::TempDir dir("stated_counts");
    const std::string bytes = BinaryStl(9, 2, "cut short");
    test_support::WriteText(dir.path / "part.STL", bytes);
    test_support::WriteText(dir.path / "part.bin", bytes);
    const StatedCounts named = meshtool::ReadStatedCounts(dir.path / "part.STL");
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_NE(meshtool::FindStatedCount(named, "triangle"), nullptr);
    EXPECT_EQ(meshtool::FindStatedCount(named, "triangle")->count, 9u);
    EXPECT_EQ(meshtool::FindStatedCount(named, "vertex"), nullptr);
    EXPECT_TRUE(meshtool::ReadStatedCounts(dir.path / "part.bin").counts.empty());
    EXPECT_TRUE(meshtool::ReadStatedCounts(dir.path / "missing.stl").counts.empty());
}

// PLY counts are worded as entries of the named element, STL counts as the things themselves. The
// stated 1 takes the singular, the delivered 0 the plural.
TEST(StatedCounts, AShortResultNamesBothCounts) {
    const StatedCounts ply{"PLY", {{"vertex", 134345}, {"tristrips", 1}}};
    EXPECT_EQ(meshtool::ShortResultError(ply, ply.counts[0], 3, "vertex", "vertices"),
              "the PLY header states 134345 vertex entries, but the model library delivered 3 vertices");
    const StatedCounts stl{"binary STL", {{"triangle", 1}}};
    EXPECT_EQ(meshtool::ShortResultError(stl, stl.counts[0], 0, "triangle", "triangles"),
              "the binary STL header states 1 triangle, but the model library delivered 0 triangles");
}

}  // namespace
}  // namespace meshtool_test
