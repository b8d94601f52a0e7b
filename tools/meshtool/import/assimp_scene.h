// The model library's side of an import: which post-processing it is asked for, and the scene
// record made over the scene it read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/import/scene.h"

struct aiScene;

namespace meshtool {

// Post-processing asked of the library when it reads a model: polygons cut into triangles.
unsigned int AssimpReadFlags();

// Triangles of each mesh, copied out of the library's faces.
using SceneTriangles = std::vector<std::vector<std::array<std::uint32_t, 3>>>;

// The record of a scene: its meshes (positions and normals point into `scene`, triangles into
// `triangles`), one instance for each node that draws a mesh, with the node's transform composed
// with those of its parents, and the file's own up axis. Points and lines are counted, not copied.
SceneRecord RecordOf(const aiScene& scene, SceneTriangles& triangles);

// The up axis a scene as the library read it records. COLLADA: the library records no up axis
// but turns the root node from Z_UP or X_UP to y up, which is read back from the root's
// transform, scaled as well by the file's unit. FBX: the UpAxis and UpAxisSign metadata, which
// the library does not apply. glTF: y up by definition. Other formats record none.
std::optional<SceneUpAxis> SceneUpAxisOf(const aiScene& scene);

}  // namespace meshtool
