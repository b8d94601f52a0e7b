// Drawing of one frame: the shaded pass with a shade coordinate computed on the CPU for every
// vertex, the outline pass over the back faces, and the rotation advance.
#include "render/frame.h"

#include <cstdint>

#include "platform/platform.h"
#include "render/shading.h"
#include "runtime/fpu.h"
#include "state/app_state.h"

namespace {

const GLfloat kOutlineColour[3] = {0.0f, 0.0f, 0.0f};

// Triangles shaded at a time: the shades of a run are computed in one tight loop, then handed to
// OpenGL with the positions, so the arithmetic and the driver's vertex buffering do not evict
// each other vertex by vertex. 3 KB of shades on the stack, and the run's 18 KB of triangles stay
// in the cache from the first loop to the second.
constexpr int32_t kShadeRunTriangles = 256;

void DrawShadedPass(const float modelview[16]) {
    // The shades hold only under the program's SSE state; code loaded into the process since the
    // last frame (a driver inside SwapBuffers, a hook) may have changed it.
    SetSseControl(kProgramSseControl);
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, shade_texture);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    const int32_t triangle_count = mesh.triangle_count;
    float shades[kShadeRunTriangles * 3];
    int32_t run = 0;
    for (int32_t first = 0; first < triangle_count; first += run) {
        run = triangle_count - first < kShadeRunTriangles ? triangle_count - first : kShadeRunTriangles;
        const MeshTriangle* triangles = mesh.triangles + first;
        ShadeTriangles(modelview, light_direction, triangles, run, shades);
        for (int32_t t = 0; t < run; ++t) {
            for (int32_t k = 0; k < 3; ++k) {
                glTexCoord1f(shades[3 * t + k]);
                glVertex3fv(&triangles[t].vertices[k].position.x);
            }
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_1D);
}

// Back faces as thick black lines; where they meet the visible surface they show as the outline.
void DrawOutlinePass() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_BACK, GL_LINE);
    // Not clamped: OpenGL rejects a width of 0 or less and keeps the last one it accepted.
    glLineWidth(static_cast<GLfloat>(render_options.outline_width));
    glCullFace(GL_FRONT);
    glDepthFunc(GL_LEQUAL);
    glColor3fv(kOutlineColour);
    glBegin(GL_TRIANGLES);
    const int32_t triangle_count = mesh.triangle_count;
    for (int32_t t = 0; t < triangle_count; ++t)
        for (const MeshVertex& vertex : mesh.triangles[t].vertices) glVertex3fv(&vertex.position.x);
    glEnd();

    glDepthFunc(GL_LESS);
    glCullFace(GL_BACK);
    glPolygonMode(GL_BACK, GL_FILL);
    glDisable(GL_BLEND);
}

// 0.1 degree per smoothed millisecond. The clock difference wraps as a 32-bit subtraction; the
// angle is formed in extended precision and rounded to float once, and never reduced modulo 360.
void AdvanceRotation() {
    const uint32_t elapsed_bits =
        static_cast<uint32_t>(frame_clock.smoothed_ms) - static_cast<uint32_t>(frame_clock.previous_smoothed_ms);
    const int32_t elapsed_ms = static_cast<int32_t>(elapsed_bits);
    render_options.model_angle = static_cast<float>(render_options.model_angle + elapsed_ms / 10.0L);
}

}  // namespace

void DrawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    if (render_options.outline_smoothing) {
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glEnable(GL_LINE_SMOOTH);
    } else {
        glDisable(GL_LINE_SMOOTH);
    }

    glTranslatef(0.0f, 0.0f, -2.0f);
    glRotatef(render_options.model_angle, 0.0f, 1.0f, 0.0f);
    float modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);

    DrawShadedPass(modelview);
    if (render_options.outline_enabled) DrawOutlinePass();

    // After the drawing: a frame shows the angle reached by the previous call.
    if (render_options.rotation_enabled) AdvanceRotation();
    frame_clock.previous_smoothed_ms = frame_clock.smoothed_ms;
}
