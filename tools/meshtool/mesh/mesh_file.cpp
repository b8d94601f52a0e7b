// Reading and writing model files byte for byte.
#include "tools/meshtool/mesh/mesh_file.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/meshtool/support/files.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// Converts between triangles in memory and the little-endian bytes of a model file, a byte at a
// time, so the host's byte order does not matter. Encoding sizes one buffer and fills the count
// and the triangles separately. Reading from disk has two steps: ReadMeshFileHead works out how
// many complete triangles are present, and ForEachTriangleBlock relies on that number to bound its
// reads. ReadMeshFile joins the two, while ParseMesh applies the same rules to bytes already in
// memory.
void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Each byte is widened before its shift, since shifting a promoted signed int by 24 could overflow
// from 0x80 up.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Stores the bit patterns and does not convert the values: 1.0f becomes the bytes 00 00 80 3F, and
// -0 keeps its sign.
void PutVec(std::uint8_t* out, const Vec3f& v) {
    PutU32(out, std::bit_cast<std::uint32_t>(v.x));
    PutU32(out + 4, std::bit_cast<std::uint32_t>(v.y));
    PutU32(out + 8, std::bit_cast<std::uint32_t>(v.z));
}

Vec3f GetVec(const std::uint8_t* p) {
    return {std::bit_cast<float>(GetU32(p)), std::bit_cast<float>(GetU32(p + 4)), std::bit_cast<float>(GetU32(p + 8))};
}

// The upper limit is 59652323, whose payload of 4294967256 bytes still fits 32 bits; one more
// triangle would not. Zero is loadable.
bool CountIsLoadable(std::int32_t count) { return count >= 0 && count <= kMaxTriangleCount; }

// The complete triangles in a file of `size` bytes, up to its count.
std::uint64_t CompleteTriangles(std::uint64_t size, std::int32_t count) {
    // Needs a size of at least kCountBytes and a count that is not negative, or the unsigned
    // arithmetic would wrap. A file of 154 bytes with count 3 has 150 bytes of payload and so 2
    // complete triangles; the last 6 bytes are left out.
    return std::min<std::uint64_t>((size - kCountBytes) / kTriangleBytes, static_cast<std::uint64_t>(count));
}

// The triangles encoded in `bytes`, one for each of `triangles`.
void DecodeTriangles(std::span<const std::uint8_t> bytes, std::span<Triangle> triangles) {
    // The length of `triangles` drives the loop, so `bytes` must hold kTriangleBytes for each of
    // them.
    const std::uint8_t* p = bytes.data();
    for (Triangle& triangle : triangles) {
        for (Vertex& vertex : triangle.vertices) {
            vertex.normal = GetVec(p);
            vertex.position = GetVec(p + 12);
            p += kVertexBytes;
        }
    }
}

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

// Writes from the start of `out` without checking its length, so a caller working in pieces passes
// the matching part of the file for each piece.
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
        // `count` stays absent here, which tells a file that is too short from one whose count is
        // 0.
        return file;
    }
    const auto count = static_cast<std::int32_t>(GetU32(bytes.data()));
    file.count = count;
    if (!CountIsLoadable(count)) {
        // The refused count is kept for reports, while the triangles and their number stay empty
        // and 0.
        return file;
    }
    file.complete_triangles = CompleteTriangles(bytes.size(), count);
    file.triangles.resize(static_cast<std::size_t>(file.complete_triangles));
    DecodeTriangles(bytes.subspan(kCountBytes, file.triangles.size() * kTriangleBytes), file.triangles);
    return file;
}

MeshFile ReadMeshFile(const std::filesystem::path& path) {
    MeshFile file = ReadMeshFileHead(path);
    // Reserves for the triangles present, not for those claimed: a 1000-byte file with a count of
    // 50 million reserves room for 13.
    file.triangles.reserve(static_cast<std::size_t>(file.complete_triangles));
    ForEachTriangleBlock(path, file, [&](std::span<const Triangle> block) {
        file.triangles.insert(file.triangles.end(), block.begin(), block.end());
    });
    return file;
}

MeshFile ReadMeshFileHead(const std::filesystem::path& path) {
    std::ifstream in = OpenFileToRead(path);
    std::error_code error;
    MeshFile file;
    file.file_size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::runtime_error("cannot read the size of " + Quoted(path) + ": " + error.message());
    }
    if (file.file_size < kCountBytes) {
        return file;
    }
    std::uint8_t count_bytes[kCountBytes];
    // The size was taken separately, so the read can still fail, for instance when the file has
    // shrunk since.
    if (!in.read(reinterpret_cast<char*>(count_bytes), kCountBytes)) {
        throw std::runtime_error("cannot read " + Quoted(path));
    }
    const auto count = static_cast<std::int32_t>(GetU32(count_bytes));
    file.count = count;
    if (CountIsLoadable(count)) {
        file.complete_triangles = CompleteTriangles(file.file_size, count);
    }
    return file;
}

void ForEachTriangleBlock(const std::filesystem::path& path, const MeshFile& file,
                          const std::function<void(std::span<const Triangle>)>& visit) {
    if (file.complete_triangles == 0) {
        return;
    }
    std::ifstream in = OpenFileToRead(path);
    in.seekg(static_cast<std::streamoff>(kCountBytes));
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(file.complete_triangles, kTriangleBlock));
    std::vector<std::uint8_t> bytes(most * kTriangleBytes);
    TriangleList block(most);
    for (std::uint64_t done = 0; done < file.complete_triangles;) {
        // The last block may be shorter: 150000 triangles come as 65536, 65536 and 18928.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(file.complete_triangles - done, most));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n * kTriangleBytes))) {
            // Blocks before the failed one have already been visited, so a caller must discard
            // partial results when this throws.
            throw std::runtime_error("cannot read " + Quoted(path));
        }
        block.resize(n);
        DecodeTriangles(std::span(bytes).first(n * kTriangleBytes), block);
        // The next round overwrites the block, so `visit` must copy what it wants to keep, as
        // ReadMeshFile does.
        visit(block);
        done += n;
    }
}

}  // namespace meshtool
