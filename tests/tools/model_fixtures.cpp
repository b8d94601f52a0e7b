// The cube fixtures in each format, and a large OBJ, written byte by byte.
#include "tests/tools/model_fixtures.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace meshtool_test {
namespace {

namespace fs = std::filesystem;

using Corner = std::array<float, 3>;
using Quad = std::array<int, 4>;

// Vertex i has x, y, z = +1 or -1 by its bits 0, 1, 2.
Corner CubeCorner(int i) {
    // Corner 5 has bits 0 and 2 set, so it is (1, -1, 1).
    return {(i & 1) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f, (i & 4) != 0 ? 1.0f : -1.0f};
}

// Counter-clockwise seen from outside: +x, -x, +y, -y, +z, -z.
constexpr std::array<Quad, 6> kFaces = {{{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}}};
// Entry f belongs to face f of kFaces, so the two tables must keep the same order.
constexpr std::array<Corner, 6> kFaceNormals = {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
// Added to the vertices by the formats that have no node transform. glTF and COLLADA store the
// cube about the origin and reach the same centre through their node.
constexpr Corner kOffset = {1.0f, 2.0f, 3.0f};

Corner Placed(int i) {
    const Corner c = CubeCorner(i);
    return {c[0] + kOffset[0], c[1] + kOffset[1], c[2] + kOffset[2]};
}

// The cube's twelve triangles; `clockwise_face` (or -1) is wound the other way.
std::vector<std::array<int, 3>> CubeTriangles(int clockwise_face) {
    // Each quad is split along the diagonal from q[0] to q[2], and its two triangles are pushed
    // together, so triangles 2f and 2f + 1 belong to face f. Swapping the last two corners
    // reverses the winding but keeps the diagonal: face 2, {2, 6, 7, 3}, gives (2, 7, 6) and (2,
    // 3, 7) when clockwise.
    std::vector<std::array<int, 3>> triangles;
    for (int f = 0; f < 6; ++f) {
        const Quad& q = kFaces[static_cast<std::size_t>(f)];
        if (f == clockwise_face) {
            triangles.push_back({q[0], q[2], q[1]});
            triangles.push_back({q[0], q[3], q[2]});
        } else {
            triangles.push_back({q[0], q[1], q[2]});
            triangles.push_back({q[0], q[2], q[3]});
        }
    }
    return triangles;
}

void WriteText(const fs::path& path, const std::string& text) {
    // Binary mode keeps each byte as given. The STL and GLB writers also pass their raw bytes
    // through here, where a newline translation would corrupt them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void WriteObj(const fs::path& path) {
    std::ostringstream out;
    out << "# cube\no cube\n";
    for (int i = 0; i < 8; ++i) {
        const Corner p = Placed(i);
        out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    }
    for (int f = 0; f < 6; ++f) {
        const Quad& q = kFaces[static_cast<std::size_t>(f)];
        // OBJ indices start at 1, hence the + 1. The last face keeps its first corner and lists
        // the others backwards, so {0, 2, 3, 1} is written as "f 1 2 4 3", clockwise from outside.
        if (f == 5) {
            out << "f " << q[0] + 1 << ' ' << q[3] + 1 << ' ' << q[2] + 1 << ' ' << q[1] + 1 << '\n';
        } else {
            out << "f " << q[0] + 1 << ' ' << q[1] + 1 << ' ' << q[2] + 1 << ' ' << q[3] + 1 << '\n';
        }
    }
    WriteText(path, out.str());
}

void PutFloat(std::string& out, float value) {
    char bytes[4];
    // Copies the float's bytes in the host's own order, while PutU32 fixes its order by shifting.
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

void PutU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 168 becomes A8 00 00 00.
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

void WriteBinaryStl(const fs::path& path) {
    // The 80-byte header is blank, so it does not begin with "solid", the word that opens an ASCII
    // STL. With the count and twelve records of 50 bytes the file has 80 + 4 + 600 = 684 bytes.
    std::string out(80, ' ');
    const auto triangles = CubeTriangles(2);
    PutU32(out, static_cast<std::uint32_t>(triangles.size()));
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            PutFloat(out, 0.0f);
        }
        for (int v : t) {
            for (float c : Placed(v)) {
                PutFloat(out, c);
            }
        }
        // The attribute byte count that closes a record: 12 bytes of normal, 36 of vertices and
        // these 2 make 50.
        out.append(2, '\0');
    }
    WriteText(path, out);
}

void WriteAsciiStl(const fs::path& path) {
    std::ostringstream out;
    out << "solid cube\n";
    const auto triangles = CubeTriangles(-1);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        // Two successive triangles share a face, so triangles 6 and 7 both take normal 3, (0, -1,
        // 0). This relies on the order in which CubeTriangles pushes them.
        const Corner& n = kFaceNormals[i / 2];
        out << "facet normal " << n[0] << ' ' << n[1] << ' ' << n[2] << "\n outer loop\n";
        for (int v : triangles[i]) {
            const Corner p = Placed(v);
            out << "  vertex " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
        }
        out << " endloop\nendfacet\n";
    }
    out << "endsolid cube\n";
    WriteText(path, out.str());
}

