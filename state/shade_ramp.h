// The grey shade ramp: 32 texels of red, green and blue floats, in the layout glTexImage1D takes
// for GL_RGB/GL_FLOAT.
#pragma once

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
