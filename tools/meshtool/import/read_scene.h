// The reading step of an import, run in the reading child: the model file made into a scene
// record, by the model library, or by meshtool itself for PLY triangle strips, which the library
// reads as a single triangle; a file the library would read in part, crash or loop on, or
// allocate far beyond its size for is refused first, and a result that falls short of the counts
// the file's header states after.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/meshtool/import/assimp_scene.h"
#include "tools/meshtool/import/scene.h"

namespace Assimp {
class Importer;
class ProgressHandler;
}  // namespace Assimp

namespace meshtool {

// A scene record with what it points into: the library's scene, or the strips meshtool read.
struct SceneSource {
    SceneSource();
    ~SceneSource();
    SceneSource(const SceneSource&) = delete;
    SceneSource& operator=(const SceneSource&) = delete;

    std::unique_ptr<Assimp::Importer> importer;  // holds the library's scene
    SceneTriangles triangles;                    // of the library's meshes
    std::vector<Vec3f> strip_positions;
    std::vector<Vec3f> strip_normals;
    std::vector<std::array<std::uint32_t, 3>> strip_triangles;
    SceneRecord record;
};

// Reads `input` into `source`, the library reporting its progress to `progress`. Returns the
// reason in one line when the file cannot be read in full (the library cannot read it; before the
// library reads it, a binary STL shorter than its triangle count, a PLY body short of or beyond
// its header or with a face without corners, an OFF file short of its header or with a face the
// library would drop or clamp, a glTF file stating lengths beyond its bytes; the library delivers
// fewer vertices or faces than a PLY header or fewer triangles than a binary STL header states;
// strips that cannot be read), else an empty text.
std::string ReadScene(const std::filesystem::path& input, std::unique_ptr<Assimp::ProgressHandler> progress,
                      SceneSource& source);

}  // namespace meshtool
