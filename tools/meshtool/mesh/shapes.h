// Closed, smooth-shaded shapes for the viewer, built as indexed meshes in double precision.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/mesh.h"
#include "tools/meshtool/mesh/vec3d.h"

namespace meshtool {

// Bounding radius (about the origin) of every generated model. At the viewer's model distance
// of 2 this keeps a turning model well inside the 45 degree field of view and clear of the near plane.
constexpr double kModelRadius = 0.55;

struct ShapeVertex {
    Vec3d position;
    Vec3d normal;
};

// Triangles index the vertex list, so an edge shared by two triangles always has bit-identical ends.
struct ShapeMesh {
    std::vector<ShapeVertex> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A globe with its poles on the y axis, the axis the viewer turns the model about.
struct SphereOptions {
    int segments = 32;  // around the y axis
    int rings = 16;     // from pole to pole
};

// A ring about the z axis, so the viewer first sees it face on.
struct TorusOptions {
    int segments = 48;   // around the ring
    int sides = 24;      // around the tube
    double minor = 0.4;  // tube radius / ring radius
};

// A tube swept along the (p, q) torus knot that winds p times around the z axis and q times
// through the hole of a torus with ring radius 1 and tube radius kKnotTorusMinor.
struct KnotOptions {
    int p = 2;
    int q = 3;
    int segments = 128;  // along the knot
    int sides = 16;      // around the tube
    double tube = 0.25;  // tube radius, in units of the torus ring radius
};

constexpr double kKnotTorusMinor = 0.5;

ShapeMesh MakeSphere(const SphereOptions& options);
ShapeMesh MakeTorus(const TorusOptions& options);
ShapeMesh MakeKnot(const KnotOptions& options);

// True when a tube of radius `tube` around the (p, q) knot neither folds on its own bends nor
// cuts through another strand of the knot.
bool KnotTubeFits(int p, int q, double tube);

// Moves the centre of the bounding box to the origin and scales the mesh so that its farthest
// vertex lies at distance `radius`. Normals are unchanged by this.
void FitToRadius(ShapeMesh& mesh, double radius);

// Expands the indexed mesh into the file's triangle list.
TriangleList ToTriangles(const ShapeMesh& mesh);

}  // namespace meshtool
