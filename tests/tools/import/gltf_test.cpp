// The lengths a glTF file states held against the bytes there are: a glb's header and chunks, and
// every buffer's byteLength against the file or chunk it names.
#include "tools/meshtool/import/gltf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/work_dir.h"

namespace meshtool_test {
namespace {

// Writes the low 32 bits with the lowest byte first, the order glb uses: 4096 becomes 00 10 00 00.
// Higher bits of value are dropped.
void Append32(std::string& bytes, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A glb file of version 2: its JSON chunk padded with spaces and its BIN chunk with zeros, as a
// writer pads them to 4 bytes, each length as stated unless given.
struct GlbFile {
    // 27 bytes, which padding brings to 28. With the 12-byte header and 8 bytes of chunk header
    // the default file takes 48, the figures the expected messages name.
    std::string json = R"({"asset":{"version":"2.0"}})";
    // Unset, the file has no BIN chunk at all; an empty string would still write a chunk, of
    // length 0.
    std::optional<std::string> bin;
    std::optional<std::uint64_t> length;  // the header's total
    // This and bin_length change only the number written, never the bytes that follow it, which is
    // how a case states more than the file holds.
    std::optional<std::uint64_t> json_length;
    std::optional<std::uint64_t> bin_length;
    // Applied to the finished bytes, so the stated lengths do not shrink with the file. It must
    // not exceed the file's size.
    std::size_t cut = 0;  // bytes taken off the end
};

// Rounds the size up to a multiple of 4: 27 becomes 28, while 28 and 0 stay as they are.
std::string Padded(std::string bytes, char pad) {
    bytes.resize((bytes.size() + 3) / 4 * 4, pad);
    return bytes;
}

std::string WriteGlb(const GlbFile& file) {
    const std::string json = Padded(file.json, ' ');
    std::string chunks;
    // By default the length counts the padding, since it is taken from the padded text.
    Append32(chunks, file.json_length.value_or(json.size()));
    chunks += "JSON" + json;
    if (file.bin) {
        const std::string bin = Padded(*file.bin, '\0');
        Append32(chunks, file.bin_length.value_or(bin.size()));
        // The chunk's type is four bytes including the NUL, which the explicit length keeps.
        chunks += std::string("BIN\0", 4) + bin;
    }
    std::string bytes = "glTF";
    Append32(bytes, 2);
    // The total covers the 12 header bytes as well as the chunks.
    Append32(bytes, file.length.value_or(12 + chunks.size()));
    bytes += chunks;
    return bytes.substr(0, bytes.size() - file.cut);
}

// A glb file of version 1: a 20-byte header, the JSON scene, then the body.
std::string WriteGlbVersion1(const std::string& json, std::uint64_t body, std::optional<std::uint64_t> length,
                             std::optional<std::uint64_t> scene_length) {
    // Shadows nothing of version 2: there are no chunk headers here, the scene's length stands in
    // the file header and the body runs to the end.
    const std::string scene = Padded(json, ' ');
    std::string bytes = "glTF";
    Append32(bytes, 1);
    // The five 32-bit header fields take 20 bytes. With "{}" padded to 4 and a body of 8 the total
    // is 32; a stated 20 falls below the 24 that header and scene need.
    Append32(bytes, length.value_or(20 + scene.size() + body));
    Append32(bytes, scene_length.value_or(scene.size()));
    // The scene's format, where 0 means JSON.
    Append32(bytes, 0);
    return bytes + scene + std::string(body, '\0');
}

// buffers is pasted in as raw JSON, so a case controls the order of the keys and the escapes in a
// uri.
std::string Buffers(const std::string& buffers) { return R"({"asset":{"version":"2.0"},"buffers":)" + buffers + "}"; }

struct GltfCase {
    const char* name;
    // May hold NUL bytes, so it is a std::string and not a C string like name.
    std::string bytes;
    // Passed on to GltfFault: true for the glb cases, false for JSON text.
    bool binary;
    std::string reason;  // empty: nothing said
};

void PrintTo(const GltfCase& c, std::ostream* out) { *out << c.name; }

// The cases that name data.bin measure a stated byteLength against its 24 bytes: 24 is accepted,
// 25 is a fault. absent.bin is never created.
class GltfFault : public ::testing::TestWithParam<GltfCase> {
protected:
    // Beside the file: data.bin of 24 bytes.
    void SetUp() override { test_support::WriteText(dir_.path / "data.bin", std::string(24, '\x01')); }

    test_support::TempDir dir_{"gltf_fault"};
};

TEST_P(GltfFault, NamedWhereALengthExceedsWhatItNames) {
    const GltfCase& c = GetParam();
    // The folder is passed with a slash at its end, and the reason is compared whole, so buffer
    // number, stated size and held size must all be right.
    EXPECT_EQ(meshtool::GltfFault(c.bytes, c.binary, dir_.path.string() + "/"), c.reason);
}

// Each faulty case keeps its other lengths consistent, so that one fault decides the message. In
// glb_cut_in_bin the JSON pads to 60 bytes and the whole file takes 12 + 8 + 60 + 8 + 400 = 488;
// cutting 300 leaves 188, the length it states, and 100 of the 400 BIN bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, GltfFault,
    ::testing::Values(
        GltfCase{"glb_whole", WriteGlb({Buffers(R"([{"byteLength":5}])"), "12345"}), true, ""},
        GltfCase{"glb_without_bin", WriteGlb({}), true, ""},
        GltfCase{"glb_json_chunk_beyond", WriteGlb({.json_length = 0xFFFFFFF0}), true,
                 "the glb file states a JSON chunk of 4294967280 bytes, but holds 28"},
        GltfCase{"glb_length_beyond", WriteGlb({.length = 4096}), true,
                 "the glb file states a length of 4096 bytes, but holds 48"},
        GltfCase{"glb_cut_in_bin", WriteGlb({.json = Buffers(R"([{"byteLength":400}])"),
                                             .bin = std::string(400, 'b'),
                                             .length = 188,  // the cut file's
                                             .cut = 300}),
                 true, "the glb file states a BIN chunk of 400 bytes, but holds 100"},
        GltfCase{"glb_buffer_beyond_bin", WriteGlb({Buffers(R"([{"byteLength":4000}])"), "1234"}), true,
                 "buffer 0 of the glb file states 4000 bytes, but its BIN chunk holds 4"},
        GltfCase{"glb_buffer_without_bin", WriteGlb({Buffers(R"([{"byteLength":4000}])")}), true,
                 "buffer 0 of the glb file states 4000 bytes, but the file has no BIN chunk"},
        GltfCase{"glb_second_buffer_beyond_its_file",
                 WriteGlb({Buffers(R"([{"byteLength":4},{"uri":"data.bin","byteLength":25}])"), "1234"}), true,
                 "buffer 1 of the glb file states 25 bytes, but 'data.bin' holds 24"},
        GltfCase{"glb_version_1_scene_beyond", WriteGlbVersion1("{}", 0, std::nullopt, 0xFFFFFF00), true,
                 "the glb file states a JSON scene of 4294967040 bytes, but holds 4"},
        GltfCase{"glb_version_1_length_short", WriteGlbVersion1("{}", 8, 20, std::nullopt), true,
                 "the glb file states a length of 20 bytes, less than its header and JSON scene take (24)"},
        GltfCase{"glb_version_1_whole", WriteGlbVersion1("{}", 8, std::nullopt, std::nullopt), true, ""},
        GltfCase{"gltf_buffer_within_its_file", Buffers(R"([{"byteLength":24,"uri":"data.bin"}])"), false, ""},
        GltfCase{"gltf_buffer_beyond_its_file", Buffers(R"([{"uri":"data.bin","byteLength":1000000000000}])"),
                 false, "buffer 0 of the glTF file states 1000000000000 bytes, but 'data.bin' holds 24"},
        GltfCase{"gltf_escaped_uri", Buffers(R"([{"byteLength":99,"uri":"d\u0061ta.bin"}])"), false,
                 "buffer 0 of the glTF file states 99 bytes, but 'data.bin' holds 24"},
        GltfCase{"gltf_version_1_buffers_by_id",
                 R"({"buffers":{"mesh":{"byteLength":30,"type":"arraybuffer","uri":"data.bin"}}})", false,
                 "buffer 'mesh' of the glTF file states 30 bytes, but 'data.bin' holds 24"},
        // Left to the library, which refuses or reads them without allocating what they state.
        GltfCase{"gltf_data_uri", Buffers(R"([{"byteLength":99,"uri":"data:application/octet-stream;base64,AAAA"}])"),
                 false, ""},
        GltfCase{"gltf_missing_file", Buffers(R"([{"byteLength":99,"uri":"absent.bin"}])"), false, ""},
        GltfCase{"gltf_not_json", "{\"buffers\":[{\"byteLength\":99,\"uri\":\"data.bin\"", false, ""},
        GltfCase{"gltf_deeply_nested", R"({"extras":)" + std::string(100000, '[') + std::string(100000, ']') +
                                           R"(,"buffers":[{"byteLength":99,"uri":"data.bin"}]})",
                 false, "buffer 0 of the glTF file states 99 bytes, but 'data.bin' holds 24"},
        GltfCase{"glb_not_glb", "solid cube\nendsolid cube\n", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meshtool_test
