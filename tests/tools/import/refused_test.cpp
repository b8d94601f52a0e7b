// Hostile and short files refused by the import before the model library reads them: at once,
// within a small time and memory limit, with one line naming the cause and nothing written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/test_support.h"

namespace meshtool_test {
namespace {

// Writes the lowest byte first, as glb requires, whatever the byte order of the machine: 1024
// becomes 00 04 00 00.
void Append32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A 1 KiB glb whose JSON chunk states nearly 4 GiB.
std::string GlbOfEndlessJson() {
    // The header is the magic, version 2 and the total length, then the chunk's length and type:
    // 20 bytes in all. Padding to 1024 makes the stated total true, so only the chunk length is
    // wrong: 0xFFFFFFF0 is 4294967280, against the 1024 - 20 = 1004 bytes there.
    std::string bytes = "glTF";
    Append32(bytes, 2);
    Append32(bytes, 1024);
    Append32(bytes, 0xFFFFFFF0);
    bytes += "JSON";
    bytes += R"({"asset":{"version":"2.0"}})";
    bytes.resize(1024, ' ');
    return bytes;
}

// A glTF 1.0 triangle whose one buffer states 6 GB.
const char* const kVersion1Triangle = R"({"asset":{"version":"1.0"},"scene":"s","scenes":{"s":{"nodes":["n"]}},
"nodes":{"n":{"meshes":["m"]}},"meshes":{"m":{"primitives":[{"attributes":{"POSITION":"p"},"indices":"i","mode":4}]}},
"accessors":{"p":{"bufferView":"v","byteOffset":0,"componentType":5126,"count":3,"type":"VEC3"},
"i":{"bufferView":"v","byteOffset":36,"componentType":5123,"count":3,"type":"SCALAR"}},
"bufferViews":{"v":{"buffer":"b","byteOffset":0,"byteLength":42}},
"buffers":{"b":{"uri":"scene.bin","byteLength":6000000000}}})";

// Left without end_header so that each case can add its own elements. The three vertex lines have
// to come first in the body, as PLY stores elements in header order.
const char* const kTriangleHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n";

struct HostileFile {
    const char* name;
    const char* file_name;
    std::string content;
    const char* time_limit;  // seconds: what "at once" allows here
    // Only the part after the quoted path, without the line end.
    std::string message;
    const char* beside_name = nullptr;  // a file written beside it, which it names
    std::string beside_content;
};

void PrintTo(const HostileFile& c, std::ostream* out) { *out << c.name; }

// Takes WithParamInterface rather than TestWithParam because ScratchDir already brings the gtest
// base class, which must not be inherited twice.
class ImportRefusesAtOnce : public ScratchDir, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(ImportRefusesAtOnce, NamingTheCause) {
    const HostileFile& c = GetParam();
    // Binary mode keeps the byte counts in the messages true. The temporary stream closes at the
    // end of the statement, so the tool finds the whole file.
    std::ofstream(Path(c.file_name), std::ios::binary) << c.content;
    if (c.beside_name != nullptr) {
        std::ofstream(Path(c.beside_name), std::ios::binary) << c.beside_content;
    }
    // Taken after the inputs are written, so that the comparison at the end shows up any output
    // the tool leaves behind.
    const std::vector<std::string> before = EntriesOf(dir_);
    const ToolResult result = RunTool({"import", "--time-limit", c.time_limit, "--memory-limit", "300M",
                                       Path(c.file_name).string(), Path("model.txt").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    // Compares the whole error output, so a second line would fail the test.
    EXPECT_EQ(result.err, "meshtool: cannot read '" + Path(c.file_name).string() + "': " + c.message + "\n");
    EXPECT_EQ(EntriesOf(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportRefusesAtOnce,
    ::testing::Values(
        HostileFile{"glb_json_chunk_beyond_the_file", "scene.glb", GlbOfEndlessJson(), "3",
                    "the glb file states a JSON chunk of 4294967280 bytes, but holds 1004"},
        // The library's reader of version 1 allocates what a buffer states before it reads the file.
        HostileFile{"gltf_buffer_beyond_its_file", "scene.gltf", kVersion1Triangle, "3",
                    "buffer 'b' of the glTF file states 6000000000 bytes, but 'scene.bin' holds 42", "scene.bin",
                    std::string(42, '\0')},
        HostileFile{"ply_endless_element_of_nothing", "endless.ply",
                    std::string(kTriangleHeader) +
                        "element note 18446744073709551615\nelement face 1\nproperty list uchar int vertex_indices\n"
                        "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                    "10",
                    "the PLY header states 18446744073709551615 entries in element 'note', more than the 9 bytes left "
                    "in the file can hold"},
        HostileFile{"ply_face_without_corners", "scan.ply",
                    std::string(kTriangleHeader) +
                        "element face 4\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                        "3 0 1 2\n3 0 2 1\n1 0\n0\n",
                    "10", "face 3 of the PLY file has no corners"},
        HostileFile{"off_short_of_faces", "cube.off",
                    "OFF\n8 12 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n3 0 2 1\n3 1 2 3\n", "10",
                    "the OFF header states 12 faces, but the file holds 2"},
        HostileFile{"off_index_past_the_vertices", "quad.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 7 2\n",
                    "10", "face 1 of the OFF file (line 8) has the vertex index 7, outside the 4 vertices"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meshtool_test
