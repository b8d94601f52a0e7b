// DrawFrame against the recording fake: its GL calls for each combination of the render options,
// the shade coordinate of a vertex, the walk over empty and negative meshes, and the rotation
// advance with its clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "platform/fake/fake_gl.h"
#include "platform/fake/fake_platform.h"
#include "render/frame.h"
#include "runtime/fpu.h"
#include "state/app_state.h"
#include "tests/support/fake_test.h"

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// The six exception flags of the SSE control register, which arithmetic raises as it goes.
constexpr uint32_t kSseExceptionFlags = 0x3F;

// Two triangles; at angle 0 with the light towards the viewer their shades are 1, 0, 0.8, 0, 1, 0.
MeshTriangle two_triangles[2] = {
    {{{{0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, -1.0f}, {0.0f, 0.5f, 0.0f}},
      {{3.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 0.5f}}}},
    {{{{0.0f, 1.0f, 0.0f}, {-0.5f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, 2.0f}, {0.0f, -0.5f, 0.0f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.5f}}}},
};

// The state InitScene and the start-up leave: light towards the viewer, texture 1, outline 3 wide.
class DrawFrameTest : public test_support::FakeTest {
  protected:
    void SetUp() override {
        FakeTest::SetUp();
        light_direction = {0.0f, 0.0f, 1.0f};
        shade_texture = 1;
        render_options.outline_width = 3;
        mesh = {2, two_triangles};
    }
};

