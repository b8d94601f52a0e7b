// Fixed OpenGL state, the shade texture, the light direction, and the viewport and projection.
#pragma once

#include <cstdint>

void InitScene();
void ResizeView(int32_t width, int32_t height);
