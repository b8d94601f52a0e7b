#include "tools/meshtool/mesh/mesh_file.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutVec(std::uint8_t* out, const Vec3f& v) {
    PutU32(out, std::bit_cast<std::uint32_t>(v.x));
    PutU32(out + 4, std::bit_cast<std::uint32_t>(v.y));
    PutU32(out + 8, std::bit_cast<std::uint32_t>(v.z));
}

Vec3f GetVec(const std::uint8_t* p) {
    return {std::bit_cast<float>(GetU32(p)), std::bit_cast<float>(GetU32(p + 4)), std::bit_cast<float>(GetU32(p + 8))};
}

bool CountIsLoadable(std::int32_t count) { return count >= 0 && count <= kMaxTriangleCount; }

}  // namespace

std::vector<std::uint8_t> EncodeMesh(const TriangleList& triangles) {
    std::vector<std::uint8_t> out(
        SizeInMemory(BytesNeeded(static_cast<std::int32_t>(triangles.size())), "bytes of a model file"));
    EncodeCountInto(static_cast<std::int32_t>(triangles.size()), std::span(out).first(kCountBytes));
    EncodeTrianglesInto(triangles, std::span(out).subspan(kCountBytes));
    return out;
}

void EncodeCountInto(std::int32_t count, std::span<std::uint8_t> out) {
    PutU32(out.data(), static_cast<std::uint32_t>(count));
}

void EncodeTrianglesInto(std::span<const Triangle> triangles, std::span<std::uint8_t> out) {
    std::uint8_t* p = out.data();
    for (const Triangle& triangle : triangles) {
        for (const Vertex& vertex : triangle.vertices) {
            PutVec(p, vertex.normal);
            PutVec(p + 12, vertex.position);
            p += kVertexBytes;
        }
    }
}

MeshFile ParseMesh(std::span<const std::uint8_t> bytes) {
    MeshFile file;
    file.file_size = bytes.size();
    if (bytes.size() < kCountBytes) {
        return file;
    }
    const auto count = static_cast<std::int32_t>(GetU32(bytes.data()));
    file.count = count;
    if (!CountIsLoadable(count)) {
        return file;
    }
    const std::uint64_t present = (bytes.size() - kCountBytes) / kTriangleBytes;
    const auto complete = static_cast<std::size_t>(std::min<std::uint64_t>(present, static_cast<std::uint64_t>(count)));
    file.triangles.resize(complete);
    const std::uint8_t* p = bytes.data() + kCountBytes;
    for (Triangle& triangle : file.triangles) {
        for (Vertex& vertex : triangle.vertices) {
            vertex.normal = GetVec(p);
            vertex.position = GetVec(p + 12);
            p += kVertexBytes;
        }
    }
    return file;
}

MeshFile ReadMeshFile(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw std::runtime_error("cannot read " + Quoted(path) + ": it is a directory");
    }
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error("cannot read " + Quoted(path) + ": not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + Quoted(path) + " for reading");
    }
    const std::uint64_t file_size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::runtime_error("cannot read the size of " + Quoted(path) + ": " + error.message());
    }

    std::uint64_t wanted = std::min(file_size, kCountBytes);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (bytes.size() == kCountBytes) {
        const auto count = static_cast<std::int32_t>(GetU32(bytes.data()));
        if (CountIsLoadable(count)) {
            wanted = std::min(file_size, BytesNeeded(count));
            bytes.resize(static_cast<std::size_t>(wanted));
            in.read(reinterpret_cast<char*>(bytes.data() + kCountBytes),
                    static_cast<std::streamsize>(wanted - kCountBytes));
        }
    }
    if (!in) {
        throw std::runtime_error("cannot read " + Quoted(path));
    }

    MeshFile file = ParseMesh(bytes);
    file.file_size = file_size;
    return file;
}

}  // namespace meshtool
