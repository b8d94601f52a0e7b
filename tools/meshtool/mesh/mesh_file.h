// Reading and writing model files byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // count is one the program refuses, or when only the file's head was read.
    TriangleList triangles;
    // How many complete triangles the file holds, never more than `count`; 0 when the count is
    // one the program refuses.
    std::uint64_t complete_triangles = 0;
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

// Reads a model file's size and count and tells how many complete triangles it holds, leaving
// `triangles` empty. Throws std::runtime_error when the file cannot be read.
MeshFile ReadMeshFileHead(const std::filesystem::path& path);

// Reads the complete triangles `file` (its head) counts, in order, a block of at most
// kTriangleBlock at a time, and hands each block to `visit`: a file of any size is read in the
// memory of one block. Throws std::runtime_error when the file cannot be read or has shrunk.
constexpr std::size_t kTriangleBlock = std::size_t{1} << 16;
void ForEachTriangleBlock(const std::filesystem::path& path, const MeshFile& file,
                          const std::function<void(std::span<const Triangle>)>& visit);

}  // namespace meshtool
