// The program-wide state. Every subsystem reads and writes these module-level variables
// directly; they live for the whole process and start zeroed.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "state/mesh.h"
#include "state/vec3.h"

static_assert(sizeof(bool) == 1, "booleans of the program state are one byte: 0 or 1");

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
