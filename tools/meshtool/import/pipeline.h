// Turns a model read from another format into the program's triangles: places every mesh, welds,
// drops what cannot be drawn, simplifies, orients, makes normals and fits it to the view.
#pragma once

#include "tools/meshtool/import/imported_mesh.h"
#include "tools/meshtool/import/options.h"
#include "tools/meshtool/import/scene.h"
#include "tools/meshtool/import/summary.h"

namespace meshtool {

struct ImportResult {
    ImportedMesh mesh;
    ImportSummary summary;
};

// Throws ImportError for a model with nothing to draw, non-finite coordinates, indices outside
// their mesh, or more triangles than options.triangle_limit (without simplification to fewer).
ImportResult ProcessScene(const SceneRecord& scene, const ImportOptions& options);

}  // namespace meshtool
