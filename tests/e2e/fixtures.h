// Data files for end-to-end runs: the binary mesh and text ramp the program reads, and scenes
// whose picture is known in advance.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "x11_harness.h"

namespace e2e {

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct MeshVertex {
    Vec3 normal;
    Vec3 position;
};

using MeshTriangle = std::array<MeshVertex, 3>;

// Little-endian int32 triangle count, then per vertex normal xyz and position xyz as floats.
std::vector<std::uint8_t> encode_mesh(const std::vector<MeshTriangle>& triangles);
// One number per line, CR LF line ends.
std::string encode_ramp(const std::vector<float>& greys);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_mesh(const std::filesystem::path& path, const std::vector<MeshTriangle>& triangles);
void write_ramp(const std::filesystem::path& path, const std::vector<float>& greys);

constexpr int kRampTexels = 32;
constexpr int kClearGrey = 178;  // 0.7 in 8 bits; 179 accepted too

// 8-bit value a grey ramp entry shows as.
int grey_byte(float grey);

// 32 greys, each 5 to 6 steps from its neighbours and all well away from the clear colour and
// from black, so a wrong texel or a wrong clear colour cannot go unnoticed.
std::vector<float> distinct_ramp();
// Three flat tones (texels 0-12, 13-21, 22-31), so each face of the tilted cube shows one.
std::vector<float> tone_ramp();
constexpr std::array<float, 3> kTones = {0.3f, 0.45f, 0.6f};

// Flat squares facing the viewer, one per chosen texel. `shade` is the cosine of the normal
// with the view axis as the program sees it (negative for one facing away, which the program
// clamps to texel 0).
struct ProbeQuad {
    float x0, y0, x1, y1;  // model coordinates at z = 0
    float shade;
    int texel;
};

std::vector<ProbeQuad> probe_quads();
std::vector<MeshTriangle> probe_mesh(const std::vector<ProbeQuad>& quads);

// Where a model point at z = 0 lands in a client area of the given size: the program translates
// the model to z = -2 and projects with a 45 degree vertical field of view.
Rect project_quad(const ProbeQuad& quad, int client_width, int client_height);

// A closed cube (half edge 0.3, so about 0.5 from centre to corner), turned so that three faces
// show (top, left and front, one in each tone), wound counter-clockwise seen from outside, with
// flat face normals.
std::vector<MeshTriangle> tilted_cube();

// A scratch working directory for one run with its Data folder.
struct WorkDir {
    TempDir dir;
    std::filesystem::path data() const { return dir.path / "Data"; }
    std::filesystem::path model() const { return data() / "model.txt"; }
    std::filesystem::path shader() const { return data() / "shader.txt"; }
    std::filesystem::path logs() const { return dir.path / "logs"; }
};

WorkDir make_work_dir();

}  // namespace e2e