void WritePly(const fs::path& path) {
    std::ostringstream out;
    out << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 8; ++i) {
        const Corner p = Placed(i);
        out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    }
    // Indices start at 0 here, unlike in OBJ, and the leading 4 is the list length that the header
    // declares as uchar. All six faces keep their outward winding.
    for (const Quad& q : kFaces) {
        out << "4 " << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3] << '\n';
    }
    WriteText(path, out.str());
}

void WriteOff(const fs::path& path) {
    std::ostringstream out;
    // Vertex, face and edge counts.
    out << "OFF\n8 6 0\n";
    for (int i = 0; i < 8; ++i) {
        const Corner p = Placed(i);
        out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    }
    for (int f = 0; f < 6; ++f) {
        const Quad& q = kFaces[static_cast<std::size_t>(f)];
        out << "4 " << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3] << '\n';
    }
    WriteText(path, out.str());
}

// Positions (8 x 3 floats) then indices (36 x uint16, every triangle reversed), as one buffer.
std::string GltfBuffer() {
    std::string out;
    for (int i = 0; i < 8; ++i) {
        for (float c : CubeCorner(i)) {
            PutFloat(out, c);
        }
    }
    for (const auto& t : CubeTriangles(-1)) {
        // Swapping the last two corners turns each triangle inside out. The indices are below 8,
        // so the low byte holds the whole value and the high byte of the little-endian uint16 is
        // zero.
        for (int v : {t[0], t[2], t[1]}) {
            out.push_back(static_cast<char>(v));
            out.push_back('\0');
        }
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes before the shift, because a negative char would be
        // sign-extended and set bits beyond its own eight.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        // A missing second or third byte leaves zero bits in the group and is marked by '='. The
        // single byte 0x4D gives "TQ==". The 168-byte glTF buffer divides by 3 and needs no
        // padding.
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

std::string GltfJson(const std::string& buffer_uri, std::size_t buffer_size) {
    std::ostringstream out;
    // `buffer_uri` is spliced in right after the byteLength number, so a URI has to bring its own
    // leading comma and quotes. The view sizes mirror GltfBuffer: 8 x 12 = 96 bytes of positions,
    // then 36 x 2 = 72 of indices. The node scales before it translates, so the model spans -1 to
    // 3 in x, 1.5 to 2.5 in y and 2 to 4 in z.
    out << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        << R"("nodes":[{"mesh":0,"translation":[1,2,3],"scale":[2,0.5,1]}],)"
        << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        << R"("buffers":[{"byteLength":)" << buffer_size << buffer_uri << "}],"
        << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":72}],)"
        << R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},)"
        << R"({"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"}]})";
    return out.str();
}

void WriteGltf(const fs::path& path) {
    const std::string buffer = GltfBuffer();
    WriteText(path, GltfJson(R"(,"uri":"data:application/octet-stream;base64,)" + Base64(buffer) + "\"", buffer.size()));
}

