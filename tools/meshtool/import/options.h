// What an import is asked to do, and the error it refuses a model with.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/mesh/mesh.h"

namespace meshtool {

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

// A model that cannot be imported, with the reason in one line.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace meshtool
