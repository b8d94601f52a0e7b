// Turns a model read from another format into the program's triangles: places every mesh, welds,
// drops what cannot be drawn, simplifies, orients, makes normals and fits it to the view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/mesh/mesh.h"

namespace meshtool {

// A model as the reading library hands it over: meshes of indexed triangles, the places where
// the scene draws them, and the up axis the file records. Points and lines are left out by the
// reader and only counted.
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

enum class NormalSource { automatic, file, smooth, flat };

// The largest model the import writes: a 512 MiB block of triangles, which a 32-bit Windows
// process with its 2 GiB address space, shared with the OpenGL driver, can still allocate in one
// piece. The program itself refuses only counts whose byte size overflows 32 bits.
constexpr std::uint32_t kImportTriangleLimit = (512u << 20) / kTriangleBytes;

struct ImportOptions {
    NormalSource normals = NormalSource::automatic;
    double crease_degrees = 60.0;  // smooth normals are split where faces meet at a larger angle
    bool fit = true;
    double radius = 0.55;
    std::optional<AxisDirection> up;  // the file's axis that points up; else the file's own, else +y
    double turn_degrees = 0.0;        // about the vertical axis, after the up axis
    double tilt_degrees = 0.0;        // the top towards the viewer, after the turn
    std::uint32_t max_triangles = 0;  // 0: no simplification
    std::uint32_t triangle_limit = kImportTriangleLimit;  // more is refused
};

// What the import did, for its summary.
struct ImportSummary {
    std::uint64_t meshes = 0;
    std::uint64_t triangles_read = 0;
    std::string read_from;  // the scene record's
    std::string pose;       // the line that says how the model was turned
    std::uint64_t points_and_lines = 0;
    std::uint64_t degenerate = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t corners = 0;          // triangle corners welded ...
    std::uint64_t positions = 0;        // ... onto this many distinct positions
    std::uint64_t simplified_from = 0;  // 0: not simplified
    std::uint64_t written = 0;
    NormalSource normals = NormalSource::file;          // file, smooth or flat: what was stored
    std::string normals_reason;                         // why normals were made anew, when they were
    std::uint64_t triangles_with_normals_replaced = 0;  // file normals pointing against their face
    std::uint64_t pieces_with_normals_turned = 0;
    std::uint64_t pieces = 0;
    std::uint64_t pieces_turned = 0;
    std::uint64_t triangles_turned = 0;
    std::uint64_t open_pieces = 0;
    bool fitted = false;
    double scale = 1.0;
};

// The model as it is written: welded positions, triangles wound as written, and a normal for
// each triangle corner.
struct ImportedMesh {
    std::vector<Vec3f> positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<Vec3f> normals;  // three per triangle, in the order of its corners
};

struct ImportResult {
    ImportedMesh mesh;
    ImportSummary summary;
};

// Triangle i as the model file stores it.
Triangle TriangleAt(const ImportedMesh& mesh, std::size_t i);
TriangleList ToTriangleList(const ImportedMesh& mesh);

// A model that cannot be imported, with the reason in one line.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ImportError for a model with nothing to draw, non-finite coordinates, indices outside
// their mesh, or more triangles than options.triangle_limit (without simplification to fewer).
ImportResult ProcessScene(const SceneRecord& scene, const ImportOptions& options);

// The lines printed after a successful import, each ending in a line end.
std::string FormatSummary(const ImportSummary& summary, const ImportOptions& options);

}  // namespace meshtool
