// The PLY strip reader: strips decoded with their winding kept, joins dropped, the three formats,
// and malformed files refused with a reason; and what the model library makes of the same file.
#include "tools/meshtool/import/ply/strips.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "tests/support/work_dir.h"
#include "tests/tools/ply_fixtures.h"

namespace meshtool_test {
namespace {

using meshtool::PlyStripsRead;
using meshtool::ReadPlyStrips;

// The z part of the cross product of two edges, twice the triangle's area in the xy plane:
// positive when the corners run counterclockwise seen from +z. The corners (0, 0), (1, 0), (0, 1)
// give 1.
double FacingZ(const std::vector<std::array<float, 3>>& p, const std::array<std::uint32_t, 3>& t) {
    const auto& a = p[t[0]];
    const auto& b = p[t[1]];
    const auto& c = p[t[2]];
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Four vertices and one strip, 2 0 3 1, which decodes to {2, 0, 3} and {3, 0, 1}. In binary the
// body is 48 bytes of vertices, a 4-byte count and 16 bytes of indices, 68 in all; the cuts and
// insertions below are worked out from this layout.
std::string ValidStrips(const std::string& format) { return WritePly({format, Grid(1, 1), {}, {{2, 0, 3, 1}}}); }

// The cut must not exceed the size: the subtraction would wrap round and the bytes come back
// whole.
std::string Truncated(std::string bytes, std::size_t cut) { return bytes.substr(0, bytes.size() - cut); }

// Replaces the first occurrence only. Text that is not there makes replace throw
// std::out_of_range, so a case whose fixture has changed fails instead of testing an unaltered
// file.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
    return bytes.replace(bytes.find(from), from.size(), to);
}

struct FormatCase {
    const char* name;
    const char* format;
    const char* index_type;
};

class StripFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StripFormats, EveryTriangleOfSeveralStripsKeepsTheStripsWinding) {
    constexpr int kColumns = 5;
    PlyStripFile file{GetParam().format, Grid(kColumns, 4), {}, GridStrips(kColumns), "uchar", GetParam().index_type};
    const PlyStripsRead read = ReadPlyStrips(WritePly(file));
    // The result holds either strips or an error; asserting here keeps the dereference below from
    // running on an empty one and prints the reader's reason.
    ASSERT_TRUE(read.strips) << read.error;
    const meshtool::PlyStrips& strips = *read.strips;
    EXPECT_EQ(strips.positions, file.positions);
    EXPECT_TRUE(strips.normals.empty());
    EXPECT_EQ(strips.triangles.size(), TrianglesIn(file.strips));
    // Four rows of five cells with two triangles each make 40, a figure that does not rest on the
    // fixture's own TrianglesIn.
    EXPECT_EQ(strips.triangles.size(), 4u * 2 * kColumns);
    EXPECT_EQ(strips.strips, 3u);
    EXPECT_EQ(strips.joins_dropped, 4u);
    std::set<std::array<std::uint32_t, 3>> distinct;
    for (const auto& triangle : strips.triangles) {
        EXPECT_GT(FacingZ(strips.positions, triangle), 0.0) << triangle[0] << " " << triangle[1] << " " << triangle[2];
        // Sorting a copy makes the set blind to winding and starting corner, so a triangle read a
        // second time in another order is still found.
        std::array<std::uint32_t, 3> sorted = triangle;
        std::sort(sorted.begin(), sorted.end());
        distinct.insert(sorted);
    }
    EXPECT_EQ(distinct.size(), strips.triangles.size()) << "a triangle is read twice";
}

// The short indices check that two-byte values are swapped and stepped over by their own width,
// which int alone would not show.
INSTANTIATE_TEST_SUITE_P(Formats, StripFormats,
                         ::testing::Values(FormatCase{"ascii", "ascii", "int"},
                                           FormatCase{"little_endian", "binary_little_endian", "int"},
                                           FormatCase{"big_endian", "binary_big_endian", "int"},
                                           FormatCase{"big_endian_short", "binary_big_endian", "short"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Triangle k takes the strip's entries k to k + 2, and an odd k swaps the first two to keep the
// facing. Here k = 1 takes 0 4 1 and becomes {4, 0, 1}; k = 3 takes 1 5 2 and becomes {5, 1, 2}.
// The exact order of corners is compared, not just the set.
TEST(PlyStrips, OddTrianglesHaveTheirFirstTwoCornersSwapped) {
    PlyStripFile file{"ascii", Grid(2, 1), {}, {{3, 0, 4, 1, 5, 2}}};
    const PlyStripsRead read = ReadPlyStrips(WritePly(file));
    ASSERT_TRUE(read.strips) << read.error;
    const std::vector<std::array<std::uint32_t, 3>> expected = {{3, 0, 4}, {4, 0, 1}, {4, 1, 5}, {5, 1, 2}};
    EXPECT_EQ(read.strips->triangles, expected);
}

TEST(PlyStrips, ReadsNormalsAndSkipsOtherPropertiesAndElements) {
    PlyStripFile file{"binary_little_endian", Grid(1, 1), {{0, 0, 1}, {0, 0.6f, 0.8f}, {1, 0, 0}, {0, -1, 0}},
                      {{2, 0, 3, 1}}};
    // A property belongs to the element before it, so material becomes part of the strip entry,
    // while edge opens an element of its own. Its two entries are stated but never written: a
    // reader that went on past the strips would meet the end of the file.
    file.header_extra = "property uchar material\nelement edge 2\nproperty int a\nproperty int b\n";
    std::string bytes = WritePly(file);
    // The strip entry is followed by its material byte; the edges come after and are not read.
    bytes.insert(bytes.size(), 1, '\x07');
    const PlyStripsRead read = ReadPlyStrips(bytes);
    ASSERT_TRUE(read.strips) << read.error;
    EXPECT_EQ(read.strips->normals, file.normals);
    EXPECT_EQ(read.strips->triangles.size(), 2u);
}

// An element between the vertices and the strips: a list element read entry by entry in ASCII,
// a fixed-size one stepped over in binary.
TEST(PlyStrips, StepsOverAnElementBeforeTheStrips) {
    for (const std::string format : {"ascii", "binary_big_endian"}) {
        const bool ascii = format == "ascii";
        std::string bytes = ValidStrips(format);
        const std::string element = ascii ? "element group 2\nproperty list uchar int members\n"
                                          : "element edge 2\nproperty int a\nproperty short b\n";
        // Elements are stored in the order the header declares them, so the new entries must also
        // go between the vertices and the strip in the body.
        bytes.insert(bytes.find("element tristrips"), element);
        // The data begins after the 11 bytes of end_header and its newline.
        const std::size_t data = bytes.find("end_header\n") + 11;
        // In binary the strip begins after four vertices of 12 bytes. In ASCII the loop below
        // finds the place instead, stepping over one line per vertex.
        std::size_t strips = ascii ? data : data + 4 * 12;
        for (int line = 0; ascii && line < 4; ++line) {
            strips = bytes.find('\n', strips) + 1;
        }
        // The ASCII entries differ in length, so each must be read by its own count. The binary
        // ones take 4 + 2 bytes, 12 for both; a step wrong by even one byte would leave the
        // strip's count and indices misread.
        bytes.insert(strips, ascii ? "3 0 1 2\n4 0 1 2 3\n" : std::string(12, '\x09'));
        const PlyStripsRead read = ReadPlyStrips(bytes);
        ASSERT_TRUE(read.strips) << format << ": " << read.error;
        const std::vector<std::array<std::uint32_t, 3>> expected = {{2, 0, 3}, {3, 0, 1}};
        EXPECT_EQ(read.strips->triangles, expected) << format;
    }
}

// The largest 32-bit value ends one strip and starts the next within the same entry. Taken for an
// index it would lie far outside the six vertices. The file has one entry, yet two strips are
// counted, since the count is of the parts between restarts.
TEST(PlyStrips, UnsignedIndicesRestartAtTheirLargestValue) {
    PlyStripFile file{"binary_big_endian", Grid(2, 1), {}, {{3, 0, 4, 4294967295LL, 4, 1, 5}}, "int", "uint"};
    const PlyStripsRead read = ReadPlyStrips(WritePly(file));
    ASSERT_TRUE(read.strips) << read.error;
    const std::vector<std::array<std::uint32_t, 3>> expected = {{3, 0, 4}, {4, 1, 5}};
    EXPECT_EQ(read.strips->triangles, expected);
    EXPECT_EQ(read.strips->strips, 2u);
}

struct MalformedCase {
    const char* name;
    std::string bytes;
    // A part of the message, looked for anywhere in it, so the wording around it may change.
    const char* error;
};

class MalformedStrips : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStrips, AreRefusedWithTheReason) {
    const PlyStripsRead read = ReadPlyStrips(GetParam().bytes);
    EXPECT_FALSE(read.strips);
    EXPECT_NE(read.error.find(GetParam().error), std::string::npos) << read.error;
    // The reason must stay on one line even where it quotes words from the file.
    EXPECT_EQ(read.error.find('\n'), std::string::npos);
}

// The vertex cut takes 20 bytes of strip, the whole last vertex and 6 bytes of the one before: 38
// of 68. The 30 left are two whole vertices and half of entry 2, which the message names. Index 4
// is the first outside four vertices. The misspelt end_header is reported as an unknown header
// line, and faces beside strips are refused although both are well formed.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedStrips,
    ::testing::Values(
        MalformedCase{"binary_cut_in_strip", Truncated(ValidStrips("binary_little_endian"), 2),
                      "ends inside entry 0 of the 1 in element 'tristrips'"},
        MalformedCase{"binary_cut_in_vertices",
                      Truncated(ValidStrips("binary_big_endian"), 4 * 5 + 4 + 12 + 2),
                      "ends inside entry 2 of the 4 in element 'vertex'"},
        MalformedCase{"ascii_cut", Truncated(ValidStrips("ascii"), 4), "ends inside entry 0 of the 1 in element 'tristrips'"},
        MalformedCase{"ascii_word", Replaced(ValidStrips("ascii"), "4 2 0 3 1", "4 2 zero 3 1"), "no number"},
        MalformedCase{"index_past_the_end", WritePly({"ascii", Grid(1, 1), {}, {{2, 0, 4, 1}}}),
                      "vertex index 4 in entry 0 of the 1 in element 'tristrips', outside the 4 vertices"},
        MalformedCase{"negative_index", WritePly({"binary_little_endian", Grid(1, 1), {}, {{2, 0, -2, 1}}}),
                      "vertex index -2"},
        MalformedCase{"no_strips", Replaced(ValidStrips("ascii"), "tristrips", "faces"), "no tristrips element"},
        MalformedCase{"no_vertices", Replaced(ValidStrips("ascii"), "element vertex", "element point"),
                      "no vertex element"},
        MalformedCase{"no_z", Replaced(ValidStrips("ascii"), "property float z", "property float w"),
                      "x, y and z"},
        MalformedCase{"float_indices", Replaced(ValidStrips("ascii"), "list int int", "list int float"),
                      "no integers"},
        MalformedCase{"no_end_header", Replaced(ValidStrips("ascii"), "end_header", "end_headr"),
                      "does not know: 'end_headr'"},
        MalformedCase{"unknown_format", Replaced(ValidStrips("ascii"), "ascii", "binary_middle_endian"),
                      "unknown format 'binary_middle_endian'"},
        MalformedCase{"not_ply", "solid cube\n", "does not begin with a PLY header"},
        MalformedCase{"faces_too",
                      Replaced(ValidStrips("ascii"), "element tristrips",
                               "element face 1\nproperty list uchar int vertex_indices\nelement tristrips"),
                      "faces as well as tristrips"}),
    [](const auto& info) { return std::string(info.param.name); });

// A PLY file of the given elements (header lines) and body.
std::string PlyOf(const std::string& format, const std::string& elements, const std::string& body) {
    // The elements must be whole header lines, each with its newline, and the body must follow in
    // the same order; nothing here checks that the two agree, which is what the cases make use of.
    return "ply\nformat " + format + " 1.0\n" + elements + "end_header\n" + body;
}

// Three vertices of 12 bytes; kTriangleAscii and the start of BinaryBody hold the same corners.
const std::string kTriangle = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
const std::string kTriangleAscii = "0 0 0\n1 0 0\n0 1 0\n";

// Only states the count and writes no faces. It is 64 bits wide so that a header can claim far
// more entries than its body has.
std::string FacesOf(std::uint64_t count, const std::string& list_name = "vertex_indices") {
    return "element face " + std::to_string(count) + "\nproperty list uchar int " + list_name + "\n";
}

// A binary little-endian body: the triangle's vertices, then values of the given types.
std::string BinaryBody(const std::vector<std::pair<std::string, double>>& values) {
    std::string body;
    for (int i = 0; i < 9; ++i) {
        // Of the nine floats, number 3 is the second vertex's x and number 7 the third vertex's y,
        // which gives (0, 0, 0), (1, 0, 0) and (0, 1, 0).
        AppendValue(body, "binary_little_endian", "float", i == 3 || i == 7 ? 1.0 : 0.0);
    }
    for (const auto& [type, value] : values) {
        // Each value is written in its own type, so a face is its uchar count followed by its int
        // indices, 13 bytes for three corners.
        AppendValue(body, "binary_little_endian", type, value);
    }
    return body;
}

struct BodyCase {
    const char* name;
    std::string bytes;
    std::string reason;  // empty: nothing said
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class PlyBody : public ::testing::TestWithParam<BodyCase> {};

// A file that ends before its last entry, an element of more entries than the bytes after it hold
// and a face without corners are named; other faults are left to the reader.
TEST_P(PlyBody, FaultNamedOnlyWhereTheLibraryWouldMakeUpLoopOrCrash) {
    // Compared whole, unlike the reader's errors above, since an empty reason has to mean that
    // nothing was said.
    EXPECT_EQ(meshtool::PlyBodyFault(GetParam().bytes), GetParam().reason);
}

// The 9 bytes left in the ASCII cases are the 8 of the face line and the newline still ending the
// last vertex line, so 10 entries are one too many. The largest 64-bit count guards against
// arithmetic that wraps round. In binary the single face uses up the body, which leaves 0 bytes
// for the notes after it. An empty list counts as a fault only in a face: the same in element
// group passes, and so does a face of one corner.
INSTANTIATE_TEST_SUITE_P(
    Files, PlyBody,
    ::testing::Values(
        BodyCase{"whole_ascii", ValidStrips("ascii"), ""},
        BodyCase{"whole_big_endian", ValidStrips("binary_big_endian"), ""},
        BodyCase{"ascii_cut", Truncated(ValidStrips("ascii"), 4),
                 "the PLY file ends inside entry 0 of the 1 in element 'tristrips'"},
        BodyCase{"binary_cut_in_vertices", Truncated(ValidStrips("binary_little_endian"), 4 * 5 + 4 + 12 + 2),
                 "the PLY file ends inside entry 2 of the 4 in element 'vertex'"},
        BodyCase{"word_in_ascii", Replaced(ValidStrips("ascii"), "4 2 0 3 1", "4 2 zero 3 1"), ""},
        BodyCase{"no_header", "solid cube\n", ""},
        // Entries of no properties: each takes at least its line.
        BodyCase{"ascii_empty_entries_held", PlyOf("ascii", kTriangle + "element note 2\n" + FacesOf(1),
                                                   kTriangleAscii + "\n\n3 0 1 2\n"),
                 ""},
        BodyCase{"ascii_empty_entries_beyond",
                 PlyOf("ascii", kTriangle + "element note 10\n" + FacesOf(1), kTriangleAscii + "3 0 1 2\n"),
                 "the PLY header states 10 entries in element 'note', more than the 9 bytes left in the file can hold"},
        BodyCase{"ascii_empty_entries_endless",
                 PlyOf("ascii", kTriangle + "element note 18446744073709551615\n" + FacesOf(1),
                       kTriangleAscii + "3 0 1 2\n"),
                 "the PLY header states 18446744073709551615 entries in element 'note', more than the 9 bytes left "
                 "in the file can hold"},
        BodyCase{"binary_empty_entries_beyond",
                 PlyOf("binary_little_endian", kTriangle + FacesOf(1) + "element note 5\n",
                       BinaryBody({{"uchar", 3}, {"int", 0}, {"int", 1}, {"int", 2}})),
                 "the PLY header states 5 entries in element 'note', more than the 0 bytes left in the file can hold"},
        // A list takes at least its count: 4 bytes hold no more than 4 faces.
        BodyCase{"binary_lists_beyond",
                 PlyOf("binary_little_endian", kTriangle + FacesOf(4000000000), BinaryBody({{"int", 0}})),
                 "the PLY header states 4000000000 entries in element 'face', more than the 4 bytes left in the "
                 "file can hold"},
        BodyCase{"ascii_face_without_corners",
                 PlyOf("ascii", kTriangle + FacesOf(3), kTriangleAscii + "3 0 1 2\n0\n3 0 2 1\n"),
                 "face 1 of the PLY file has no corners"},
        BodyCase{"binary_face_without_corners",
                 PlyOf("binary_little_endian", kTriangle + FacesOf(2, "vertex_index"),
                       BinaryBody({{"uchar", 3}, {"int", 0}, {"int", 1}, {"int", 2}, {"uchar", 0}})),
                 "face 1 of the PLY file has no corners"},
        BodyCase{"face_of_one_corner", PlyOf("ascii", kTriangle + FacesOf(1), kTriangleAscii + "1 0\n"), ""},
        BodyCase{"empty_list_elsewhere",
                 PlyOf("ascii", kTriangle + "element group 1\nproperty list uchar int members\n" + FacesOf(1),
                       kTriangleAscii + "0\n3 0 1 2\n"),
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlyStrips, DoublesBeyondTheFloatRangeBecomeInfinities) {
    std::string bytes = Replaced(ValidStrips("ascii"), "property float x", "property double x");
    // The header's end is part of the searched text so that the first vertex's x is replaced and
    // no other zero. A float cannot hold -1e300; the reader takes it as minus infinity and does
    // not refuse the file.
    bytes = Replaced(bytes, "end_header\n0.000000", "end_header\n-1e300");
    const PlyStripsRead read = ReadPlyStrips(bytes);
    ASSERT_TRUE(read.strips) << read.error;
    EXPECT_EQ(read.strips->positions[0][0], -std::numeric_limits<float>::infinity());
}

// At 12 bytes each, the stated positions would need 48 GB, while the body has 68 bytes. The
// refusal has to come from running out of file, not from a failed allocation.
TEST(PlyStrips, AVertexCountBeyondTheFileIsRefusedWithoutReservingIt) {
    const std::string bytes = Replaced(ValidStrips("binary_little_endian"), "element vertex 4",
                                       "element vertex 4000000000");
    const PlyStripsRead read = ReadPlyStrips(bytes);
    EXPECT_FALSE(read.strips);
    EXPECT_NE(read.error.find("ends inside"), std::string::npos) << read.error;
}

// What the model library delivers for a binary strip file, for the import to know when to read
// the strips itself: the packaged library delivers a single face.
TEST(PlyStrips, TheModelLibraryDeliversLessThanTheStripsHold) {
    const test_support::TempDir dir("ply_strips");
    PlyStripFile file{"binary_little_endian", Grid(5, 4), {}, GridStrips(5)};
    test_support::WriteText(dir.path / "strips.ply", WritePly(file));
    // The importer owns the scene it returns, so it has to live until the faces are counted.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile((dir.path / "strips.ply").string(), aiProcess_Triangulate);
    std::size_t faces = 0;
    // A null scene means the library refused the file; that counts as 0 faces, which is also less
    // than the strips hold.
    for (unsigned int m = 0; scene != nullptr && m < scene->mNumMeshes; ++m) {
        faces += scene->mMeshes[m]->mNumFaces;
    }
    const PlyStripsRead read = meshtool::ReadPlyStripsFile(dir.path / "strips.ply");
    ASSERT_TRUE(read.strips) << read.error;
    // Holds the library's faces against the 40 triangles of the grid. Should this fail with
    // another release of the library, the reason for reading the strips separately has to be
    // looked at again.
    EXPECT_LT(faces, read.strips->triangles.size()) << "the library delivers " << faces << " faces";
}

}  // namespace
}  // namespace meshtool_test
