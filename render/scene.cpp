// Scene set-up: the OpenGL state that never changes, the shade texture made from the ramp file,
// the light direction and the mesh; and the viewport and perspective for a drawing-area size.
#include "render/scene.h"

#include "data/mesh_loader.h"
#include "data/shade_ramp_loader.h"
#include "platform/platform.h"
#include "render/vec_math.h"
#include "state/app_state.h"

void InitScene() {
    glClearColor(0.7f, 0.7f, 0.7f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Back faces are culled, and counter-clockwise stays the front winding.
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);

    // All 32 texels are uploaded; those the file does not reach stay zero, that is black.
    ShadeRamp ramp{};
    if (!LoadShadeRamp(ramp)) return;

    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_1D);
    glGenTextures(1, &shade_texture);
    glBindTexture(GL_TEXTURE_1D, shade_texture);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Clamped, a coordinate of 1.0, a face turned straight at the light, picks the last texel,
    // as every coordinate just below it does; repeat would wrap it round to the first, the
    // darkest band.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, kShadeRampEntries, 0, GL_RGB, GL_FLOAT, ramp.entries);

    // Towards the viewer in eye coordinates, so the light stays put while the model turns.
    light_direction = Vec3{0.0f, 0.0f, 1.0f};
    NormalizeVec3(light_direction);

    // A missing mesh file leaves an empty scene, which is not an error.
    LoadMesh();
}

void ResizeView(int32_t width, int32_t height) {
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    gluPerspective(45.0, aspect, 1.0, 100.0);

    // Frame drawing loads its model transform into the current matrix without selecting one.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
