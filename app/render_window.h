// The render window, its device context and its OpenGL rendering context: made and unmade.
#pragma once

#include <cstdint>

bool CreateRenderWindow(int32_t width, int32_t height, int32_t colour_bits);
void DestroyRenderWindow();
