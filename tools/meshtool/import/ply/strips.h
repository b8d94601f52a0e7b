// Reads a PLY file whose surface is stored as triangle strips (a `tristrips` element), which the
// model library reads as a single triangle: the vertices and every strip's triangles. Also tells
// whether a PLY file ends before its header's last entry.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meshtool {

struct PlyStrips {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;  // one per position, or none when the vertices have no nx, ny, nz
    // Every strip's triangles, each wound as the strip's first triangle is: the odd triangles of a
    // strip have their first two corners swapped.
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::uint64_t strips = 0;          // runs of indices between restarts (index -1) and list ends
    std::uint64_t joins_dropped = 0;   // triangles with a repeated corner, as strips are joined with
};

// The strips, or why the file cannot be read (one line).
struct PlyStripsRead {
    std::optional<PlyStrips> strips;
    std::string error;
};

// Reads the `vertex` element (x, y, z, and nx, ny, nz when all three are there) and the
// `vertex_indices` lists of the `tristrips` element from a PLY file's bytes, ASCII or binary of
// either byte order. An index of -1 (or 4294967295 as an unsigned 32-bit index) ends a strip and
// starts the next. Triangles with a repeated corner are dropped and counted (they carry no
// surface; strips are joined with them); triangles of three distinct corners are all kept, even
// those of no area, for the import's own degenerate step. A file that also has faces (a non-empty
// `face` element) is refused rather than read in part.
PlyStripsRead ReadPlyStrips(std::string_view bytes);

PlyStripsRead ReadPlyStripsFile(const std::filesystem::path& path);

// What in the body of a PLY file's bytes the model library would make up entries for, crash on or
// walk for ever, as one line, or empty: the file ends before the last entry its header states ("the
// PLY file ends inside entry 2 of the 4 in element 'face'"); an element states more entries than
// the bytes after it can hold, each taking at least a byte (a character or a fixed-size value per
// property, and an entry of no properties its line); a face lists no corners ("face 3 of the PLY
// file has no corners"; entries and faces are counted from 0). Anything else amiss is left to the
// reader of the file.
std::string PlyBodyFault(std::string_view bytes);

}  // namespace meshtool
