// Reading and writing model files byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "tools/meshtool/mesh/mesh.h"

namespace meshtool {

struct MeshFile {
    std::uint64_t file_size = 0;
    // Absent when the file is too short to hold the count field.
    std::optional<std::int32_t> count;
    // The complete triangles present in the file, never more than `count`; empty when the
    // count is one the program refuses.
    TriangleList triangles;
};

std::vector<std::uint8_t> EncodeMesh(const TriangleList& triangles);

// The two parts of the encoding, for writers that fill a file piece by piece: the count field
// (kCountBytes), and the triangles (kTriangleBytes each) into `out`, which holds exactly that much.
void EncodeCountInto(std::int32_t count, std::span<std::uint8_t> out);
void EncodeTrianglesInto(std::span<const Triangle> triangles, std::span<std::uint8_t> out);

// Decodes a file image; file_size is the size of `bytes`.
MeshFile ParseMesh(std::span<const std::uint8_t> bytes);

// Reads a model file, loading no more bytes than the count calls for.
// Throws std::runtime_error when the file cannot be read.
MeshFile ReadMeshFile(const std::filesystem::path& path);

}  // namespace meshtool