void WriteGlb(const fs::path& path) {
    const std::string buffer = GltfBuffer();
    std::string json = GltfJson("", buffer.size());
    // GLB chunks are multiples of 4 bytes long, and JSON is padded with spaces. The outer % 4 adds
    // nothing when the size already fits. This must precede the lengths below, which count the
    // padding. The buffer's 168 bytes need none.
    json.append((4 - json.size() % 4) % 4, ' ');
    std::string out = "glTF";
    PutU32(out, 2);
    // The total covers the 12-byte file header and an 8-byte header (length and type) before each
    // of the two chunks.
    PutU32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + buffer.size()));
    PutU32(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    PutU32(out, static_cast<std::uint32_t>(buffer.size()));
    // The explicit length keeps the closing NUL, at which a plain string append would stop.
    out.append("BIN\0", 4);
    out += buffer;
    WriteText(path, out);
}

void WriteCollada(const fs::path& path) {
    std::ostringstream positions;
    for (int i = 0; i < 8; ++i) {
        const Corner c = CubeCorner(i);
        positions << c[0] << ' ' << c[1] << ' ' << c[2] << ' ';
    }
    std::ostringstream indices;
    for (const auto& t : CubeTriangles(4)) {
        indices << t[0] << ' ' << t[1] << ' ' << t[2] << ' ';
    }
    std::ostringstream out;
    // The node matrix is written row by row and maps (x, y, z) to (1 - y, x + 2, z + 3): a quarter
    // turn about z, then the move to (1, 2, 3). Corner (1, -1, -1) lands on (2, 3, 2). A rotation
    // keeps the winding, so only the +z face, reversed above, stays clockwise.
    out << R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="cube" name="cube">
      <mesh>
        <source id="cube-positions">
          <float_array id="cube-positions-array" count="24">)"
        << positions.str() << R"(</float_array>
          <technique_common>
            <accessor source="#cube-positions-array" count="8" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="cube-vertices"><input semantic="POSITION" source="#cube-positions"/></vertices>
        <triangles count="12">
          <input semantic="VERTEX" source="#cube-vertices" offset="0"/>
          <p>)"
        << indices.str() << R"(</p>
        </triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="cube-node" name="cube">
        <matrix>0 -1 0 1  1 0 0 2  0 0 1 3  0 0 0 1</matrix>
        <instance_geometry url="#cube"/>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
    WriteText(path, out.str());
}

}  // namespace

const std::vector<ModelFixture>& CubeFixtures() {
    // Built on the first call, so the list is ready even for a caller that runs during static
    // initialization, such as a parameterized test suite.
    static const std::vector<ModelFixture> fixtures = {
        {"obj", "cube.obj", WriteObj},          {"binary_stl", "cube.stl", WriteBinaryStl},
        {"ascii_stl", "cube_ascii.stl", WriteAsciiStl}, {"ply", "cube.ply", WritePly},
        {"gltf", "cube.gltf", WriteGltf},       {"glb", "cube.glb", WriteGlb},
        {"collada", "cube.dae", WriteCollada},  {"off", "cube.off", WriteOff},
    };
    return fixtures;
}

void WriteLargeObj(const fs::path& path, int triangles) {
    const int columns = 500;
    // A band between two rings holds 2 x 500 = 1000 triangles, so the count is rounded down to a
    // multiple of 1000 and is at least 1000. Asking for 400000 gives 400 bands.
    const int rows = std::max(1, triangles / (2 * columns));
    std::ostringstream out;
    // One ring more than there are bands. The rings have radius 1 and lie 0.01 apart along z,
    // forming a tube open at both ends.
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const double a = 2.0 * 3.14159265358979 * i / columns;
            out << "v " << std::cos(a) << ' ' << std::sin(a) << ' ' << 0.01 * j << '\n';
        }
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const int a = j * columns + i + 1;
            // The modulo joins the last column to the first of the same ring. With j = 0 and i =
            // 499, a is 500 and b is 1, giving the faces 500 1 501 and 500 501 1000.
            const int b = j * columns + (i + 1) % columns + 1;
            out << "f " << a << ' ' << b << ' ' << b + columns << '\n' << "f " << a << ' ' << b + columns << ' '
                << a + columns << '\n';
        }
    }
    WriteText(path, out.str());
}

}  // namespace meshtool_test
