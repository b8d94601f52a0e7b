// The triangle data of a model file, as the program reads it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace meshtool {

struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Vertex {
    Vec3f normal;
    Vec3f position;
};

struct Triangle {
    std::array<Vertex, 3> vertices;
};

using TriangleList = std::vector<Triangle>;

// File layout: a little-endian signed 32-bit triangle count, then the triangles back to back.
// A vertex is six 32-bit floats (normal x, y, z, position x, y, z).
constexpr std::uint64_t kCountBytes = 4;
constexpr std::uint64_t kVertexBytes = 24;
constexpr std::uint64_t kTriangleBytes = 3 * kVertexBytes;

// The program computes count * 72 in 32 bits and refuses counts whose payload size overflows.
constexpr std::int32_t kMaxTriangleCount = static_cast<std::int32_t>(0xFFFFFFFFu / kTriangleBytes);

// Size of a complete file holding `count` triangles.
constexpr std::uint64_t BytesNeeded(std::int32_t count) {
    return kCountBytes + (count > 0 ? static_cast<std::uint64_t>(count) * kTriangleBytes : 0);
}

}  // namespace meshtool
