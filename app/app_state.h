// The program-wide state and the plain records it is made of. Every subsystem reads and writes
// these module-level variables directly; they live for the whole process and start zeroed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

static_assert(sizeof(bool) == 1, "booleans of the program state are one byte: 0 or 1");

struct Vec3 {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vec3) == 12);

// The mesh file holds these records byte for byte, so the layout is fixed.
struct MeshVertex {
    Vec3 normal;
    Vec3 position;
};
static_assert(sizeof(MeshVertex) == 24);

struct MeshTriangle {
    MeshVertex vertices[3];
};
static_assert(sizeof(MeshTriangle) == 72);

struct Mesh {
    int32_t triangle_count;
    MeshTriangle* triangles;
};

// 32 grey texels of red, green and blue floats, in the layout glTexImage1D takes for GL_RGB/GL_FLOAT.
struct ShadeTexel {
    float red;
    float green;
    float blue;
};

constexpr int kShadeRampEntries = 32;

struct ShadeRamp {
    ShadeTexel entries[kShadeRampEntries];
};
static_assert(sizeof(ShadeRamp) == 32 * 12);

struct RenderWindow {
    HINSTANCE instance;
    HWND window;
    HDC device_context;
    HGLRC rendering_context;
};

constexpr int kKeyTableSize = 256;

struct KeyTable {
    bool keys[kKeyTableSize];
};

struct FrameClock {
    int32_t frame_count;
    int32_t smoothed_ms;
    int32_t previous_smoothed_ms;
};

struct RenderOptions {
    bool outline_enabled;
    bool outline_smoothing;
    bool rotation_enabled;
    int32_t outline_width;
    float model_angle;
};

extern RenderWindow render_window;
extern KeyTable key_table;
extern FrameClock frame_clock;
extern RenderOptions render_options;
extern GLuint shade_texture;
extern Vec3 light_direction;
extern Mesh mesh;