std::vector<std::string> Concatenated(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

const std::vector<std::string> kClear = {"glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)", "glLoadIdentity()"};
const std::vector<std::string> kSmoothingOn = {"glHint(GL_LINE_SMOOTH_HINT, GL_NICEST)", "glEnable(GL_LINE_SMOOTH)"};
const std::vector<std::string> kSmoothingOff = {"glDisable(GL_LINE_SMOOTH)"};
const std::vector<std::string> kTransform = {"glTranslatef(0, 0, -2)", "glRotatef(0, 0, 1, 0)",
                                             "glGetFloatv(GL_MODELVIEW_MATRIX)"};
const std::vector<std::string> kShadedPass = {
    "glEnable(GL_TEXTURE_1D)",
    "glBindTexture(GL_TEXTURE_1D, 1)",
    "glColor3f(1, 1, 1)",
    "glBegin(GL_TRIANGLES)",
    "glTexCoord1f(1)",
    "glVertex3fv(0.5, 0, 0)",
    "glTexCoord1f(0)",
    "glVertex3fv(0, 0.5, 0)",
    "glTexCoord1f(0.8)",
    "glVertex3fv(0, 0, 0.5)",
    "glTexCoord1f(0)",
    "glVertex3fv(-0.5, 0, 0)",
    "glTexCoord1f(1)",
    "glVertex3fv(0, -0.5, 0)",
    "glTexCoord1f(0)",
    "glVertex3fv(0, 0, -0.5)",
    "glEnd()",
    "glDisable(GL_TEXTURE_1D)",
};
const std::vector<std::string> kOutlinePass = {
    "glEnable(GL_BLEND)",
    "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",
    "glPolygonMode(GL_BACK, GL_LINE)",
    "glLineWidth(3)",
    "glCullFace(GL_FRONT)",
    "glDepthFunc(GL_LEQUAL)",
    "glColor3fv(0, 0, 0)",
    "glBegin(GL_TRIANGLES)",
    "glVertex3fv(0.5, 0, 0)",
    "glVertex3fv(0, 0.5, 0)",
    "glVertex3fv(0, 0, 0.5)",
    "glVertex3fv(-0.5, 0, 0)",
    "glVertex3fv(0, -0.5, 0)",
    "glVertex3fv(0, 0, -0.5)",
    "glEnd()",
    "glDepthFunc(GL_LESS)",
    "glCullFace(GL_BACK)",
    "glPolygonMode(GL_BACK, GL_FILL)",
    "glDisable(GL_BLEND)",
};

// Rotation changes no GL call of the frame it is drawn in: the angle advances after the drawing.
TEST_F(DrawFrameTest, IssuesTheCallsOfEachOptionCombination) {
    for (const bool outline : {true, false}) {
        for (const bool smoothing : {true, false}) {
            for (const bool rotation : {true, false}) {
                SCOPED_TRACE(testing::Message() << "outline " << outline << ", smoothing " << smoothing
                                                << ", rotation " << rotation);
                fake::Reset();
                render_options.outline_enabled = outline;
                render_options.outline_smoothing = smoothing;
                render_options.rotation_enabled = rotation;
                render_options.model_angle = 0.0f;
                frame_clock.previous_smoothed_ms = 1000;
                frame_clock.smoothed_ms = 1025;

                DrawFrame();

                EXPECT_EQ(test_support::GlTrace(), Concatenated({kClear, smoothing ? kSmoothingOn : kSmoothingOff, kTransform,
                                                   kShadedPass, outline ? kOutlinePass : std::vector<std::string>{}}));
                EXPECT_EQ(render_options.model_angle, rotation ? 2.5f : 0.0f);
                EXPECT_EQ(frame_clock.previous_smoothed_ms, 1025);
            }
        }
    }
}

TEST_F(DrawFrameTest, ShadeIsTheClampedCosineOfTheTurnedNormalAndTheLight) {
    struct Case {
        const char* name;
        Vec3 light;
        float angle;
        Vec3 normal;
        const char* expected;
    };
    const Case cases[] = {
        {"straight at the light", {0, 0, 1}, 0.0f, {0, 0, 1}, "glTexCoord1f(1)"},
        {"longer than unit", {0, 0, 1}, 0.0f, {0, 0, 7}, "glTexCoord1f(1)"},
        {"oblique", {0, 0, 1}, 0.0f, {3, 0, 4}, "glTexCoord1f(0.8)"},
        {"away from the light", {0, 0, 1}, 0.0f, {0, 0, -1}, "glTexCoord1f(0)"},
        {"at right angles", {0, 0, 1}, 0.0f, {1, 0, 0}, "glTexCoord1f(0)"},
        {"zero normal", {0, 0, 1}, 0.0f, {0, 0, 0}, "glTexCoord1f(0)"},
        {"NaN normal", {0, 0, 1}, 0.0f, {kNan, 0, 1}, "glTexCoord1f(0)"},
        // Zero of either sign passes unchanged; only what is below zero or not a number becomes 0.
        {"negative zero", {0, 0, 1}, 0.0f, {-1, -1, -0.0f}, "glTexCoord1f(-0)"},
        // The dot product, -1e-50, is rounded to float, to -0, before it is compared.
        {"rounded before the comparison", {0, -1e-30f, 0}, 0.0f, {1, 1e-20f, 0}, "glTexCoord1f(-0)"},
        {"no upper bound", {0, 0, 2}, 0.0f, {0, 0, 1}, "glTexCoord1f(2)"},
        {"turned with the model to the light", {0, 0, 1}, 180.0f, {0, 0, -1}, "glTexCoord1f(1)"},
        {"turned with the model away", {0, 0, 1}, 180.0f, {0, 0, 1}, "glTexCoord1f(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        MeshTriangle triangle = two_triangles[0];
        triangle.vertices[0].normal = c.normal;
        mesh = {1, &triangle};
        light_direction = c.light;
        render_options.model_angle = c.angle;

        DrawFrame();

        const std::vector<std::string> shades = fake::CallsTo({"glTexCoord1f"});
        ASSERT_EQ(shades.size(), 3u);
        EXPECT_EQ(shades[0], c.expected);
        EXPECT_EQ(std::memcmp(&triangle.vertices[0].normal, &c.normal, sizeof(Vec3)), 0) << "the mesh is left as it is";
    }
}

// No triangle is walked, not even through a null block, yet both passes still open and close.
TEST_F(DrawFrameTest, EmptyOrNegativeMeshDrawsEmptyPassesAndStillTurns) {
    for (const int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(count);
        fake::Reset();
        mesh = {count, nullptr};
        render_options.outline_enabled = true;
        render_options.rotation_enabled = true;
        render_options.model_angle = 0.0f;
        frame_clock.previous_smoothed_ms = 0;
        frame_clock.smoothed_ms = 25;

        DrawFrame();

        EXPECT_EQ(fake::CallsTo({"glBegin", "glEnd", "glTexCoord1f", "glVertex3fv"}),
                  (std::vector<std::string>{"glBegin(GL_TRIANGLES)", "glEnd()", "glBegin(GL_TRIANGLES)", "glEnd()"}));
        EXPECT_EQ(render_options.model_angle, 2.5f);
    }
}

TEST_F(DrawFrameTest, RotationAdvancesByTheWrappedClockDifference) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        bool rotation;
        float angle;
        int32_t previous_ms, smoothed_ms;
        float expected;
    };
    const Case cases[] = {
        {"25 ms", true, 10.0f, 1000, 1025, 12.5f},
        {"clock going back", true, 10.0f, 1025, 1000, 7.5f},
        {"no time", true, 10.0f, 1000, 1000, 10.0f},
        {"past 360 degrees, not reduced", true, 359.0f, 0, 25, 361.5f},
        {"difference wraps to +1", true, 0.0f, kMax, kMin, 0.1f},
        {"difference wraps to -1", true, 0.0f, kMin, kMax, -0.1f},
        {"rotation off", false, 10.0f, 1000, 1025, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render_options.rotation_enabled = c.rotation;
        render_options.model_angle = c.angle;
        frame_clock.previous_smoothed_ms = c.previous_ms;
        frame_clock.smoothed_ms = c.smoothed_ms;

        DrawFrame();

        EXPECT_EQ(render_options.model_angle, c.expected);
        EXPECT_EQ(frame_clock.previous_smoothed_ms, c.smoothed_ms);
    }
}

// The clock is followed while the model stands still, so switching rotation on does not jump.
TEST_F(DrawFrameTest, SwitchingRotationOnStartsFromTheLastFrame) {
    frame_clock.smoothed_ms = 5000;
    DrawFrame();
    render_options.rotation_enabled = true;
    frame_clock.smoothed_ms = 5025;
    DrawFrame();
    EXPECT_EQ(render_options.model_angle, 2.5f);
}

// More triangles than three runs of the shaded pass hold (256 each): every vertex's coordinate and
// then its position, once and in order, in both passes. Each vertex has its own position, and the
// shades cycle through seven values exactly known (the normals are right-angled triangles of
// whole numbers, whose lengths are whole), a cycle that no run's length is a multiple of.
TEST_F(DrawFrameTest, EveryTriangleOfAMeshOfManyRunsIsDrawnOnceInOrder) {
    constexpr int32_t kTriangles = 600;
    struct Normal {
        float x, z, shade;
    };
    const Normal normals[] = {{3, 4, 4.0f / 5}, {0, 1, 1}, {4, 3, 3.0f / 5}, {5, 12, 12.0f / 13},
                              {0, -1, 0},       {8, 15, 15.0f / 17}, {1, 0, 0}};
    std::vector<MeshTriangle> triangles(kTriangles);
    std::vector<std::string> shaded;
    std::vector<std::string> outlined;
    for (int32_t t = 0; t < kTriangles; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t i = 3 * t + k;
            const Normal& n = normals[i % 7];
            MeshVertex& vertex = triangles[static_cast<size_t>(t)].vertices[k];
            vertex = {{n.x, 0.0f, n.z}, {static_cast<float>(t), static_cast<float>(k), -1.0f}};
            const std::string position = "glVertex3fv(" + fake::Number(vertex.position.x) + ", " +
                                         fake::Number(vertex.position.y) + ", -1)";
            shaded.push_back("glTexCoord1f(" + fake::Number(n.shade) + ")");
            shaded.push_back(position);
            outlined.push_back(position);
        }
    }
    mesh = {kTriangles, triangles.data()};
    render_options.outline_enabled = true;

    DrawFrame();

    const std::vector<std::string> calls = fake::CallsTo({"glBegin", "glEnd", "glTexCoord1f", "glVertex3fv"});
    std::vector<std::string> expected = {"glBegin(GL_TRIANGLES)"};
    expected.insert(expected.end(), shaded.begin(), shaded.end());
    expected.insert(expected.end(), {"glEnd()", "glBegin(GL_TRIANGLES)"});
    expected.insert(expected.end(), outlined.begin(), outlined.end());
    expected.push_back("glEnd()");
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t line = 0; line < expected.size(); ++line)
        ASSERT_EQ(calls[line], expected[line]) << "call " << line << " of the two passes";
}

