// The pose: up axes and turns as exact rotations, the turn's direction, the up axis the model
// library reports for COLLADA, FBX and glTF files the tests write, and the summary line.
#include "tools/meshtool/import/pose.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/work_dir.h"
#include "tools/meshtool/import/assimp_scene.h"

namespace meshtool_test {
namespace {

using meshtool::AxisDirection;
using meshtool::Rotation;

using Vector = std::array<double, 3>;

// Multiplies the matrix by a column vector, with r[i] as row i. In a product a * b the turn b
// therefore acts on the vector first and a second, the order the composed poses below are written
// in.
Vector Apply(const Rotation& r, const Vector& v) {
    Vector out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    }
    return out;
}

// Expands along the first row. A rotation gives +1 and a mirror -1, so this tells apart two
// matrices that both put the up axis on +y when one of them flips the winding.
double Determinant(const Rotation& r) {
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// The axis counts x, y, z as 0, 1, 2 and the sign is 1 or -1, so {2, -1} becomes (0, 0, -1).
Vector Unit(AxisDirection d) {
    Vector v{};
    v[static_cast<std::size_t>(d.axis)] = d.sign;
    return v;
}

constexpr Rotation kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST(Pose, ParsesTheSixAxesAndNothingElse) {
    const std::vector<std::pair<const char*, AxisDirection>> good = {
        {"x", {0, 1}}, {"+x", {0, 1}}, {"-x", {0, -1}}, {"y", {1, 1}}, {"-y", {1, -1}}, {"z", {2, 1}}, {"-z", {2, -1}}};
    for (const auto& [text, direction] : good) {
        // Asserted, not just expected, because the next line dereferences the optional.
        ASSERT_TRUE(meshtool::ParseUpAxis(text)) << text;
        EXPECT_EQ(*meshtool::ParseUpAxis(text), direction) << text;
    }
    // The whole text has to match: a lone sign, a second sign, a capital or a blank at either end
    // gives no axis rather than the nearest one.
    for (const char* text : {"", "+", "-", "w", "zz", "--z", "+-z", "Z", " z", "z "}) {
        EXPECT_FALSE(meshtool::ParseUpAxis(text)) << "'" << text << "'";
    }
    // The name carries a sign only when it is negative, so "+x" read in is written back as "x".
    EXPECT_EQ(meshtool::AxisName({2, -1}), "-z");
    EXPECT_EQ(meshtool::AxisName({0, 1}), "x");
}

// Each up axis is turned exactly onto +y by a rotation (no mirror, so the winding is kept); a
// z-up model's front (-y) then faces the viewer, and a model upside down keeps facing the viewer.
TEST(Pose, EveryUpAxisTurnsExactlyOntoY) {
    for (const AxisDirection up : {AxisDirection{0, 1}, AxisDirection{0, -1}, AxisDirection{1, 1}, AxisDirection{1, -1},
                                   AxisDirection{2, 1}, AxisDirection{2, -1}}) {
        const Rotation r = meshtool::UpRotation(up);
        // Compared without a tolerance, so the entries have to be whole numbers. A -0.0 left by a
        // negative entry still compares equal to 0.
        EXPECT_EQ(Apply(r, Unit(up)), (Vector{0, 1, 0})) << meshtool::AxisName(up);
        EXPECT_EQ(Determinant(r), 1.0) << meshtool::AxisName(up);
        EXPECT_EQ(meshtool::Multiply(r, meshtool::Multiply(r, r)).size(), 3u);
    }
    // With z up, +z goes to +y and -y to +z. With -y up only a half turn about z passes: one about
    // x would also lift -y to +y, but would send the front from +z to -z.
    EXPECT_EQ(Apply(meshtool::UpRotation({2, 1}), {0, -1, 0}), (Vector{0, 0, 1}));
    EXPECT_EQ(Apply(meshtool::UpRotation({1, -1}), {0, 0, 1}), (Vector{0, 0, 1}));
}

// The viewer looks along -z from +z: a positive turn moves the right of the picture (+x) away from
// the viewer and brings the front (+z) round to the right.
TEST(Pose, APositiveTurnMovesTheRightSideAway) {
    // The cosine of 90 degrees computed in doubles is about 6e-17, not 0, so these exact
    // comparisons need quarter turns with whole-number entries.
    EXPECT_EQ(Apply(meshtool::TurnRotation(90), {1, 0, 0}), (Vector{0, 0, -1}));
    EXPECT_EQ(Apply(meshtool::TurnRotation(90), {0, 0, 1}), (Vector{1, 0, 0}));
    EXPECT_EQ(Apply(meshtool::TurnRotation(-90), {1, 0, 0}), (Vector{0, 0, 1}));
    EXPECT_EQ(Apply(meshtool::TurnRotation(180), {1, 0, 0}), (Vector{-1, 0, 0}));
    // 450 is 360 + 90 and has to give the same result as 90. In the same way -360 has to leave
    // exactly the identity, with no rounding left over.
    EXPECT_EQ(Apply(meshtool::TurnRotation(450), {1, 0, 0}), (Vector{0, 0, -1}));
    EXPECT_EQ(meshtool::TurnRotation(-360), kIdentity);
    // +x goes to (cos 30, 0, -sin 30), about (0.866, 0, -0.5). Only the two rounded coordinates
    // get a tolerance; the height stays exactly 0 because the turn is about the vertical axis.
    const Vector thirty = Apply(meshtool::TurnRotation(30), {1, 0, 0});
    EXPECT_NEAR(thirty[0], std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(thirty[2], -0.5, 1e-15);
    EXPECT_EQ(thirty[1], 0.0);
}

// A positive tilt tips the top (+y) towards the viewer (+z); quarter tilts are exact, and a tilt
// of 60 degrees halves a vertical bar's height on the screen.
TEST(Pose, APositiveTiltTipsTheTopTowardsTheViewer) {
    // The tilt turns about x: +y goes to +z, and +z goes on to -y.
    EXPECT_EQ(Apply(meshtool::TiltRotation(90), {0, 1, 0}), (Vector{0, 0, 1}));
    EXPECT_EQ(Apply(meshtool::TiltRotation(90), {0, 0, 1}), (Vector{0, -1, 0}));
    EXPECT_EQ(Apply(meshtool::TiltRotation(-90), {0, 1, 0}), (Vector{0, 0, -1}));
    // Points on the x axis stay exactly where they are, even at an angle whose sine and cosine are
    // rounded.
    EXPECT_EQ(Apply(meshtool::TiltRotation(30), {1, 0, 0}), (Vector{1, 0, 0}));
    EXPECT_EQ(meshtool::TiltRotation(0), kIdentity);
    EXPECT_EQ(Determinant(meshtool::TiltRotation(90)), 1.0);
    // The top goes to (0, cos 60, sin 60), about (0, 0.5, 0.866): half the height is left and the
    // rest has become depth towards the viewer.
    const Vector top = Apply(meshtool::TiltRotation(60), {0, 1, 0});
    EXPECT_NEAR(top[1], 0.5, 1e-15);
    EXPECT_NEAR(top[2], std::sqrt(3.0) / 2, 1e-15);
    EXPECT_EQ(top[0], 0.0);
}

struct PoseCase {
    const char* name;
    // Empty when no up axis is asked for. A value here wins over what the file reports, and with
    // neither of them y is up.
    std::optional<AxisDirection> up_option;
    double turn;
    double tilt;
    // Empty when the file reports no up axis.
    std::optional<meshtool::SceneUpAxis> file;
    // The rotation still to be applied to the scene as the library returned it, so it leaves out a
    // turn the library has already made.
    Rotation expected;
    const char* summary;
};

// The flag in the middle says whether the library has already turned the scene to y up. It is the
// only difference that matters to the rotation between these two z-up files: the first needs no
// further turn, the second needs kZUp.
const meshtool::SceneUpAxis kColladaZ{{2, 1}, true, "COLLADA up_axis"};
const meshtool::SceneUpAxis kFbxZ{{2, 1}, false, "FBX UpAxis"};
const Rotation kZUp = meshtool::UpRotation({2, 1});
// The transpose of kZUp, and so its inverse: it sends +y back to +z. It is wanted when the library
// has turned a file from z to y but the caller says y was up all along.
const Rotation kZUpUndone = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};

class Poses : public ::testing::TestWithParam<PoseCase> {};

TEST_P(Poses, ComposeTheUpAxisTheTurnAndTheTilt) {
    const PoseCase& c = GetParam();
    const meshtool::Pose pose = meshtool::ChoosePose(c.up_option, c.turn, c.tilt, c.file);
    // Exact equality holds at 30 and 60 degrees as well, because the cases build their products
    // from the same functions, grouped as tilt * (turn * up). Another grouping could round the
    // last digit differently.
    EXPECT_EQ(pose.rotation, c.expected);
    EXPECT_EQ(meshtool::PoseSummary(pose), c.summary);
}

// The three COLLADA cases without a tilt show the precedence: as read and told z both need the
// identity, but only the first credits the file, while told y has to undo the library's turn. A
// turn of 360 counts as none and is left out of the summary. A turn keeps its sign there ("-1
// degree"), whereas a tilt of -1 becomes "1 degree away from the viewer". The case names end up in
// the test names, so they have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Poses,
    ::testing::Values(
        PoseCase{"nothing", std::nullopt, 0, 0, std::nullopt, kIdentity, "turned: no, y is up"},
        PoseCase{"up_z", AxisDirection{2, 1}, 0, 0, std::nullopt, kZUp, "turned: z up \u2192 y up"},
        PoseCase{"up_minus_z_turned", AxisDirection{2, -1}, 90, 0, std::nullopt,
                 meshtool::Multiply(meshtool::TurnRotation(90), meshtool::UpRotation({2, -1})),
                 "turned: -z up \u2192 y up, then 90 degrees about the vertical axis"},
        PoseCase{"turn_only", std::nullopt, -1, 0, std::nullopt, meshtool::TurnRotation(-1),
                 "turned: -1 degree about the vertical axis"},
        PoseCase{"up_z_turned_tilted", AxisDirection{2, 1}, 30, 60, std::nullopt,
                 meshtool::Multiply(meshtool::TiltRotation(60), meshtool::Multiply(meshtool::TurnRotation(30), kZUp)),
                 "turned: z up \u2192 y up, then 30 degrees about the vertical axis, then tipped 60 degrees towards "
                 "the viewer"},
        PoseCase{"tilt_only", std::nullopt, 0, 90, std::nullopt, meshtool::TiltRotation(90),
                 "turned: tipped 90 degrees towards the viewer"},
        PoseCase{"tilt_away", std::nullopt, 360, -1, std::nullopt, meshtool::TiltRotation(-1),
                 "turned: tipped 1 degree away from the viewer"},
        PoseCase{"collada_z_as_read", std::nullopt, 0, 0, kColladaZ, kIdentity,
                 "turned: z up \u2192 y up (the file's COLLADA up_axis)"},
        PoseCase{"collada_z_told_z", AxisDirection{2, 1}, 0, 0, kColladaZ, kIdentity, "turned: z up \u2192 y up"},
        PoseCase{"collada_z_told_y", AxisDirection{1, 1}, 0, 0, kColladaZ, kZUpUndone, "turned: no, y is up"},
        PoseCase{"collada_z_tilted", std::nullopt, 0, 90, kColladaZ, meshtool::TiltRotation(90),
                 "turned: z up \u2192 y up (the file's COLLADA up_axis), then tipped 90 degrees towards the viewer"},
        PoseCase{"fbx_z", std::nullopt, 30, 0, kFbxZ, meshtool::Multiply(meshtool::TurnRotation(30), kZUp),
                 "turned: z up \u2192 y up (the file's FBX UpAxis), then 30 degrees about the vertical axis"},
        PoseCase{"fbx_z_told_y", AxisDirection{1, 1}, 0, 0, kFbxZ, kIdentity, "turned: no, y is up"}),
    [](const auto& info) { return std::string(info.param.name); });

// A triangle with its top at (0, 0, 2), placed by a node turned a quarter about z; `unit`, when
// given, is the asset's unit element.
std::string Collada(const char* up_axis, const std::string& unit = "") {
    // The unit goes before up_axis because the COLLADA schema fixes that order within the asset.
    // The node's quarter turn is about z, so it leaves the top (0, 0, 2) in place and the expected
    // results do not depend on it.
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset>)") + unit + "<up_axis>" + up_axis + R"(</up_axis></asset>
  <library_geometries><geometry id="g"><mesh>
    <source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 0 2</float_array>
      <technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
        <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n"><rotate>0 0 1 90</rotate>
    <instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// up_axis counts x, y, z as 0, 1, 2, as AxisDirection does. In the index list the last corner of a
// polygon is stored as its bitwise complement, so 0,1,-3 is the triangle 0, 1, 2. The connections
// hang geometry 100 on model 200 and the model on the root, 0.
std::string Fbx(int up_axis, int up_sign) {
    return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
           "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\"," + std::to_string(up_axis) + "\n"
           "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\"," + std::to_string(up_sign) + "\n"
           "\t}\n}\nObjects:  {\n\tGeometry: 100, \"Geometry::tri\", \"Mesh\" {\n"
           "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,0,2\n\t\t}\n"
           "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n"
           "\tModel: 200, \"Model::tri\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
           "Connections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n}\n";
}

// The file's top point (0, 0, 2) in the placed model: the root's transform, then the pose.
Vector TopAfterPose(const aiScene& scene, const meshtool::Pose& pose) {
    const aiMatrix4x4& m = scene.mRootNode->mTransformation;
    // The letters of the library's matrix are rows and the digits columns. The fourth column, the
    // translation, is left out, but any scale stays in, which the unit tests below rely on.
    const Rotation root = {{{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}}};
    // The pose stands on the left so that it acts after the root's transform. The point is a
    // constant and not read from the mesh, so this works for a scene without geometry too.
    return Apply(meshtool::Multiply(pose.rotation, root), {0, 0, 2});
}

struct SceneCase {
    const char* name;
    // The extension matters, as the library goes by it when it picks a reader.
    const char* file_name;
    std::string text;
    // Empty for a format that reports no up axis, such as OBJ.
    std::optional<meshtool::SceneUpAxis> expected;
};

class SceneUpAxes : public ::testing::TestWithParam<SceneCase> {};

// Read by the model library as the import reads: the up axis it reports, and, for a z-up file,
// the file's z pointing up once posed, whether the library turned the scene or not.
TEST_P(SceneUpAxes, AreReadFromTheLibrarysScene) {
    const SceneCase& c = GetParam();
    const test_support::TempDir dir("pose");
    test_support::WriteText(dir.path / c.file_name, c.text);
    // The importer owns the scene it returns, so it has to outlive every use of the pointer below.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile((dir.path / c.file_name).string(), aiProcess_Triangulate);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const std::optional<meshtool::SceneUpAxis> found = meshtool::SceneUpAxisOf(*scene);
    // Stops here on a mismatch, since the checks below dereference both optionals.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) {
        return;
    }
    EXPECT_EQ(found->up, c.expected->up);
    EXPECT_EQ(found->turned_by_library, c.expected->turned_by_library);
    EXPECT_EQ(found->source, c.expected->source);
    const Vector top = TopAfterPose(*scene, meshtool::ChoosePose(std::nullopt, 0, 0, found));
    // Being told z has to win whatever the file says: for the X_UP file the pose has to take back
    // the library's turn from x before it lifts z.
    const Vector top_told_z = TopAfterPose(*scene, meshtool::ChoosePose(AxisDirection{2, 1}, 0, 0, found));
    EXPECT_EQ(top_told_z, (Vector{0, 2, 0})) << "--up z puts the file's z up";
    // For a z-up file the file's own axis has to give the same top as being told z. Turned twice,
    // (0, 0, 2) would go to (0, 2, 0) and on to (0, 0, -2).
    if (found->up == AxisDirection{2, 1}) {
        EXPECT_EQ(top, (Vector{0, 2, 0})) << "the file's own z up is honoured once";
    }
}

// The Y_UP file expects no turn by the library, as y is already up, and the FBX files expect none
// for any axis. The glTF file states no axis: y is up by the format's own rule, so one empty node
// is enough.
INSTANTIATE_TEST_SUITE_P(
    Files, SceneUpAxes,
    ::testing::Values(
        SceneCase{"collada_z_up", "z.dae", Collada("Z_UP"), meshtool::SceneUpAxis{{2, 1}, true, "COLLADA up_axis"}},
        SceneCase{"collada_x_up", "x.dae", Collada("X_UP"), meshtool::SceneUpAxis{{0, 1}, true, "COLLADA up_axis"}},
        SceneCase{"collada_y_up", "y.dae", Collada("Y_UP"), meshtool::SceneUpAxis{{1, 1}, false, "COLLADA up_axis"}},
        SceneCase{"fbx_z_up", "z.fbx", Fbx(2, 1), meshtool::SceneUpAxis{{2, 1}, false, "FBX UpAxis"}},
        SceneCase{"fbx_minus_x_up", "x.fbx", Fbx(0, -1), meshtool::SceneUpAxis{{0, -1}, false, "FBX UpAxis"}},
        SceneCase{"gltf", "a.gltf",
                  R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"scene":0,"nodes":[{}]})",
                  meshtool::SceneUpAxis{{1, 1}, false, "glTF"}},
        SceneCase{"obj", "a.obj", "v 0 0 0\nv 1 0 0\nv 0 0 2\nf 1 2 3\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnitCase {
    const char* name;
    const char* unit;  // the asset's unit element, or empty for the default metre
    double metres;     // the length of one of the file's units
    bool told_z;       // --up z given
};

// Lets gtest show the case by name; without it gtest would dump the bytes of the struct. It has to
// stay in the namespace of UnitCase to be found.
void PrintTo(const UnitCase& c, std::ostream* out) { *out << c.name; }

class ColladaUnits : public ::testing::TestWithParam<UnitCase> {};

// The library scales a COLLADA scene by its unit as well as turning it: a Z_UP file is turned up
// once, and said so, whatever its unit and whether --up z is given or not.
TEST_P(ColladaUnits, TurnAZUpFileOnceInAnyUnit) {
    const UnitCase& c = GetParam();
    const test_support::TempDir dir("pose");
    test_support::WriteText(dir.path / "z.dae", Collada("Z_UP", c.unit));
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile((dir.path / "z.dae").string(), aiProcess_Triangulate);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const std::optional<meshtool::SceneUpAxis> found = meshtool::SceneUpAxisOf(*scene);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->up, (AxisDirection{2, 1}));
    EXPECT_TRUE(found->turned_by_library);
    const std::optional<AxisDirection> up_option = c.told_z ? std::optional(AxisDirection{2, 1}) : std::nullopt;
    const meshtool::Pose pose = meshtool::ChoosePose(up_option, 0, 0, found);
    // The rotation is the same either way; only the credit to the file goes when the caller named
    // the axis.
    EXPECT_EQ(meshtool::PoseSummary(pose), c.told_z ? "turned: z up \u2192 y up"
                                                    : "turned: z up \u2192 y up (the file's COLLADA up_axis)");
    const Vector top = TopAfterPose(*scene, pose);
    EXPECT_EQ(top[0], 0.0);
    // The top is 2 units up, so 0.0508 for an inch file. The tolerance scales with the unit
    // because the library's floats are rounded in proportion to their size; a fixed one would be
    // too loose for centimetres or too tight for kilometres. The other two coordinates are
    // products with zero and stay exact.
    EXPECT_NEAR(top[1], 2 * c.metres, 1e-6 * c.metres);
    EXPECT_EQ(top[2], 0.0);
}

// The first and third cases have to agree, since a missing unit means one metre. The others scale
// both down and up, so a turn recognised only in an unscaled matrix would fail here.
INSTANTIATE_TEST_SUITE_P(
    Units, ColladaUnits,
    ::testing::Values(UnitCase{"metre", "", 1.0, false}, UnitCase{"metre_told_z", "", 1.0, true},
                      UnitCase{"metre_stated", R"(<unit name="meter" meter="1"/>)", 1.0, false},
                      UnitCase{"centimetre", R"(<unit name="centimeter" meter="0.01"/>)", 0.01, false},
                      UnitCase{"centimetre_told_z", R"(<unit name="centimeter" meter="0.01"/>)", 0.01, true},
                      UnitCase{"inch", R"(<unit name="inch" meter="0.0254"/>)", 0.0254, false},
                      UnitCase{"inch_told_z", R"(<unit name="inch" meter="0.0254"/>)", 0.0254, true},
                      UnitCase{"kilometre", R"(<unit name="kilometer" meter="1000"/>)", 1000.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meshtool_test
