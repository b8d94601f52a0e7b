// The program-wide state as a fresh process has it, for tests that run the program's code in one
// process one test after another.
#pragma once

#include "state/app_state.h"

namespace test_support {

// Every module-level variable of the program back to zero.
inline void ResetProgramState() {
    render_window = RenderWindow{};
    key_table = KeyTable{};
    frame_clock = FrameClock{};
    render_options = RenderOptions{};
    shade_texture = 0;
    light_direction = Vec3{};
    mesh = Mesh{};
}

}  // namespace test_support