// What code loaded into the process may leave in the SSE control register before a frame: the
// frame's shades are those of the program's own state, and nothing faults.
TEST_F(DrawFrameTest, ShadesDoNotDependOnTheSseStateLeftBeforeTheFrame) {
    struct Case {
        const char* name;
        uint32_t state;
        float angle;
        Vec3 normal;
        const char* expected;
    };
    const Case cases[] = {
        // The quotient 1e-39 / 1 is subnormal, and flushed to zero it would be 0.
        {"flush to zero", kProgramSseControl | 0x8000, 0.0f, {1, 0, 1e-39f}, "glTexCoord1f(1e-39)"},
        // Read as zeros, 1e-40 / 1e-40 would be 0 / 0, not a number, and the shade 0.
        {"denormals are zero", kProgramSseControl | 0x0040, 0.0f, {0, 0, 1e-40f}, "glTexCoord1f(1)"},
        // The quotient 1 / length is inexact; one of the two directions rounds it otherwise.
        {"round up", (kProgramSseControl & ~0x6000u) | 0x4000, 0.0f, {1, 1, 1}, "glTexCoord1f(0.57735026)"},
        {"round toward zero", kProgramSseControl | 0x6000, 0.0f, {1, 1, 1}, "glTexCoord1f(0.57735026)"},
        // Turned 45 degrees, x becomes 4.2e38, an infinite float, and so does the length: infinity
        // over infinity, an invalid operation that would fault unmasked.
        {"invalid operation unmasked", kProgramSseControl & ~0x0080u, 45.0f, {3e38f, 0, 3e38f}, "glTexCoord1f(0)"},
    };
    const uint32_t saved = GetSseControl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        MeshTriangle triangle = two_triangles[0];
        triangle.vertices[0].normal = c.normal;
        mesh = {1, &triangle};
        render_options.model_angle = c.angle;
        SetSseControl(c.state);

        DrawFrame();

        EXPECT_EQ(GetSseControl() & ~kSseExceptionFlags, kProgramSseControl);
        SetSseControl(saved);
        const std::vector<std::string> shades = fake::CallsTo({"glTexCoord1f"});
        ASSERT_EQ(shades.size(), 3u);
        EXPECT_EQ(shades[0], c.expected);
    }
}

// The width goes to OpenGL unclamped.
TEST_F(DrawFrameTest, OutlineWidthIsPassedUnclamped) {
    render_options.outline_enabled = true;
    for (const int32_t width : {0, -1, 5}) {
        render_options.outline_width = width;
        DrawFrame();
    }
    EXPECT_EQ(fake::CallsTo({"glLineWidth"}),
              (std::vector<std::string>{"glLineWidth(0)", "glLineWidth(-1)", "glLineWidth(5)"}));
}

}  // namespace
