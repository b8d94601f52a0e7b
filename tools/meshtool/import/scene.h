// A model as the reading library hands it over: meshes of indexed triangles, the places where
// the scene draws them, and the up axis the file records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/mesh/mesh.h"

namespace meshtool {

// Points and lines are left out by the reader and only counted.
struct SceneMesh {
    std::span<const Vec3f> positions;
    std::span<const Vec3f> normals;  // one per position, or empty when the mesh has none
    std::span<const std::array<std::uint32_t, 3>> triangles;
};

struct SceneInstance {
    std::uint32_t mesh = 0;
    // Row-major 4 x 4 matrix taking the mesh's coordinates to the scene's, points as columns.
    std::array<double, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct SceneRecord {
    std::vector<SceneMesh> meshes;
    std::vector<SceneInstance> instances;
    std::uint64_t points_and_lines = 0;
    std::optional<SceneUpAxis> up_axis;
    // How the summary says the triangles were read when not as the library's meshes, in place of
    // "in 2 meshes": "from 4 strips of the PLY tristrips element (read by meshtool, 3 joins dropped)".
    std::string read_from;
};

}  // namespace meshtool
