// The model library's side of an import: which post-processing it is asked for, and the scene
// record made over the scene it read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/meshtool/import/processing.h"

struct aiScene;

namespace meshtool {

// Post-processing asked of the library when it reads a model: polygons cut into triangles.
unsigned int AssimpReadFlags();

// Triangles of each mesh, copied out of the library's faces.
using SceneTriangles = std::vector<std::vector<std::array<std::uint32_t, 3>>>;

// The record of a scene: its meshes (positions and normals point into `scene`, triangles into
// `triangles`) and one instance for each node that draws a mesh, with the node's transform
// composed with those of its parents. Points and lines are counted, not copied.
SceneRecord RecordOf(const aiScene& scene, SceneTriangles& triangles);

}  // namespace meshtool
