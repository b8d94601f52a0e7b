// OFF files walked as the model library reads them: the counts their headers state held against
// the lines there are, and faces the library would drop or clamp.
#include "tools/meshtool/import/off.h"

#include <gtest/gtest.h>

#include <string>

namespace meshtool_test {
namespace {

// The eight corners of a unit cube, one vertex line each.
const std::string kCorners = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Faces over the cube's corners, one line each.
const std::string kTwoFaces = "3 0 2 1\n4 4 5 7 6\n";

struct OffCase {
    const char* name;
    std::string bytes;
    std::string reason;  // empty: nothing said
};

void PrintTo(const OffCase& c, std::ostream* out) { *out << c.name; }

class OffFault : public ::testing::TestWithParam<OffCase> {};

TEST_P(OffFault, NamedWhereTheLibraryWouldReadInPartOrMakeUpAnIndex) {
    EXPECT_EQ(meshtool::OffFault(GetParam().bytes), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OffFault,
    ::testing::Values(
        OffCase{"whole", "OFF\n8 2 0\n" + kCorners + kTwoFaces, ""},
        OffCase{"comments_and_blank_lines_in_the_header", "# a cube\nOFF\n\n# counts\n8 2 0\n" + kCorners + kTwoFaces,
                ""},
        OffCase{"crlf_and_blank_lines_between_entries", "OFF\r\n8 2 0\r\n0 0 0\r\n\r\n1 0 0\r\n0 1 0\r\n1 1 0\r\n0 0 1\r\n"
                                                        "1 0 1\r\n0 1 1\r\n1 1 1\r\n3 0 2 1\r\n\r\n3 4 5 7\r\n",
                ""},
        OffCase{"keyword_with_prefixes", "STCNOFF\n8 2 0\n" + kCorners + kTwoFaces, ""},
        OffCase{"no_keyword", "8 2 0\n" + kCorners + kTwoFaces, ""},
        // The library reads the edge count from the next line whatever it holds; the lines are still
        // one vertex each after it.
        OffCase{"no_edge_count", "OFF\n8 2\n" + kCorners + kTwoFaces, ""},
        OffCase{"utf8_byte_order_mark", "\xEF\xBB\xBFOFF\n8 2 0\n" + kCorners + kTwoFaces, ""},
        OffCase{"short_of_faces", "OFF\n8 12 0\n" + kCorners + kTwoFaces,
                "the OFF header states 12 faces, but the file holds 2"},
        OffCase{"short_of_vertices", "OFF\n9 1 0\n" + kCorners, "the OFF header states 9 vertices, but the file holds 8"},
        // A line is a vertex while vertices are due, whatever it holds.
        OffCase{"face_taken_for_a_vertex", "OFF\n9 1 0\n" + kCorners + "3 0 1 2\n",
                "the OFF header states 1 face, but the file holds 0"},
        OffCase{"short_at_a_nul", "OFF\n8 2 0\n" + kCorners + "3 0 2 1\n" + std::string(1, '\0') + "3 4 5 7\n",
                "the OFF header states 2 faces, but the file holds 1"},
        OffCase{"short_of_the_only_vertex", "OFF\n1 1 0\n", "the OFF header states 1 vertex, but the file holds 0"},
        OffCase{"index_past_the_vertices", "OFF\n8 2 0\n" + kCorners + "3 0 2 1\n3 4 8 7\n",
                "face 1 of the OFF file (line 12) has the vertex index 8, outside the 8 vertices"},
        OffCase{"index_past_32_bits", "OFF\n8 1 0\n" + kCorners + "3 0 2 99999999999\n",
                "face 0 of the OFF file (line 11) has the vertex index past 32 bits, outside the 8 vertices"},
        OffCase{"face_without_corners", "OFF\n8 2 0\n" + kCorners + "3 0 2 1\n0\n3 4 5 7\n",
                "face 1 of the OFF file (line 12) gives no corners"},
        OffCase{"comment_among_faces", "OFF\n8 2 0\n" + kCorners + "# the top\n" + kTwoFaces,
                "face 0 of the OFF file (line 11) gives no corners"},
        OffCase{"face_of_ten_corners", "OFF\n8 1 0\n" + kCorners + "10 0 1 2 3 4 5 6 7 0 1\n",
                "face 0 of the OFF file (line 11) has 10 corners, more than the model library reads (9)"},
        OffCase{"face_short_of_its_corners", "OFF\n8 2 0\n" + kCorners + "3 0 2 1\n4 4 5 7\n",
                "face 1 of the OFF file (line 12) gives 3 of its 4 corners"},
        OffCase{"count_past_32_bits", "OFF\n4294967304 1 0\n" + kCorners + "3 0 1 2\n",
                "the OFF header states more vertices than 32-bit counts reach"},
        // What the library refuses itself is left to it.
        OffCase{"no_vertices", "OFF\n0 1 0\n3 0 1 2\n", ""},
        OffCase{"no_counts", "OFF\nhello\n", ""},
        OffCase{"dimension_beyond_3", "nOFF\n4\n8 2 0\n" + kCorners + kTwoFaces, ""},
        OffCase{"utf16", std::string("\xFF\xFEO\0F\0F\0", 8), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meshtool_test
