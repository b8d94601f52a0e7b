// Data files for end-to-end runs: the binary mesh and text ramp the program reads, and scenes
// whose picture is known in advance.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/meshtool/mesh/mesh.h"
#include "tests/support/work_dir.h"
#include "tests/support/x11_harness.h"

namespace e2e {

// The end-to-end code uses the shared test support (processes, X11, scratch directories) unqualified.
using namespace test_support;

// One number per line, CR LF line ends.
std::string EncodeRamp(const std::vector<float>& greys);

// The model file as meshtool writes it (meshtool::EncodeMesh).
void WriteMesh(const std::filesystem::path& path, const meshtool::TriangleList& triangles);
void WriteRamp(const std::filesystem::path& path, const std::vector<float>& greys);

constexpr int kRampTexels = 32;
constexpr int kClearGrey = 178;  // 0.7 in 8 bits; 179 accepted too

// 8-bit value a grey ramp entry shows as.
int GreyByte(float grey);

// 32 greys, each 5 to 6 steps from its neighbours and all well away from the clear colour and
// from black, so a wrong texel or a wrong clear colour cannot go unnoticed.
std::vector<float> DistinctRamp();
// Three flat tones (texels 0-12, 13-21, 22-31), so each face of the tilted cube shows one.
std::vector<float> ToneRamp();
constexpr std::array<float, 3> kTones = {0.3f, 0.45f, 0.6f};

// Flat squares facing the viewer, one per chosen texel. `shade` is the cosine of the normal
// with the view axis as the program sees it (negative for one facing away, which the program
// clamps to texel 0).
struct ProbeQuad {
    float x0, y0, x1, y1;  // model coordinates at z = 0
    float shade;
    int texel;
};

std::vector<ProbeQuad> ProbeQuads();
meshtool::TriangleList ProbeMesh(const std::vector<ProbeQuad>& quads);

// The view the program sets up once its window is made: the requested outer size, 800 x 600, even
// where the client area is smaller (under Wine 792 x 573). The viewport's origin is the client's
// bottom-left corner, so a smaller client area shows the view cut off at the top and right.
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;

// Where a model quad at z = 0 lands in a client area of the given height: the program translates
// the model to z = -2 and projects it with a 45 degree vertical field of view into the view.
Rect ProjectQuad(const ProbeQuad& quad, int client_height);

// A closed cube (half edge 0.3, so about 0.5 from centre to corner), turned so that three faces
// Show (top, left and front, one in each tone), wound counter-clockwise seen from outside, with
// flat face normals.
meshtool::TriangleList TiltedCube();

// Four bands far from the clear colour and from black: texels 0-7, 8-15, 16-23, 24-31.
std::vector<float> BandRamp();
constexpr std::array<float, 4> kBands = {0.2f, 0.4f, 0.55f, 0.9f};

// A torus about the z axis written as an OBJ file with quads and no normals, a few of its faces
// wound the wrong way round: a model as a user brings it, for `meshtool import`.
void WriteTorusObj(const std::filesystem::path& path);

// A model whose pose shows in its outline: a post 1 long, standing along `up`, with a flag at
// its top that sticks out along `flag` (axes of the file: 0, 1, 2 for x, y, z, each with a sign),
// all boxes wound counter-clockwise seen from outside. Posed upright and facing the viewer, the
// flag shows at the top right of the post. As an OBJ file of quads, or a COLLADA file whose
// asset names `up_axis` (Y_UP, Z_UP).
struct FileAxis {
    int axis;
    int sign;
};
void WriteFlagObj(const std::filesystem::path& path, FileAxis up, FileAxis flag);
void WriteFlagCollada(const std::filesystem::path& path, FileAxis up, FileAxis flag, const std::string& up_axis);

// Imports `model` into `out` with meshtool's import command and `options`; throws with its error
// if it fails.
void ImportModel(const std::filesystem::path& model, const std::filesystem::path& out,
                 const std::vector<std::string>& options = {});

}  // namespace e2e
