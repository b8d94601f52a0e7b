// The end-to-end data files and the scenes drawn from them.
#include "fixtures.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "tools/meshtool/commands/commands.h"
#include "tools/meshtool/mesh/mesh_file.h"

namespace e2e {
namespace {

using meshtool::TriangleList;
using meshtool::Vec3f;
using meshtool::Vertex;

Vec3f Cross(Vec3f a, Vec3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3f Add(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3f Scale(float s, Vec3f a) { return {s * a.x, s * a.y, s * a.z}; }

// Turned about y, then about x.
Vec3f Tilt(Vec3f p, float y_degrees, float x_degrees) {
    // The turn about y carries +z towards +x, the turn about x then +y towards +z. With 40 and 18
    // degrees the normal (0, 0, 1) ends near (0.64, -0.24, 0.73) and (0, 1, 0) near (0, 0.95,
    // 0.31).
    const float a = y_degrees * std::numbers::pi_v<float> / 180.0f;
    const float b = x_degrees * std::numbers::pi_v<float> / 180.0f;
    const Vec3f q{std::cos(a) * p.x + std::sin(a) * p.z, p.y, -std::sin(a) * p.x + std::cos(a) * p.z};
    return {q.x, std::cos(b) * q.y - std::sin(b) * q.z, std::sin(b) * q.y + std::cos(b) * q.z};
}

// The program's transform: model z = 0 sits at eye depth 2 under a 45 degree vertical view.
const float kFocal = 1.0f / std::tan(22.5f * std::numbers::pi_v<float> / 180.0f);
// The layout is drawn up for the Windows client area; other sizes shift it only a little.
constexpr float kDesignRatio = 792.0f / 573.0f;

// Inverse of the projection at eye depth 2: a position from -1 to 1 across the view becomes the
// model x that lands there, so 0.69 gives about 0.79.
float ModelX(float ndc_x) { return ndc_x * 2.0f * kDesignRatio / kFocal; }
float ModelY(float ndc_y) { return ndc_y * 2.0f / kFocal; }

}  // namespace

std::string EncodeRamp(const std::vector<float>& greys) {
    std::string out;
    char line[32];
    for (const float grey : greys) {
        // Four decimals keep the rounding error at 0.00005 or less, far below one 8-bit step of
        // about 0.0039.
        std::snprintf(line, sizeof line, "%.4f\r\n", static_cast<double>(grey));
        out += line;
    }
    return out;
}

void WriteMesh(const std::filesystem::path& path, const TriangleList& triangles) {
    WriteBytes(path, meshtool::EncodeMesh(triangles));
}

void WriteRamp(const std::filesystem::path& path, const std::vector<float>& greys) {
    const std::string text = EncodeRamp(greys);
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Halves round away from zero: 0.45 gives 114.75 and so 115. Nothing is clamped, so a grey outside
// 0 to 1 leaves the byte range.
int GreyByte(float grey) { return static_cast<int>(std::lround(grey * 255.0f)); }

std::vector<float> DistinctRamp() {
    std::vector<float> greys;
    // Runs from 0.05 to 0.67, in bytes 13 to 171. A larger step or start would bring the last
    // entries up to the clear grey.
    for (int i = 0; i < kRampTexels; ++i) greys.push_back(0.05f + 0.02f * static_cast<float>(i));
    return greys;
}

std::vector<float> ToneRamp() {
    std::vector<float> greys;
    // The limits fit the shades of the cube's visible faces, the z of each turned normal times 32:
    // top 0.31 falls in texel 9, left 0.61 in 19 and front 0.73 in 23. Changing the angles in
    // TiltedCube can move a face into another tone.
    for (int i = 0; i < kRampTexels; ++i) greys.push_back(kTones[i < 13 ? 0 : i < 22 ? 1 : 2]);
    return greys;
}

std::vector<ProbeQuad> ProbeQuads() {
    // Texels across the ramp, both ends included; the last quad faces away from the viewer.
    struct Choice {
        int texel;
        // Swaps the shade for a negative one; texel then holds the entry expected after clamping,
        // so it has to be 0.
        bool facing_away;
    };
    const Choice choices[] = {{0, false},  {4, false},  {9, false},  {15, false},
                              {21, false}, {27, false}, {31, false}, {0, true}};
    // Centres on a scale of -1 to 1 across the view. With half sizes of 0.17 and 0.3 the columns
    // leave gaps of 0.12, the rows one of 0.24, and the outermost edges stay inside the view.
    const float columns[] = {-0.69f, -0.23f, 0.23f, 0.69f};
    const float rows[] = {0.42f, -0.42f};
    std::vector<ProbeQuad> quads;
    for (int i = 0; i < 8; ++i) {
        const float cx = columns[i % 4];
        const float cy = rows[i / 4];
        // Aims at the middle of a texel, so small rounding cannot tip it into a neighbour: texel 4
        // gets 4.5 / 32 = 0.140625.
        const float shade =
            choices[i].facing_away ? -0.4f : (static_cast<float>(choices[i].texel) + 0.5f) / kRampTexels;
        quads.push_back(
            {ModelX(cx - 0.17f), ModelY(cy - 0.3f), ModelX(cx + 0.17f), ModelY(cy + 0.3f), shade, choices[i].texel});
    }
    return quads;
}

TriangleList ProbeMesh(const std::vector<ProbeQuad>& quads) {
    TriangleList triangles;
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const ProbeQuad& q = quads[i];
        // The sideways part of the normal points a different way on each quad.
        const float turn = static_cast<float>(i) * 0.8f;
        // Gives the normal unit length. The shade must lie within -1 to 1, or the root is not a
        // number.
        const float side = std::sqrt(1.0f - q.shade * q.shade);
        const Vec3f n{side * std::cos(turn), side * std::sin(turn), q.shade};
        const Vertex a{n, {q.x0, q.y0, 0}};
        const Vertex b{n, {q.x1, q.y0, 0}};
        const Vertex c{n, {q.x1, q.y1, 0}};
        const Vertex d{n, {q.x0, q.y1, 0}};
        // Both triangles run counter-clockwise seen from +z, also for the quad facing away: only
        // its normal is turned, not its winding. Quad i owns triangles 2i and 2i + 1, and the
        // harness test looks them up that way.
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
    }
    return triangles;
}

Rect ProjectQuad(const ProbeQuad& quad, int client_height) {
    const float ratio = static_cast<float>(kViewWidth) / static_cast<float>(kViewHeight);
    auto px = [&](float x) { return (x * kFocal / (2.0f * ratio) + 1.0f) * 0.5f * static_cast<float>(kViewWidth); };
    auto py = [&](float y) { return (1.0f - y * kFocal / 2.0f) * 0.5f * static_cast<float>(kViewHeight); };
    // The view stands on the client's bottom edge. For a height of 573 its top lies at -27, so
    // rows move up by 27 pixels.
    const int view_top = client_height - kViewHeight;
    const int left = static_cast<int>(std::lround(px(quad.x0)));
    const int right = static_cast<int>(std::lround(px(quad.x1)));
    // Window rows grow downwards, so the larger model y becomes the top. The first probe quad at
    // height 573 has edges at 43 and 184 across, 57 and 237 down, giving {43, 57, 141, 180}.
    const int top = view_top + static_cast<int>(std::lround(py(quad.y1)));
    const int bottom = view_top + static_cast<int>(std::lround(py(quad.y0)));
    return {left, top, right - left, bottom - top};
}

TriangleList TiltedCube() {
    constexpr float h = 0.3f;
    struct Face {
        Vec3f normal;
        Vec3f across;
    };
    // Each across vector must be a unit vector at right angles to its normal; otherwise the
    // corners below no longer make a square.
    const Face faces[] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},
                          {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    TriangleList triangles;
    for (const Face& face : faces) {
        const Vec3f u = face.across;
        const Vec3f v = Cross(face.normal, u);  // u x v = normal: corners run counter-clockwise outside
        const Vec3f centre = Scale(h, face.normal);
        auto corner = [&](float su, float sv) {
            const Vec3f p = Add(centre, Add(Scale(su * h, u), Scale(sv * h, v)));
            // Normal and position take the same turn. It is a pure rotation, so the normal keeps
            // its length and stays square to its face.
            return Vertex{Tilt(face.normal, 40.0f, 18.0f), Tilt(p, 40.0f, 18.0f)};
        };
        const Vertex a = corner(-1, -1);
        const Vertex b = corner(1, -1);
        const Vertex c = corner(1, 1);
        const Vertex d = corner(-1, 1);
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
    }
    return triangles;
}

std::vector<float> BandRamp() {
    std::vector<float> greys;
    for (int i = 0; i < kRampTexels; ++i) greys.push_back(kBands[static_cast<std::size_t>(i / 8)]);
    return greys;
}

void WriteTorusObj(const std::filesystem::path& path) {
    constexpr int kAround = 48;
    constexpr int kTube = 24;
    std::ostringstream out;
    out << "# torus\n";
    for (int i = 0; i < kAround; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kAround;
        for (int j = 0; j < kTube; ++j) {
            const double b = 2.0 * std::numbers::pi * j / kTube;
            const double r = 10.0 + 4.0 * std::cos(b);
            out << "v " << r * std::cos(a) << ' ' << r * std::sin(a) << ' ' << 4.0 * std::sin(b) << '\n';
        }
    }
    for (int i = 0; i < kAround; ++i) {
        for (int j = 0; j < kTube; ++j) {
            const int a = i * kTube + j + 1;
            // OBJ counts vertices from 1. The remainders join the last ring and tube step back to
            // the first: at i = 47 the next ring starts at vertex 1 again, so the surface closes.
            const int b = (i + 1) % kAround * kTube + j + 1;
            const int c = (i + 1) % kAround * kTube + (j + 1) % kTube + 1;
            const int d = i * kTube + (j + 1) % kTube + 1;
            // The order a, d, c, b runs clockwise from outside, the reverse of the branch below.
            // The turned faces lie in diagonals, so the neighbours across their edges are wound
            // correctly.
            if ((i + j) % 7 == 0) {
                out << "f " << a << ' ' << d << ' ' << c << ' ' << b << '\n';
            } else {
                out << "f " << a << ' ' << b << ' ' << c << ' ' << d << '\n';
            }
        }
    }
    WriteText(path, out.str());
}

namespace {

// An axis-aligned box by its centre and half extents, each quad a face's corners counter-clockwise
// seen from outside.
using Quad = std::array<std::array<float, 3>, 4>;

std::vector<Quad> BoxQuads(std::array<float, 3> centre, std::array<float, 3> half) {
    std::vector<Quad> quads;
    for (std::size_t a = 0; a < 3; ++a) {
        // Taking the axes in cyclic order keeps b cross c pointing along +a, which the winding
        // below rests on: for a = 1, b is 2 and c is 0.
        const std::size_t b = (a + 1) % 3;
        const std::size_t c = (a + 2) % 3;
        for (const float side : {1.0f, -1.0f}) {
            // Seen from +a the b, c plane turns counter-clockwise from b to c; from -a the other way.
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            Quad quad{};
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t corner = side > 0 ? k : 3 - k;
                quad[k][a] = centre[a] + side * half[a];
                quad[k][b] = centre[b] + corners[corner][0] * half[b];
                quad[k][c] = centre[c] + corners[corner][1] * half[c];
            }
            quads.push_back(quad);
        }
    }
    return quads;
}

std::vector<Quad> FlagQuads(FileAxis up, FileAxis flag) {
    // Used as array indexes, so both axes must be 0, 1 or 2, and they must differ, or the flag's
    // extents overwrite each other.
    const auto u = static_cast<std::size_t>(up.axis);
    const auto f = static_cast<std::size_t>(flag.axis);
    std::array<float, 3> post_half{0.1f, 0.1f, 0.1f};
    post_half[u] = 0.5f;
    std::array<float, 3> flag_centre{0, 0, 0};
    // Along up the flag spans 0.25 to 0.5 and ends level with the post; sideways it spans 0.1 to
    // 0.45, starting at the post's side. The post is centred on the origin, so the sign of up
    // matters to the flag alone.
    flag_centre[u] = 0.375f * static_cast<float>(up.sign);
    flag_centre[f] = 0.275f * static_cast<float>(flag.sign);
    std::array<float, 3> flag_half{0.05f, 0.05f, 0.05f};
    flag_half[u] = 0.125f;
    flag_half[f] = 0.175f;
    std::vector<Quad> quads = BoxQuads({0, 0, 0}, post_half);
    const std::vector<Quad> flag_quads = BoxQuads(flag_centre, flag_half);
    quads.insert(quads.end(), flag_quads.begin(), flag_quads.end());
    return quads;
}

}  // namespace

void WriteFlagObj(const std::filesystem::path& path, FileAxis up, FileAxis flag) {
    std::ostringstream out;
    const std::vector<Quad> quads = FlagQuads(up, flag);
    for (const Quad& quad : quads) {
        for (const auto& corner : quad) out << "v " << corner[0] << ' ' << corner[1] << ' ' << corner[2] << '\n';
    }
    for (std::size_t q = 0; q < quads.size(); ++q) {
        out << "f " << 4 * q + 1 << ' ' << 4 * q + 2 << ' ' << 4 * q + 3 << ' ' << 4 * q + 4 << '\n';
    }
    WriteText(path, out.str());
}

void WriteFlagCollada(const std::filesystem::path& path, FileAxis up, FileAxis flag, const std::string& up_axis) {
    const std::vector<Quad> quads = FlagQuads(up, flag);
    std::ostringstream positions;
    std::ostringstream indices;
    for (std::size_t q = 0; q < quads.size(); ++q) {
        for (const auto& corner : quads[q]) positions << corner[0] << ' ' << corner[1] << ' ' << corner[2] << ' ';
        const std::size_t v = 4 * q;
        // These indexes count from 0, unlike those of the OBJ file. Each quad splits into two
        // triangles that keep its winding: quad 1 gives 4 5 6 and 4 6 7.
        indices << v << ' ' << v + 1 << ' ' << v + 2 << ' ' << v << ' ' << v + 2 << ' ' << v + 3 << ' ';
    }
    std::ostringstream out;
    // The counts must agree with the lists: the twelve quads of post and flag give 144 floats, 48
    // positions and 24 triangles. The value of up_axis is only declared; it does not turn the
    // coordinates.
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        << "  <asset><up_axis>" << up_axis << "</up_axis></asset>\n"
        << "  <library_geometries><geometry id=\"g\"><mesh>\n"
        << "    <source id=\"p\"><float_array id=\"pa\" count=\"" << 12 * quads.size() << "\">" << positions.str()
        << "</float_array>\n"
        << "      <technique_common><accessor source=\"#pa\" count=\"" << 4 * quads.size()
        << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
        << "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
        << "    <vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
        << "    <triangles count=\"" << 2 * quads.size()
        << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" << indices.str() << "</p></triangles>\n"
        << "  </mesh></geometry></library_geometries>\n"
        << "  <library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\"/></node>"
        << "</visual_scene></library_visual_scenes>\n"
        << "  <scene><instance_visual_scene url=\"#s\"/></scene>\n"
        << "</COLLADA>\n";
    WriteText(path, out.str());
}

void ImportModel(const std::filesystem::path& model, const std::filesystem::path& out,
                 const std::vector<std::string>& options) {
    std::ostringstream summary;
    std::ostringstream errors;
    std::vector<std::string> args{"import"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(model.string());
    args.push_back(out.string());
    // Runs the command within this process; the summary is dropped, and the error text travels
    // only in the exception.
    if (meshtool::Run(args, summary, errors) != 0) throw std::runtime_error("import failed: " + errors.str());
}

}  // namespace e2e
