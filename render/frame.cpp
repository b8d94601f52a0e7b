// Drawing of one frame: the shaded pass with a shade coordinate computed on the CPU for every
// vertex, the outline pass over the back faces, and the rotation advance.
#include "render/frame.h"

#include <cstdint>

#include "platform/platform.h"
#include "render/vec_math.h"
#include "state/app_state.h"

namespace {

const GLfloat kOutlineColour[3] = {0.0f, 0.0f, 0.0f};

// The shade coordinate of a vertex: its normal turned with the model, against the light. Below
// zero, or not a number, it is 0; either zero passes as it is, and there is no upper bound.
// The normal arrives as a copy; the mesh itself is never changed.
float ShadeOf(const float modelview[16], Vec3 normal) {
    Vec3 turned = RotateByMatrix(modelview, normal);
    NormalizeVec3(turned);
    float shade = static_cast<float>(Dot3(light_direction, turned));
    if (!(shade >= 0.0f)) shade = 0.0f;
    return shade;
}

void DrawShadedPass(const float modelview[16]) {
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, shade_texture);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    const int32_t triangle_count = mesh.triangle_count;
    for (int32_t t = 0; t < triangle_count; ++t) {
        for (const MeshVertex& vertex : mesh.triangles[t].vertices) {
            glTexCoord1f(ShadeOf(modelview, vertex.normal));
            glVertex3fv(&vertex.position.x);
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
