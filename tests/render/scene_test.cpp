// InitScene and ResizeView against the recording fake: their GL calls in order, where the loaders
// run among them, and what they leave in the program state and the GL state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/fake/fake_gl.h"
#include "platform/fake/fake_platform.h"
#include "render/scene.h"
#include "state/app_state.h"
#include "tests/support/fake_test.h"

namespace {

// Three grey levels: entries 0 to 2 of the ramp; the file reaches no further.
constexpr char kRampText[] = "0.25\r\n0.5\r\n1\r\n";

class InitSceneTest : public test_support::FakeTest {
  protected:
    // A mesh file of one triangle whose first vertex has the normal (0, 0, 1).
    void WriteMesh() const {
        std::string bytes(4 + sizeof(MeshTriangle), '\0');
        const int32_t count = 1;
        MeshTriangle triangle{};
        triangle.vertices[0].normal = {0.0f, 0.0f, 1.0f};
        std::memcpy(bytes.data(), &count, sizeof count);
        std::memcpy(bytes.data() + 4, &triangle, sizeof triangle);
        WriteDataFile("model.txt", bytes);
    }
};

// The GL lines, with the data files opened among them shown by name and by whether they opened.
std::vector<std::string> SceneTrace() {
    std::vector<std::string> lines;
    for (const std::string& line : fake::Trace()) {
        if (line.starts_with("gl"))
            lines.push_back(line);
        else if (line.starts_with("CreateFileA("))
            lines.push_back(line.substr(0, line.find(", ")) + ")" +
                            (line.ends_with(" -> INVALID_HANDLE_VALUE") ? " -> INVALID_HANDLE_VALUE" : " -> opened"));
    }
    return lines;
}

const std::vector<std::string> kFixedState = {
    "glClearColor(0.7, 0.7, 0.7, 0)",
    "glShadeModel(GL_SMOOTH)",
    "glDisable(GL_LINE_SMOOTH)",
    "glClearDepth(1)",
    "glEnable(GL_DEPTH_TEST)",
    "glDepthFunc(GL_LESS)",
    "glEnable(GL_CULL_FACE)",
    "glDisable(GL_LIGHTING)",
};

const std::vector<std::string> kShadeTexture = {
    "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST)",
    "glEnable(GL_TEXTURE_1D)",
    "glGenTextures(1) -> 1",
    "glBindTexture(GL_TEXTURE_1D, 1)",
    "glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST)",
    "glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST)",
    "glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP)",
    "glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 32, 0, GL_RGB, GL_FLOAT, pixels)",
};

std::vector<std::string> Concatenated(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// Leaves a stretch of stack below the caller full of non-zero bytes, so that storage which the
// next call fails to initialise shows up as garbage.
[[gnu::noinline]] void FillStackWithGarbage() {
    volatile unsigned char garbage[64 * 1024];
    for (volatile unsigned char& byte : garbage) byte = 0xFF;
}

TEST_F(InitSceneTest, SetsStateLoadsRampUploadsTextureSetsLightThenLoadsMesh) {
    WriteDataFile("shader.txt", kRampText);
    WriteMesh();

    InitScene();

    EXPECT_EQ(SceneTrace(), Concatenated({kFixedState,
                                          {"CreateFileA(\"Data\\shader.txt\") -> opened"},
                                          kShadeTexture,
                                          {"CreateFileA(\"Data\\model.txt\") -> opened"}}));
    EXPECT_EQ(shade_texture, 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(light_direction.x), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(light_direction.y), 0u);
    EXPECT_EQ(light_direction.z, 1.0f);
    ASSERT_EQ(mesh.triangle_count, 1);
    EXPECT_EQ(mesh.triangles[0].vertices[0].normal.z, 1.0f);
}

TEST_F(InitSceneTest, UploadsAll32TexelsWithThoseTheFileDoesNotReachBlack) {
    WriteDataFile("shader.txt", kRampText);

    FillStackWithGarbage();
    InitScene();

    std::vector<float> expected(3 * 32, 0.0f);
    for (int i = 0; i < 3; ++i) {
        expected[i] = 0.25f;
        expected[3 + i] = 0.5f;
        expected[6 + i] = 1.0f;
    }
    const fake::TexImage1DUpload* upload = fake::LastTexImage1D();
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->texture, 1u);
    EXPECT_EQ(upload->texels, expected);
}

// The whole order of the calls is the test above's; here only what the missing file changes.
TEST_F(InitSceneTest, WithoutMeshFileKeepsTextureAndLightAndAnEmptyMesh) {
    WriteDataFile("shader.txt", kRampText);

    InitScene();

    const std::vector<std::string> trace = SceneTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "CreateFileA(\"Data\\model.txt\") -> INVALID_HANDLE_VALUE");
    EXPECT_EQ(fake::CallsTo({"glTexImage1D"}).size(), 1u);
    EXPECT_EQ(shade_texture, 1u);
    EXPECT_EQ(light_direction.z, 1.0f);
    EXPECT_EQ(mesh.triangle_count, 0);
    EXPECT_EQ(mesh.triangles, nullptr);
}

// No ramp file: nothing after the fixed state, and the mesh file is not even opened.
TEST_F(InitSceneTest, WithoutRampFileStopsAfterTheFixedState) {
    WriteMesh();

    InitScene();

    // The fixed state is set all the same, in the order the first test checks.
    const std::vector<std::string> trace = SceneTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "CreateFileA(\"Data\\shader.txt\") -> INVALID_HANDLE_VALUE");
    EXPECT_THAT(std::vector<std::string>(trace.begin(), trace.end() - 1),
                testing::UnorderedElementsAreArray(kFixedState));
    EXPECT_EQ(shade_texture, 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(light_direction.x) | std::bit_cast<uint32_t>(light_direction.y) |
                  std::bit_cast<uint32_t>(light_direction.z),
              0u);
    EXPECT_EQ(mesh.triangle_count, 0);
    EXPECT_EQ(mesh.triangles, nullptr);
}

TEST(ResizeView, SetsViewportAndPerspectiveAndLeavesAnIdentityModelview) {
    struct Case {
        int32_t width, height;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {800, 600, {"glViewport(0, 0, 800, 600)", "glMatrixMode(GL_PROJECTION)", "glLoadIdentity()",
                    "gluPerspective(45, 1.3333333333333333, 1, 100)", "glMatrixMode(GL_MODELVIEW)",
                    "glLoadIdentity()"}},
        // A minimised window: height 0 becomes 1, and the aspect 0 goes to GLU as it is.
        {0, 0, {"glViewport(0, 0, 0, 1)", "glMatrixMode(GL_PROJECTION)", "glLoadIdentity()",
                "gluPerspective(45, 0, 1, 100)", "glMatrixMode(GL_MODELVIEW)", "glLoadIdentity()"}},
        {800, 0, {"glViewport(0, 0, 800, 1)", "glMatrixMode(GL_PROJECTION)", "glLoadIdentity()",
                  "gluPerspective(45, 800, 1, 100)", "glMatrixMode(GL_MODELVIEW)", "glLoadIdentity()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        fake::Reset();
        test_support::ResetProgramState();
        // What a drawn frame leaves, with another matrix selected since.
        glTranslatef(0.0f, 0.0f, -2.0f);
        glMatrixMode(GL_TEXTURE);
        const size_t before = fake::Trace().size();

        ResizeView(c.width, c.height);

        EXPECT_EQ(std::vector<std::string>(fake::Trace().begin() + before, fake::Trace().end()), c.expected);
    }
}

}  // namespace
