// Small models in the formats `meshtool import` is tested on, written by the tests themselves:
// a cube of edge 2 about the point (1, 2, 3), one face wound the wrong way round in some files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace meshtool_test {

struct ModelFixture {
    const char* name;
    const char* file_name;
    // Writes the model into `dir` under `file_name`.
    void (*write)(const std::filesystem::path& path);
};

inline void PrintTo(const ModelFixture& c, std::ostream* out) { *out << c.name; }

// OBJ (quads, one wound clockwise), binary STL (zero normals, as many writers leave them),
// ASCII STL (with facet normals), PLY (quads), glTF 2.0 as .gltf and .glb (the mesh placed by a
// node's translation and scale, every triangle wound inside out), COLLADA (a node matrix) and OFF.
const std::vector<ModelFixture>& CubeFixtures();

// A text model holding `triangles` triangles of a torus-like grid, for runs that take a while.
void WriteLargeObj(const std::filesystem::path& path, int triangles);

}  // namespace meshtool_test
